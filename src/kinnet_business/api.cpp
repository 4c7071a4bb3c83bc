#include "kinnet_business/api.hpp"

#include <cctype>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "kinnet_business/address.hpp"
#include "kinnet_business/json_dom.hpp"
#include "kinnet_business/transport.hpp"

namespace kinnet_business {

namespace {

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

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the refusal of an answer may quote of it: never the token, and nothing at all of an answer
// that holds an access token of a page. Text that is not JSON cannot be trusted to show where
// such a value ends, and a piece cut from its middle would still show part of it.
QuotedPiece quoting(const std::string& body, const std::string& token) {
  return [&body, &token](std::string_view piece) {
    return shows(body, "access_token") ? std::string("***") : without_token(piece, token);
  };
}

// The platform's error in an object answered with `status`: its "error" member's code and message.
KinnetRequestError platform_error(Json body, long status) {
  Json code = nullptr;
  std::string message =
      "The platform answered HTTP " + std::to_string(status) + " without an error description.";
  auto error = body.find("error");
  if (error != body.end() && error->is_object()) {
    auto c = error->find("code");
    if (c != error->end() && (c->is_number() || c->is_string())) code = *c;
    auto m = error->find("message");
    if (m != error->end() && m->is_string() && !m->get<std::string>().empty())
      message = m->get<std::string>();
    else if (m != error->end() && !m->is_null() && !m->is_string())
      message = m->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return KinnetRequestError(std::move(message), std::move(code), std::move(body),
                            static_cast<int>(status));
}

// The tree of an answer in the platform's error shape, as is_platform_error tells of a DOM.
bool error_shaped(const Json& answer) {
  if (!answer.is_object()) return false;
  const auto error = answer.find("error");
  return error != answer.end() && error->is_object() && error->contains("message");
}

// The failure of a non-2xx answer. `base_url_name`: the base address as the user set it.
KinnetRequestError error_answer(const Answer& a, const std::string& base_url_name,
                                const std::string& token) {
  const std::string status = std::to_string(a.status);
  // Whatever its body says, a redirect is not the platform's answer: an address that moved.
  if (is_redirect(a.status)) {
    std::string to = " without a Location";
    if (a.location) {
      // Masked before it is cut short: half a token would no longer be found.
      const std::string location = without_token(*a.location, token);
      to = " to " + excerpt(location, false);
      if (location.size() > EXCERPT_BYTES)
        to += " (cut short from " + std::to_string(a.location->size()) + " bytes)";
    }
    return KinnetRequestError("The platform redirected the request (HTTP " + status + ")" + to +
                                  ": redirects are not followed; check " + base_url_name + ".",
                              nullptr, nullptr, static_cast<int>(a.status));
  }
  JsonError unreadable;
  std::optional<Json> parsed = parse_json(a.body, unreadable, quoting(a.body, token));
  if (!parsed) {
    // An error page that is not JSON at all is common; any other fault is named.
    const bool not_json =
        unreadable.fault == JsonFault::syntax || unreadable.fault == JsonFault::ends_early;
    return KinnetRequestError(
        "The platform answered HTTP " + status + " with a response that " +
            (not_json ? "is not JSON." : "could not be read: " + fault_reason(unreadable) + "."),
        nullptr, nullptr, static_cast<int>(a.status));
  }
  Json body = std::move(*parsed);
  if (!body.is_object())
    return KinnetRequestError(
        "The platform answered HTTP " + status + " without an error description.", nullptr, nullptr,
        static_cast<int>(a.status));
  return platform_error(std::move(body), a.status);
}

bool is_success(long status) {
  return status >= 200 && status < 300;
}

// A 2xx answer read as JSON. The platform's error is its error whatever the status it came with.
Json json_of(const std::string& body, const std::string& where, const std::string& token,
             long status = 200) {
  JsonError unreadable;
  std::optional<Json> parsed = parse_json(body, unreadable, quoting(body, token));
  if (!parsed)
    throw without_token(KinnetRequestError("Could not read the answer from " + where + ": " +
                                               fault_reason(unreadable) + ".",
                                           nullptr, nullptr),
                        token);
  if (error_shaped(*parsed)) throw without_token(platform_error(std::move(*parsed), status), token);
  return std::move(*parsed);
}

// One exchange; an answer outside 2xx throws the platform's error.
Answer exchange(Transport& transport, const ApiSettings& settings, Method method,
                const std::string& url, const std::string& form = "",
                const std::vector<UploadPart>& parts = {}) {
  Answer answer = transport.send(method, url, form, parts);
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
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Method how = Method::get;
  std::string url;
  std::string form;
  if (m == "GET" || m == "DELETE") {
    how = m == "GET" ? Method::get : Method::delete_;
    url = url_for(path, params);
  } else if (m == "POST") {
    how = Method::post_form;
    url = url_for(path);
    form = encode_params(params);
  } else {
    throw std::invalid_argument("Unsupported request method: " + method);
  }
  Answer answer = exchange(*transport_, settings_, how, url, form);
  // The body goes back unread, unless it is the platform's error: read into the DOM to tell,
  // which costs far less than a tree of a long report.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (read_dom(parser, answer.body, root) == simdjson::SUCCESS && is_platform_error(root))
    json_of(answer.body, transport_->origin().text(), settings_.access_token, answer.status);
  return Response(static_cast<int>(answer.status), std::move(answer.body));
}

Json Api::get(const std::vector<std::string>& path, const Json& params) {
  return read_answer(get_text(path, params));
}

std::string Api::get_text(const std::vector<std::string>& path, const Json& params) {
  transport_->origin();
  return exchange(*transport_, settings_, Method::get, url_for(path, params)).body;
}

std::string Api::get_url_text(const std::string& url) {
  const Origin& base = transport_->origin();
  // libcurl would read the address only up to a NUL, and so ask again for a page already read.
  std::optional<Origin> target;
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
  return exchange(*transport_, settings_, Method::get, url).body;
}

Json Api::read_json(const std::string& body, const std::string& where) const {
  return json_of(body, where, settings_.access_token);
}

Json Api::read_answer(const std::string& body) {
  return read_json(body, answer_origin());
}

std::string Api::answer_origin() {
  return transport_->origin().text();
}

namespace {

// The body of a change's answer; one of no bytes at all is the platform's "done" when `empty`
// allows it. Blank text is still a body that ought to be JSON.
Json read_change(const std::string& body, const std::string& where, const std::string& token,
                 Api::EmptyAnswer empty) {
  if (body.empty() && empty == Api::EmptyAnswer::done) return nullptr;
  return json_of(body, where, token);
}

}  // namespace

Json Api::post_form(const std::vector<std::string>& path, const Json& params, EmptyAnswer empty) {
  const Origin& where = transport_->origin();
  return read_change(
      exchange(*transport_, settings_, Method::post_form, url_for(path), encode_params(params))
          .body,
      where.text(), settings_.access_token, empty);
}

Json Api::post_multipart(const std::vector<std::string>& path,
                         const std::vector<UploadPart>& parts) {
  // The transport opens the files before it checks the settings.
  const Answer answer =
      exchange(*transport_, settings_, Method::post_multipart, url_for(path), "", parts);
  return json_of(answer.body, transport_->origin().text(), settings_.access_token, answer.status);
}

Json Api::del(const std::vector<std::string>& path) {
  const Origin& where = transport_->origin();
  return read_change(exchange(*transport_, settings_, Method::delete_, url_for(path)).body,
                     where.text(), settings_.access_token, EmptyAnswer::done);
}

bool is_platform_error(const simdjson::dom::element& answer) {
  simdjson::dom::object members;
  if (answer.get_object().get(members) != simdjson::SUCCESS) return false;
  // A repeated key counts with its later value, as in a tree.
  bool error_with_message = false;
  for (const simdjson::dom::key_value_pair member : members) {
    if (member.key != "error") continue;
    simdjson::dom::object error;
    error_with_message = member.value.get_object().get(error) == simdjson::SUCCESS &&
                         error.at_key("message").error() == simdjson::SUCCESS;
  }
  return error_with_message;
}

Json decode_answer(long status, const std::string& body, const std::string& where,
                   const std::string& token) {
  if (!is_success(status))
    throw without_token(
        error_answer(Answer{status, body, std::nullopt}, SettingNames{}.base_url, token), token);
  return json_of(body, where, token, status);
}

}  // namespace kinnet_business
