#include "kinnet_business/api.hpp"

#include <cctype>
#include <cstdint>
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

// The refusal of a change answered {"success": false}; a create's names the id its answer gives.
KinnetRequestError refusal(long status, const std::optional<std::string>& id,
                           const std::string& token) {
  std::string message = "The platform did not make the change: its answer says \"success\": false.";
  if (id) message += " (ID: " + *id + ")";
  return without_token(
      KinnetRequestError(std::move(message), nullptr, nullptr, static_cast<int>(status)), token);
}

// A 2xx answer read as JSON and judged. An error body throws the platform's error under the
// status it came with.
struct Judged {
  Json value;
  AnswerVerdict verdict;
};

Judged judged(long status, const std::string& body, const std::string& where,
              const std::string& token) {
  AnswerVerdict verdict;
  JsonError unreadable;
  std::optional<Json> parsed =
      parse_json(body, unreadable, quoting(body, token),
                 [&verdict](simdjson::dom::element root) { verdict = judge_answer(root); });
  if (!parsed)
    throw without_token(KinnetRequestError("Could not read the answer from " + where + ": " +
                                               fault_reason(unreadable) + ".",
                                           nullptr, nullptr),
                        token);
  if (verdict.is_error()) throw without_token(platform_error(std::move(*parsed), status), token);
  return {std::move(*parsed), std::move(verdict)};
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
  // The body goes back unread, unless it is the platform's error or a change's refusal: read into
  // the DOM to tell, which costs far less than a tree of a long report.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (read_dom(parser, answer.body, root) == simdjson::SUCCESS) {
    const AnswerVerdict verdict = judge_answer(root);
    if (verdict.is_error())
      throw_answer_failure(answer.status, answer.body, transport_->origin().text(),
                           settings_.access_token);
    if (how != Method::get && verdict.refuses)
      throw refusal(answer.status, std::nullopt, settings_.access_token);
  }
  return Response(static_cast<int>(answer.status), std::move(answer.body));
}

namespace {

Response response_of(Answer answer) {
  return Response(static_cast<int>(answer.status), std::move(answer.body));
}

}  // namespace

Json Api::get(const std::vector<std::string>& path, const Json& params) {
  return read_answer(get_text(path, params));
}

Response Api::get_text(const std::vector<std::string>& path, const Json& params) {
  transport_->origin();
  return response_of(exchange(*transport_, settings_, Method::get, url_for(path, params)));
}

Response Api::get_url_text(const std::string& url) {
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
  return response_of(exchange(*transport_, settings_, Method::get, url));
}

Json Api::read_answer(const Response& answer) {
  return judged(answer.status(), answer.body(), answer_origin(), settings_.access_token).value;
}

std::string Api::answer_origin() {
  return transport_->origin().text();
}

namespace {

// A change's answer judged: a refusal throws. One of no bytes at all is the platform's "done" to
// an update or a delete; blank text is still a body that ought to be JSON.
Reply reply_to(Api::Change change, const Answer& answer, const std::string& where,
               const std::string& token) {
  if (answer.body.empty() && change == Api::Change::update) return {nullptr, {}, std::nullopt};
  Judged read = judged(answer.status, answer.body, where, token);
  if (read.verdict.refuses)
    throw refusal(answer.status, change == Api::Change::create ? read.verdict.id : std::nullopt,
                  token);
  Reply reply{std::move(read.value), std::move(read.verdict), std::nullopt};
  if (reply.verdict.error_shaped)
    reply.warning = without_token(platform_error(reply.value, answer.status), token);
  return reply;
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
                          const std::vector<UploadPart>& parts) {
  // The transport opens the files before it checks the settings.
  const Answer answer =
      exchange(*transport_, settings_, Method::post_multipart, url_for(path), "", parts);
  return reply_to(Change::create, answer, transport_->origin().text(), settings_.access_token);
}

Reply Api::del(const std::vector<std::string>& path) {
  const Origin& where = transport_->origin();
  return reply_to(Change::update, exchange(*transport_, settings_, Method::delete_, url_for(path)),
                  where.text(), settings_.access_token);
}

AnswerVerdict judge_answer(const simdjson::dom::element& answer) {
  AnswerVerdict verdict;
  simdjson::dom::object members;
  if (answer.get_object().get(members) != simdjson::SUCCESS) return verdict;
  simdjson::dom::element value;
  if (last_member(members, "id", value)) {
    std::string_view text;
    std::int64_t number = 0;
    std::uint64_t positive = 0;
    if (value.get_string().get(text) == simdjson::SUCCESS && !text.empty())
      verdict.id.emplace(text);
    else if (value.get_int64().get(number) == simdjson::SUCCESS)
      verdict.id = std::to_string(number);
    else if (value.get_uint64().get(positive) == simdjson::SUCCESS)
      verdict.id = std::to_string(positive);
    else
      verdict.unusable_id = !value.is_null();
  }
  simdjson::dom::object error;
  verdict.error_shaped = last_member(members, "error", value) &&
                         value.get_object().get(error) == simdjson::SUCCESS &&
                         error.at_key("message").error() == simdjson::SUCCESS;
  bool success = true;
  verdict.refuses = last_member(members, "success", value) &&
                    value.get_bool().get(success) == simdjson::SUCCESS && !success;
  return verdict;
}

Json decode_answer(long status, const std::string& body, const std::string& where,
                   const std::string& token) {
  if (!is_success(status))
    throw without_token(
        error_answer(Answer{status, body, std::nullopt}, SettingNames{}.base_url, token), token);
  return judged(status, body, where, token).value;
}

void throw_answer_failure(long status, const std::string& body, const std::string& where,
                          const std::string& token) {
  decode_answer(status, body, where, token);
  throw std::logic_error("An answer found unreadable or an error body was read as a success.");
}

}  // namespace kinnet_business
