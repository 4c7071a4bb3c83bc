// The creative group's media files: the suffix check, then the upload itself.
#include "orvo/commands/creative_media.hpp"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::AdImage;
using kinnet_business::AdVideo;
using kinnet_business::Json;
using kinnet_business::KinnetRequestError;
using kinnet_business::Ledger;
using kinnet_business::UnreadableFile;

// Lower-case suffixes with their dot; std::set keeps them sorted for the messages that list them.
const std::set<std::string> SUPPORTED_IMAGE_EXTENSIONS = {".jpg", ".jpeg", ".png",
                                                          ".gif", ".bmp",  ".webp"};
const std::set<std::string> SUPPORTED_VIDEO_EXTENSIONS = {".mp4", ".mov", ".avi", ".mkv", ".wmv"};

std::string file_name_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// From the file name's last dot to its end, when that dot is neither its first nor its last
// character; otherwise empty. (std::filesystem::path::extension counts ".png" and "photo." apart.)
std::string suffix_of(const std::string& path) {
  const std::string name = file_name_of(path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot);
}

// The file must exist and carry one of `allowed_extensions` in any letter case. It is not opened.
std::string validate_media_path(const Context& ctx, const std::string& file_path,
                                const std::set<std::string>& allowed_extensions) {
  std::error_code ec;
  if (!std::filesystem::exists(file_path, ec))
    fail_usage(ctx, "File not found: " + escape_controls(file_path, false));
  const std::string ext = lower(suffix_of(file_path));
  if (allowed_extensions.count(ext) == 0) {
    std::string supported;
    for (const auto& e : allowed_extensions) supported += (supported.empty() ? "" : ", ") + e;
    fail_usage(
        ctx, "Unsupported format '" + escape_controls(ext, false) + "'.\nSupported: " + supported);
  }
  return file_path;
}

std::string upload_image(const Context& ctx, const Ledger& ad_account,
                         const std::string& file_path) {
  AdImage image(ad_account.get_id());
  image.set(AdImage::Field::filename, file_path);
  show_warning(ctx, image.remote_create());
  // remote_create refuses an answer without a hash.
  return image.get(AdImage::Field::hash).get<std::string>();
}

std::string upload_video(const Context& ctx, const Ledger& ad_account,
                         const std::string& file_path) {
  AdVideo video(ad_account.get_id());
  video.set(AdVideo::Field::filepath, file_path);
  show_warning(ctx, video.remote_create());
  return video.get_id();
}

}  // namespace

std::string upload_media(const Context& ctx, const Ledger& ad_account, const std::string& path,
                         Media kind, const UploadFailure& failure) {
  const bool image = kind == Media::image;
  const std::string file_path = validate_media_path(
      ctx, path, image ? SUPPORTED_IMAGE_EXTENSIONS : SUPPORTED_VIDEO_EXTENSIONS);
  const std::string name = file_name_of(file_path);
  echo(ctx,
       std::string(image ? "Uploading image " : "Uploading video ") + escape_controls(name, false) +
           "...",
       /*err=*/true);
  // The group words a refused upload itself, unlike other failed requests.
  try {
    return image ? upload_image(ctx, ad_account, file_path)
                 : upload_video(ctx, ad_account, file_path);
  } catch (const UnreadableFile& e) {
    // A file that vanished or changed since it was checked is a problem with the command's input,
    // not a failed request: nothing was sent for it. A line break in the path stays on the line.
    const int error = e.error_number();
    fail_usage(ctx, "Cannot read file " + escape_controls(file_path, false) + ": " +
                        (error != 0 ? std::strerror(error) : "not a regular file") + ".");
  } catch (const KinnetRequestError& e) {
    // No command shows an uploaded file.
    fail_request(ctx, with_maybe_made_check(failure(e, name), e, ""));
  }
}

}  // namespace orvo::commands
