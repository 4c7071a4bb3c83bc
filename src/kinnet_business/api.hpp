#pragma once
// The shared API object. The SDK's public header for requests: it brings the settings
// (settings.hpp), the failures (errors.hpp) and the parameter encoding (encoding.hpp) with it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/encoding.hpp"
#include "kinnet_business/errors.hpp"
#include "kinnet_business/json.hpp"
#include "kinnet_business/settings.hpp"

namespace simdjson::dom {
class element;
}

namespace kinnet_business {

class Transport;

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
  // The same request with the success body handed back unread, for a reader of its own (listing
  // pages kept as text); read_answer() reads such a body as get() does.
  std::string get_text(const std::vector<std::string>& path, const Json& params);
  // Follows a paging address, which must be on the configured origin; the body comes back unread.
  std::string get_url_text(const std::string& url);
  Json read_answer(const std::string& body);
  // The origin that the failure to read an answer names.
  std::string answer_origin();
  // A 2xx answer of no bytes at all (204 No Content above all) to a request that asks for nothing
  // back, an update or a delete, says it is done; whatever must hand something back (a read, a
  // create's id, an upload's hash) refuses it. Blank text is a body, not an empty one.
  enum class EmptyAnswer { refuse, done };
  // POST form-encoded: a create on an edge, or an update of a node, which passes `done`. An empty
  // answer taken as done reads as null.
  Json post_form(const std::vector<std::string>& path, const Json& params,
                 EmptyAnswer empty = EmptyAnswer::refuse);
  // The files of `parts` are opened before the settings are checked: one that cannot be read
  // throws UnreadableFile, whatever the settings.
  Json post_multipart(const std::vector<std::string>& path, const std::vector<UploadPart>& parts);
  // DELETE: an empty answer is done, and reads as null.
  Json del(const std::vector<std::string>& path);

  // The request address for a path and query parameters (for tests and paging).
  std::string url_for(const std::vector<std::string>& path,
                      const Json& params = Json::object()) const;

 private:
  // Reads a 2xx body as JSON; a refusal names `where` and quotes nothing of the token.
  Json read_json(const std::string& body, const std::string& where) const;

  ApiSettings settings_;
  std::unique_ptr<Transport> transport_;
};

// Reads one answer apart from any transport, as the Api does: a status outside 2xx throws the
// platform's error (or says the answer held none; a redirect is one without a Location), a 2xx
// body must be JSON, and one whose top level is the platform's error shape (an "error" object
// with a "message") throws that error too. `where` is the origin that messages name; `token` is
// masked in them.
Json decode_answer(long status, const std::string& body, const std::string& where,
                   const std::string& token = "");

// Whether an answer read into simdjson's DOM has the platform's error shape at its top level: a
// reader that walks the DOM hands such an answer to decode_answer, which throws its error.
bool is_platform_error(const simdjson::dom::element& answer);

}  // namespace kinnet_business
