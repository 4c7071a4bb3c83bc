#pragma once
// One exchange with the platform over libcurl: the headers, the limits, the upload streamed from
// disk and a failed transfer in the user's terms. libcurl's transfers stay in transport.cpp, and
// its failures, worded, in transport_failure.cpp (its address parser serves address.cpp too).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/address.hpp"
#include "kinnet_business/errors.hpp"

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

// What a failed transfer left in libcurl's handle about where and how it failed.
struct TransferFacts {
  long os_errno = 0;              // the system's error that ended the connection, if one did
  long proxy_connect_status = 0;  // the proxy's HTTP answer to CONNECT; 0: none came
  long proxy_error = 0;           // why a SOCKS handshake failed (a CURLproxycode)
  long new_connections = 0;       // connections opened, a proxy's included
  // The exchange had a connection: one made (to the proxy, or to the platform) or one reused. Told
  // by what the transfer did: a reused connection takes no time to connect.
  bool connected = false;
  std::int64_t total_us = 0;  // the time the exchange took
  std::int64_t received_bytes = 0;
  bool head_complete = false;  // the answer's head had all arrived
  bool request_cut = false;    // the request, its head or its body, had not all gone out
};

// An exchange that did not complete, in the user's terms. `code`: libcurl's result (a CURLcode);
// `detail`: libcurl's words for it; `proxy`: the proxy the exchange went through (none when its
// value is empty); `whole_limit`: request_timeout_seconds bounded the exchange as a whole (all
// but uploads); `kind`: what became of the request. Never holds the proxy's credentials.
KinnetRequestError transfer_failure(
    int code, const TransferFacts& facts, const Origin& origin, const ProxySetting& proxy,
    const std::string& detail, const ApiSettings& settings, bool whole_limit,
    KinnetRequestError::Kind kind = KinnetRequestError::Kind::transport);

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
