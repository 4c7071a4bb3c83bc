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

// The text of a value of the platform's as a failure shows it.
std::string text_form(const Json& value) {
  return value.is_string() ? value.get<std::string>()
                           : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The members of the platform's usual error object.
bool usual_error_member(const std::string& key) {
  for (const char* usual : {"message", "type", "code", "error_subcode", "error_user_title",
                            "error_user_msg", "fbtrace_id", "is_transient"})
    if (key == usual) return true;
  return false;
}

// Whether `error` is the platform's usual error object, or an object that holds nothing.
bool usual_error(const Json& error) {
  if (!error.is_object()) return false;
  for (const auto& [key, member] : error.items())
    if (!usual_error_member(key)) return false;
  return true;
}

// The platform's error `error` (an answer's "error" member) answered with `status`, as the
// failure that carries {"error": error}. Its text is the platform's own: the string itself, an
// object's message, or any other error that holds something as it was sent (compact JSON); the
// usual object without a message says it has none, with its type when it names one. An object's
// code is the failure's code. The type is quoted short, the token masked first: the sentence must
// end within the bound of the failure's text.
KinnetRequestError platform_error(const Json& error, long status, const std::string& token) {
  Json code = nullptr;
  std::string message;
  if (error.is_string()) {
    message = error.get<std::string>();
  } else if (error.is_object()) {
    auto c = error.find("code");
    if (c != error.end() && (c->is_number() || c->is_string())) code = *c;
    auto m = error.find("message");
    if (m != error.end() && !m->is_null()) message = text_form(*m);
  }
  if (message.empty() && !error.is_string() && !usual_error(error) && truthy(error))
    message = text_form(error);
  if (message.empty()) {
    message =
        "The platform answered HTTP " + std::to_string(status) + " without an error description";
    const Json type = error.is_object() ? error.value("type", Json()) : Json();
    if ((type.is_string() || type.is_number()) && !text_form(type).empty())
      message += " (type: " + excerpt(without_token(text_form(type), token), false) + ")";
    message += ".";
  }
  Json body = error.is_null() ? Json() : Json{{"error", error}};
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
  Json& body = *parsed;
  auto error = body.is_object() ? body.find("error") : body.end();
  return platform_error(error != body.end() ? std::move(*error) : Json(), a.status, token);
}

bool is_success(long status) {
  return status >= 200 && status < 300;
}

// What a request asked for, which says how its 2xx answer is taken: a read is never refused; a
// create's refusal names the id its answer gives, and a raw change is taken as a create (it may be
// one); an update or a delete of a known object names none.
enum class Asked { read, create, existing };

Asked asked_by(Api::Change change) {
  return change == Api::Change::create ? Asked::create : Asked::existing;
}

// What an answer says of itself: the one rule by which every reader of answers judges them. A
// repeated key counts with its later value, as in a tree.
struct AnswerVerdict {
  std::optional<std::string> id;
  bool unusable_id = false;
  // An image upload's answer names the image by its hash, in the entry under the file's name.
  std::optional<simdjson::dom::element> image;
  // The names of an answer's images when none is the file's name, as many as a message shows.
  std::vector<std::string_view> other_images;
  std::size_t other_image_count = 0;
  // The "error" member, when it holds something (truthy), and the image entry's own.
  std::optional<simdjson::dom::element> error;
  std::optional<simdjson::dom::element> image_error;
  // "success" is the boolean false: a change that was not made. No other value says so.
  bool refuses = false;
  // "success" is the boolean true: the platform's word that a change was made.
  bool succeeds = false;
  // An answer that names an object is its record, and an error beside it a warning.
  bool names_object() const { return id || image; }
};

// The most names of other images that a failed upload shows.
constexpr std::size_t SHOWN_IMAGE_NAMES = 3;

// A non-empty text under "hash".
bool holds_hash(simdjson::dom::element entry) {
  simdjson::dom::object members;
  simdjson::dom::element hash;
  std::string_view text;
  return entry.get_object().get(members) == simdjson::SUCCESS &&
         last_member(members, "hash", hash) && hash.get_string().get(text) == simdjson::SUCCESS &&
         !text.empty();
}

// The "error" member of `members` when it holds something.
std::optional<simdjson::dom::element> error_member(simdjson::dom::object members) {
  simdjson::dom::element value;
  if (last_member(members, "error", value) && truthy(value)) return value;
  return std::nullopt;
}

// `image`: the file name of an image upload, whose answer names the image under it; empty for any
// other request.
AnswerVerdict judge_answer(simdjson::dom::element answer, std::string_view image) {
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
  simdjson::dom::object images;
  if (!image.empty() && last_member(members, "images", value) &&
      value.get_object().get(images) == simdjson::SUCCESS) {
    simdjson::dom::element entry;
    simdjson::dom::object entry_members;
    if (last_member(images, image, entry)) {
      if (holds_hash(entry)) verdict.image = entry;
      if (entry.get_object().get(entry_members) == simdjson::SUCCESS)
        verdict.image_error = error_member(entry_members);
    } else {
      for (const simdjson::dom::key_value_pair other : images) {
        if (verdict.other_images.size() < SHOWN_IMAGE_NAMES)
          verdict.other_images.push_back(other.key);
        ++verdict.other_image_count;
      }
    }
  }
  verdict.error = error_member(members);
  bool success = true;
  if (last_member(members, "success", value) &&
      value.get_bool().get(success) == simdjson::SUCCESS) {
    verdict.refuses = !success;
    verdict.succeeds = success;
  }
  return verdict;
}

// The platform's error that an answer's "error" member holds. Only that member becomes a tree,
// whatever else a long answer holds.
KinnetRequestError error_of(simdjson::dom::element error, long status, const std::string& token) {
  return without_token(platform_error(tree_of(error), status, token), token);
}

// An image upload whose answer names images, none of them the file uploaded.
KinnetRequestError names_other_images(const AnswerVerdict& verdict, std::string_view image,
                                      long status, const std::string& token) {
  std::string names;
  for (const std::string_view name : verdict.other_images)
    names += (names.empty() ? "" : ", ") + excerpt(name, false);
  if (verdict.other_image_count > verdict.other_images.size())
    names +=
        " and " + std::to_string(verdict.other_image_count - verdict.other_images.size()) + " more";
  return without_token(KinnetRequestError("The answer to the upload of " + excerpt(image, false) +
                                              " names no image of that name, only " + names + ".",
                                          nullptr, nullptr, static_cast<int>(status)),
                       token);
}

// The one outcome of a 2xx answer to what was `asked`, read into the DOM: an error body (an error
// member that holds something, and beside it nothing named, nor a change's "success": true) throws
// the platform's error, a change answered {"success": false} throws its refusal, an image upload
// answered without its file's image throws; anything else is a record, with the error beside it
// (or inside the image's entry) as its warning. The reply's value is left to the reader that
// builds it. `image`: as judge_answer takes it.
Reply outcome_of(long status, simdjson::dom::element root, Asked asked, const std::string& token,
                 std::string_view image = {}) {
  AnswerVerdict verdict = judge_answer(root, image);
  const bool made = asked != Asked::read && verdict.succeeds;
  if (verdict.error && !verdict.names_object() && !made)
    throw error_of(*verdict.error, status, token);
  if (verdict.refuses && asked != Asked::read) {
    std::string message =
        "The platform did not make the change: its answer says \"success\": false.";
    if (verdict.id && asked != Asked::existing) message += " (ID: " + shown_id(*verdict.id) + ")";
    throw without_token(
        KinnetRequestError(std::move(message), nullptr, nullptr, static_cast<int>(status)), token);
  }
  if (!verdict.other_images.empty()) {
    // The platform took the upload and named something else: it may hold the image all the same.
    KinnetRequestError failure = names_other_images(verdict, image, status, token);
    failure.set_outcome_unknown();
    throw failure;
  }
  Reply record{nullptr, std::move(verdict.id), verdict.unusable_id, std::nullopt, nullptr};
  if (verdict.image) record.image = tree_of(*verdict.image);
  if (verdict.error) {
    record.warning = error_of(*verdict.error, status, token);
  } else if (verdict.image_error) {
    record.warning = error_of(*verdict.image_error, status, token);
  }
  return record;
}

// A 2xx answer that cannot be read.
KinnetRequestError unreadable_answer(const JsonError& fault, const std::string& where,
                                     const std::string& token) {
  return without_token(KinnetRequestError("Could not read the answer from " + where + ": " +
                                              fault_reason(fault) + ".",
                                          nullptr, nullptr),
                       token);
}

// A 2xx answer taken as outcome_of takes it, and read as a tree; a refusal or an error throws
// before any tree is built.
Reply read_tree(long status, const std::string& body, Asked asked, const std::string& where,
                const std::string& token, std::string_view image = {}) {
  Reply reply;
  JsonError unreadable;
  std::optional<Json> parsed = parse_json(
      body, unreadable, quoting(body, token),
      [&](simdjson::dom::element root) { reply = outcome_of(status, root, asked, token, image); });
  if (!parsed) {
    KinnetRequestError failure = unreadable_answer(unreadable, where, token);
    // A change answered 2xx may have been made, whatever the answer's bytes.
    if (asked != Asked::read) failure.set_outcome_unknown();
    throw failure;
  }
  reply.value = std::move(*parsed);
  return reply;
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
  Warning warning;
  if (read_dom(parser, answer.body, root) == simdjson::SUCCESS)
    warning = outcome_of(answer.status, root, how == Method::get ? Asked::read : Asked::create,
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
  return read_tree(answer.status(), answer.body(), Asked::read, answer_origin(),
                   settings_.access_token);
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
  return read_tree(answer.status(), answer.body(), Asked::read, answer_origin(),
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
  if (answer.body.empty() && change == Api::Change::existing) return {};
  return read_tree(answer.status, answer.body, asked_by(change), where, token, image);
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
  return reply_to(Change::create, answer, transport_->origin().text(), settings_.access_token,
                  image);
}

Reply Api::del(const std::vector<std::string>& path) {
  const Origin& where = transport_->origin();
  return reply_to(Change::existing,
                  exchange(*transport_, settings_, Method::delete_, url_for(path)), where.text(),
                  settings_.access_token);
}

Json decode_answer(long status, const std::string& body, const std::string& where,
                   const std::string& token) {
  if (!is_success(status))
    throw without_token(
        error_answer(Answer{status, body, std::nullopt}, SettingNames{}.base_url, token), token);
  return read_tree(status, body, Asked::read, where, token).value;
}

void read_answer_dom(simdjson::dom::parser& parser, long status, const std::string& body,
                     const std::string& where, const std::string& token,
                     simdjson::dom::element& root) {
  const simdjson::error_code code = read_dom(parser, body, root);
  if (code != simdjson::SUCCESS)
    throw unreadable_answer(unreadable_json(body, code, quoting(body, token)), where, token);
  outcome_of(status, root, Asked::read, token);
}

}  // namespace kinnet_business
