#pragma once
// What requests are made from: the API object's settings and the parts of an upload. Below the
// Api, the address checks and the transport, which all read them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kinnet_business/errors.hpp"

namespace kinnet_business {

// How messages name the settings, as a program's users set them. By default the SDK's own words,
// right for a program that sets the fields itself.
struct SettingNames {
  std::string access_token = "the access token";
  std::string base_url = "the API address";
  std::string version = "the API version";
  // What the names are, e.g. "environment variable": a missing setting then says "Set the NAME
  // KIND." Empty: nothing is said of where settings are set.
  std::string kind;
};

// The message for a refused setting, naming it by `names`: the one wording of every such fault.
std::string describe(const SettingFault& fault, const SettingNames& names = {});

struct ApiSettings {
  std::string access_token;  // may be empty: refused at the first request
  std::string base_url;      // no default: the platform has no public address; refused when empty
  std::string version = "v1";
  std::string user_agent = "orvo-cli/0.1";
  long connect_timeout_seconds = 15;
  // A transfer slower than min_speed_bytes_per_second for stall_timeout_seconds fails, so a
  // stalled or dripping answer ends within about a minute while slow uploads still complete.
  long stall_timeout_seconds = 60;
  long min_speed_bytes_per_second = 1024;
  // Whole-exchange limit (0: none); an upload's answer is bounded by it from when the file has
  // gone or the answer has begun, whichever is first.
  long request_timeout_seconds = 600;
  // An answer larger than this is refused rather than read into memory.
  std::size_t max_answer_bytes = 64u * 1024 * 1024;
  // How messages name the settings above.
  SettingNames names;
  // The environment the proxy variables (https_proxy, all_proxy, no_proxy and the like) are read
  // from, as libcurl would read them; nothing for a variable that is unset. Unset: the process's.
  std::function<std::optional<std::string>(const std::string&)> environment;
  // A PEM file of the certificates that an https platform's certificate must chain to, in place of
  // the system's; empty: the system's. Peer and host verification stay on either way.
  std::string trusted_certificates;
};

// One part of a multipart upload: a plain field or a file streamed from disk.
struct UploadPart {
  std::string name;
  std::string value;  // field text, or the file's path when is_file
  bool is_file = false;
  std::string file_name;  // the name the file goes under, when is_file
};

}  // namespace kinnet_business
