#pragma once
// One exchange with the platform over libcurl: the headers, the limits, the upload streamed from
// disk and a failed transfer in the user's terms. Only transport.cpp includes libcurl.
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/address.hpp"

namespace kinnet_business {

struct ApiSettings;
struct UploadPart;

enum class Method { Get, PostForm, PostMultipart, Delete };

// What one exchange brought back.
struct Answer {
  long status = 0;
  std::string body;
  std::optional<std::string> location;  // the Location header of a redirect, as sent
};

// libcurl's process-wide setup, done once.
void global_init();

// A libcurl handle kept between exchanges, so that its connections are reused.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One exchange with `where`, the checked origin of the base address. The file parts are opened
  // (and checked) first; a transfer that fails throws, without the token. Any HTTP status is an
  // answer.
  Answer send(const ApiSettings& settings, const Origin& where, Method method,
              const std::string& url, const std::string& form,
              const std::vector<UploadPart>& parts);

 private:
  void* handle_ = nullptr;  // libcurl's easy handle (CURL is void), made at the first exchange
};

}  // namespace kinnet_business
