#pragma once
// The failures of an exchange in the user's words, apart from how a transfer runs: what
// transport.cpp reports when an exchange brings no whole answer.
#include <cstddef>
#include <string>

#include "kinnet_business/transport.hpp"

namespace kinnet_business {

// A proxy setting libcurl cannot read as an address: blank, say, or with blanks around it, which
// libcurl takes as written.
std::string unusable_proxy(const ProxySetting& proxy);

// `message` about an exchange through `proxy`, without the proxy's credentials. libcurl quotes
// the proxy as written: shown without its user info there, a password of any length is hidden.
KinnetRequestError without_credentials(std::string message, const std::string& proxy,
                                       KinnetRequestError::Kind kind);

// An upload's answer did not come whole within `limit_seconds` of its start: the file had gone,
// or the answer began while it was still being sent.
std::string upload_timed_out(const Origin& origin, long limit_seconds, bool began_before_sent);

// The platform stopped reading an upload's file: nothing could be sent for `stall_seconds`.
std::string upload_not_read(const Origin& origin, long stall_seconds);

std::string answer_too_large(const Origin& origin, std::size_t max_bytes);

// An answer sent compressed under `encoding` (as a report quotes it), which was not asked for.
std::string answer_compressed(const Origin& origin, const std::string& encoding);

// The connection closed before the answer's head was whole.
std::string head_cut_short(const Origin& origin);

}  // namespace kinnet_business
