#pragma once
// The shared API object. The SDK's public header for requests: it brings the settings
// (settings.hpp), the failures (errors.hpp) and the parameter encoding (encoding.hpp) with it.
#include <cstddef>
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
class parser;
}  // namespace simdjson::dom

namespace kinnet_business {

class Transport;

// The longest paging address followed. A platform's next page is named by a few hundred bytes;
// far beyond this, libcurl runs out of room for the request, and the address is the platform's
// fault.
inline constexpr std::size_t MAX_PAGING_ADDRESS_BYTES = 64 * 1024;

// The platform's error that came beside what a change made or named: the change was made all the
// same. Masked as any failure is.
using Warning = std::optional<KinnetRequestError>;

// A 2xx answer taken as a record: a refusal or an error body has thrown already. The platform's
// error beside what the answer names (or beside a change's "success": true) is its warning, a
// read's as a change's.
struct Reply {
  // The answer; null when an empty answer was taken as done.
  Json value;
  // The id it names: "id" a non-empty string or an integer, as text.
  std::optional<std::string> id;
  // An "id" member that is there, not null, and names nothing (empty text, a boolean, ...).
  bool unusable_id = false;
  Warning warning;
  // The entry an image upload's answer holds under the file's name, when it holds the image's
  // hash; null otherwise, and for every other request.
  Json uploaded_image;
};

// The raw answer of Api::call.
class Response {
 public:
  Response(int status, std::string body, Warning warning = std::nullopt)
      : status_(status), body_(std::move(body)), warning_(std::move(warning)) {}
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  // The platform's error beside what the answer names, as Reply's.
  const Warning& warning() const { return warning_; }

 private:
  int status_;
  std::string body_;
  Warning warning_;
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

  // GET /{version}/{path segments...}?params and hand back the body unread (the raw insights call),
  // with the platform's error beside what it names as its warning. An error body throws its error;
  // so does a POST or DELETE answered {"success": false}, naming the id its answer gives. A GET is
  // never refused.
  Response call(const std::string& method, const std::vector<std::string>& path,
                const Json& params = Json::object());

  // Requests of the node layer. Each segment of `path` is percent-encoded on its own.
  Reply get(const std::vector<std::string>& path, const Json& params);
  // The same request with the success answer handed back unread, for a reader of its own (listing
  // pages kept as text).
  Response get_text(const std::vector<std::string>& path, const Json& params);
  // Follows a paging address, which must be on the configured origin and at most
  // MAX_PAGING_ADDRESS_BYTES long; the answer comes back unread.
  Response get_url_text(const std::string& url);
  // An answer of get_text() or get_url_text() read as get() reads its answer: the tree of a record,
  // or the platform's error thrown.
  Json read_answer(const Response& answer);
  // The origin that the failure to read an answer names.
  std::string answer_origin();
  // What a request that changes something asks for, which says how its answer is taken. A 2xx
  // answer of no bytes at all (204 No Content above all) says an update or a delete is done; a
  // create must hand something back (the new id, an upload's hash) and refuses it. Blank text is a
  // body, not an empty one. A refused create names the id its answer gives, if any: the user may
  // look whether it was made all the same.
  enum class Change {
    create,    // a create on an edge, an upload
    existing,  // an update or a delete of an object known by its id
  };
  // POST form-encoded: a create on an edge, or an update of a node. An empty answer to an update
  // reads as null.
  Reply post_form(const std::vector<std::string>& path, const Json& params, Change change);
  // An upload, a create. The files of `parts` are opened before the settings are checked: one
  // that cannot be read throws UnreadableFile, whatever the settings. `image` is the file name of
  // an image upload: its answer must name the image under it (Reply::image), and an error in
  // that entry is the upload's warning; an answer naming only other images throws.
  Reply post_multipart(const std::vector<std::string>& path, const std::vector<UploadPart>& parts,
                       const std::string& image = "");
  // DELETE: an empty answer is done, and reads as null.
  Reply del(const std::vector<std::string>& path);

  // The request address for a path and query parameters (for tests and paging).
  std::string url_for(const std::vector<std::string>& path,
                      const Json& params = Json::object()) const;

 private:
  ApiSettings settings_;
  std::unique_ptr<Transport> transport_;
};

// Reads one answer apart from any transport, as the Api does: a status outside 2xx throws the
// platform's error (or says the answer held none; a redirect is one without a Location), a 2xx
// body must be JSON, and an error body throws that error too, under the status it came with.
// `where` is the origin that messages name; `token` is masked in them.
Json decode_answer(long status, const std::string& body, const std::string& where,
                   const std::string& token = "");

// Reads a 2xx answer to a read into `parser`'s DOM, for a reader that walks it without a tree (a
// listing page printed as it comes): what decode_answer refuses of it, this refuses with the same
// failure; `root` is the answer otherwise.
void read_answer_dom(simdjson::dom::parser& parser, long status, const std::string& body,
                     const std::string& where, const std::string& token,
                     simdjson::dom::element& root);

}  // namespace kinnet_business
