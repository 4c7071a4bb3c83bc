#pragma once
// The creative group's media files: the checks made before a file is sent, and the image and video
// uploads.
#include <functional>
#include <string>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/context.hpp"

namespace orvo::commands {

enum class Media { image, video };

// How each caller words a refused upload, from the error and the file's name.
using UploadFailure =
    std::function<std::string(const kinnet_business::KinnetRequestError&, const std::string&)>;

// Checks the file at `path` (it exists, its suffix is one of its kind's), announces it on the error
// stream and uploads it to `ad_account`, streamed from disk. Returns the image hash or the video
// id. A file that fails a check, or that cannot be read when it is to be sent, is a usage error; a
// refused upload is a failed request reported as `failure` words it.
std::string upload_media(const Context& ctx, const kinnet_business::Ledger& ad_account,
                         const std::string& path, Media kind, const UploadFailure& failure);

}  // namespace orvo::commands
