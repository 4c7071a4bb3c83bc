#pragma once
// The shared API object and its settings. The SDK's public header for requests: it brings the
// failures (errors.hpp) and the parameter encoding (encoding.hpp) with it.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/encoding.hpp"
#include "kinnet_business/errors.hpp"
#include "kinnet_business/json.hpp"

namespace kinnet_business {

struct ApiSettings {
  std::string access_token;  // may be empty: refused at the first request
  std::string base_url = "https://api.orvo.example";
  std::string version = "v1";
  std::string user_agent = "orvo-cli/0.1";
  long connect_timeout_seconds = 15;
  // A transfer slower than min_speed_bytes_per_second for stall_timeout_seconds fails, so a
  // stalled or dripping answer ends within about a minute while slow uploads still complete.
  long stall_timeout_seconds = 60;
  long min_speed_bytes_per_second = 1024;
  // Whole-exchange limit for requests without a file upload (0: none).
  long request_timeout_seconds = 600;
  // An answer larger than this is refused rather than read into memory.
  std::size_t max_answer_bytes = 64u * 1024 * 1024;
  // A listing that keeps naming a further page is stopped after this many pages.
  long max_pages = 10000;
  // Words a refused setting for the user, by the names the program gives its settings. Unset:
  // the SDK's own wording.
  std::function<std::string(const SettingFault&)> describe_fault;
};

// One part of a multipart upload: a plain field or a file streamed from disk.
struct UploadPart {
  std::string name;
  std::string value;  // field text, or the file's path when is_file
  bool is_file = false;
};

// The raw answer of Api::call.
class Response {
 public:
  Response(int status, std::string body) : status_(status), body_(std::move(body)) {}
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  int status_;
  std::string body_;
};

class Api {
 public:
  explicit Api(ApiSettings settings);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  const ApiSettings& settings() const { return settings_; }

  // The object that nodes built without an explicit Api use.
  static std::shared_ptr<Api> default_api();
  static void set_default_api(std::shared_ptr<Api> api);

  // GET /{version}/{path segments...}?params and hand back the body unread (the raw insights call).
  Response call(const std::string& method, const std::vector<std::string>& path,
                const Json& params = Json::object());

  // Requests of the node layer. Each segment of `path` is percent-encoded on its own.
  Json get(const std::vector<std::string>& path, const Json& params);
  // Follows a paging address; it must be on the configured origin.
  Json get_url(const std::string& url);
  // The same two requests with the success body handed back unread, for a reader of its own
  // (listing pages kept as text); read_answer() reads such a body as get() does.
  std::string get_text(const std::vector<std::string>& path, const Json& params);
  std::string get_url_text(const std::string& url);
  Json read_answer(const std::string& body);
  // The origin that the failure to read an answer names.
  std::string answer_origin();
  Json post_form(const std::vector<std::string>& path, const Json& params);
  Json post_multipart(const std::vector<std::string>& path, const std::vector<UploadPart>& parts);
  Json del(const std::vector<std::string>& path);

  // The request address for a path and query parameters (for tests and paging).
  std::string url_for(const std::vector<std::string>& path,
                      const Json& params = Json::object()) const;

 private:
  struct Transport;
  ApiSettings settings_;
  std::unique_ptr<Transport> transport_;
};

// Reads one answer apart from any transport, as the Api does: a status outside 2xx throws the
// platform's error (or says the answer held none), a 2xx body must be JSON. `where` is the origin
// that messages name.
Json decode_answer(long status, const std::string& body, const std::string& where);

}  // namespace kinnet_business
