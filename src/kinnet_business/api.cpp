/*
 * Api owns its settings and a Transport built from them. Each request builds its address from the
 * base, the version and encoded path segments, then sends it through exchange. exchange turns any
 * non-2xx status into the platform's error with the token removed. Calls then either return the
 * body as text (Response) or read it into a tree (Reply). One process-wide default Api is shared
 * under a mutex.
 */
#include "kinnet_business/api.hpp"

#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "kinnet_business/address.hpp"
#include "kinnet_business/json_dom.hpp"
#include "kinnet_business/judgement.hpp"
#include "kinnet_business/transport.hpp"

namespace kinnet_business {

namespace {

// Guards default_api_instance; readers get a shared_ptr copy, so an instance they hold stays alive
// if the default is replaced.
std::mutex default_api_mutex;
std::shared_ptr<Api> default_api_instance;

}  // namespace

Api::Api(ApiSettings settings)
    : settings_(std::move(settings)), transport_(std::make_unique<Transport>(settings_)) {
  global_init();
}

Api::~Api() = default;

std::shared_ptr<Api> Api::default_api() {
  std::lock_guard<std::mutex> lock(default_api_mutex);
  return default_api_instance;
}

void Api::set_default_api(std::shared_ptr<Api> api) {
  std::lock_guard<std::mutex> lock(default_api_mutex);
  default_api_instance = std::move(api);
}

std::string Api::url_for(const std::vector<std::string>& path, const Json& params) const {
  std::string url = strip_trailing_slashes(settings_.base_url);
  url += '/';
  url += percent_encode(settings_.version, true);
  for (const auto& segment : path) {
    // An empty segment would produce "//" and address a different resource, so it is refused
    // before anything is sent.
    if (segment.empty())
      throw KinnetRequestError("Refusing to send a request with an empty id or path segment.",
                               nullptr, nullptr);
    url += '/';
    url += encode_segment(segment);
  }
  std::string query = encode_params(params);
  if (!query.empty()) url += "?" + query;
  return url;
}

namespace {

// One exchange; an answer outside 2xx throws the platform's error.
Answer exchange(Transport& transport, const ApiSettings& settings, Method method,
                const std::string& url, const std::string& form = "",
                const std::vector<UploadPart>& parts = {}) {
  Answer answer = transport.send(method, url, form, parts);
  // The error is built from the answer, and the token is removed from it before it is thrown.
  if (!is_success(answer.status))
    throw without_token(error_answer(answer, settings.names.base_url, settings.access_token),
                        settings.access_token);
  return answer;
}

}  // namespace

Response Api::call(const std::string& method, const std::vector<std::string>& path,
                   const Json& params) {
  transport_->origin();
  std::string m = method;
  // Upper-cased so "get" or "Post" select the same branch; anything else throws invalid_argument.
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Method how = Method::get;
  std::string url;
  std::string form;
  if (m == "GET" || m == "DELETE") {
    how = m == "GET" ? Method::get : Method::delete_;
    url = url_for(path, params);
  } else if (m == "POST") {
    how = Method::post_form;
    // POST sends params as the form body, and its address carries no query.
    url = url_for(path);
    form = encode_params(params);
  } else {
    throw std::invalid_argument("Unsupported request method: " + method);
  }
  Answer answer = exchange(*transport_, settings_, how, url, form);
  // The body goes back unread, unless it is the platform's error or a change's refusal: read into
  // the DOM to tell, which costs far less than a tree of a long report.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  Warning warning;
  // A body that fails to parse leaves the warning empty; the body is still returned unchanged.
  if (read_dom(parser, answer.body, root) == simdjson::SUCCESS)
    warning =
        outcome_of(answer.status, root, how == Method::get ? AnswerTo::read : AnswerTo::create,
                   settings_.access_token)
            .warning;
  return Response(static_cast<int>(answer.status), std::move(answer.body), std::move(warning));
}

namespace {

Response response_of(Answer answer) {
  return Response(static_cast<int>(answer.status), std::move(answer.body));
}

}  // namespace

Reply Api::get(const std::vector<std::string>& path, const Json& params) {
  const Response answer = get_text(path, params);
  return read_tree(answer.status(), answer.body(), AnswerTo::read, answer_origin(),
                   settings_.access_token);
}

Response Api::get_text(const std::vector<std::string>& path, const Json& params) {
  transport_->origin();
  return response_of(exchange(*transport_, settings_, Method::get, url_for(path, params)));
}

Response Api::get_url_text(const std::string& url) {
  const Origin& base = transport_->origin();
  // Length is checked before parsing, so an oversized address is refused without reaching libcurl.
  if (url.size() > MAX_PAGING_ADDRESS_BYTES)
    throw KinnetRequestError("The platform named a next page whose address is too long (" +
                                 std::to_string(url.size()) + " bytes; at most " +
                                 std::to_string(MAX_PAGING_ADDRESS_BYTES) + " are followed).",
                             nullptr, nullptr);
  // libcurl would read the address only up to a NUL, and so ask again for a page already read.
  std::optional<Origin> target;
  // Any byte outside printable ASCII leaves target empty, so such an address is refused like one
  // that fails to parse.
  if (address_bytes_only(url)) target = parse_origin(url);
  if (!target)
    throw KinnetRequestError("Refusing to follow a paging address that is not a valid address.",
                             nullptr, nullptr);
  if (target->key() != base.key())
    throw without_token(KinnetRequestError("Refusing to follow a paging address on another host (" +
                                               target->text() + ").",
                                           nullptr, nullptr),
                        settings_.access_token);
  // The origin shown leaves the user info out: it may hold a password.
  if (target->has_user)
    throw without_token(
        KinnetRequestError(
            "Refusing to follow a paging address that carries user info (" + target->text() + ").",
            nullptr, nullptr),
        settings_.access_token);
  return response_of(exchange(*transport_, settings_, Method::get, url));
}

Json Api::read_answer(const Response& answer) {
  return read_tree(answer.status(), answer.body(), AnswerTo::read, answer_origin(),
                   settings_.access_token)
      .value;
}

std::string Api::answer_origin() {
  return transport_->origin().text();
}

namespace {

// A change's answer taken: a refusal throws. One of no bytes at all is the platform's "done" to
// an update or a delete; blank text is still a body that ought to be JSON.
Reply reply_to(Api::Change change, const Answer& answer, const std::string& where,
               const std::string& token, std::string_view image = {}) {
  // Only an update or delete may answer with no bytes; an empty create answer still goes to
  // read_tree and is judged there.
  if (answer.body.empty() && change == Api::Change::existing) return {};
  return read_tree(answer.status, answer.body, answer_to(change), where, token, image);
}

}  // namespace

Reply Api::post_form(const std::vector<std::string>& path, const Json& params, Change change) {
  const Origin& where = transport_->origin();
  return reply_to(
      change,
      exchange(*transport_, settings_, Method::post_form, url_for(path), encode_params(params)),
      where.text(), settings_.access_token);
}

Reply Api::post_multipart(const std::vector<std::string>& path,
                          const std::vector<UploadPart>& parts, const std::string& image) {
  // The transport opens the files before it checks the settings.
  const Answer answer =
      exchange(*transport_, settings_, Method::post_multipart, url_for(path), "", parts);
  // Here origin() is asked only after the exchange has been sent.
  return reply_to(Change::create, answer, transport_->origin().text(), settings_.access_token,
                  image);
}

Reply Api::del(const std::vector<std::string>& path) {
  const Origin& where = transport_->origin();
  return reply_to(Change::existing,
                  exchange(*transport_, settings_, Method::delete_, url_for(path)), where.text(),
                  settings_.access_token);
}

}  // namespace kinnet_business
