#pragma once
// One exchange with the platform over libcurl: the headers, the limits, the upload streamed from
// disk and a failed transfer in the user's terms. libcurl's transfers stay in transport.cpp (its
// address parser serves address.cpp too).
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/address.hpp"

namespace kinnet_business {

struct ApiSettings;
struct UploadPart;

enum class Method { get, post_form, post_multipart, delete_ };

// What one exchange brought back.
struct Answer {
  long status = 0;
  std::string body;
  std::optional<std::string> location;  // the Location header of a redirect, as sent
};

// libcurl's process-wide setup, done once.
void global_init();

// How one Api reaches the platform: its settings checked once, at the first exchange, and a
// libcurl handle kept between exchanges, so that its connections are reused.
class Transport {
 public:
  explicit Transport(const ApiSettings& settings) : settings_(settings) {}
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // The checked origin of the base address: the settings are refused here, before anything is
  // sent, when they would leak the token or cannot work.
  const Origin& origin();

  // One exchange with the origin. The file parts are opened first (a file that cannot be read
  // throws UnreadableFile), then the settings are checked; a transfer that fails throws, without
  // the token. Any HTTP status is an answer.
  Answer send(Method method, const std::string& url, const std::string& form,
              const std::vector<UploadPart>& parts);

 private:
  const ApiSettings& settings_;
  std::optional<Origin> origin_;  // set once the settings passed the check
  void* handle_ = nullptr;  // libcurl's easy handle (CURL is void), made at the first exchange
};

}  // namespace kinnet_business
