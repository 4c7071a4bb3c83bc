#include "kinnet_business/judgement.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kinnet_business/json_dom.hpp"

namespace kinnet_business {

using Kind = KinnetRequestError::Kind;

namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

// The platform's own words in an error value; empty when it holds none. See platform_error.
std::string platform_text(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    for (const char* key : {"message", "error_user_msg", "error_user_title"}) {
      const auto m = error.find(key);
      if (m == error.end() || m->is_null()) continue;
      std::string text = text_form(*m);
      if (!text.empty()) return text;
    }
  }
  if (!usual_error(error) && truthy(error)) return text_form(error);
  return "";
}

// The platform's error `error` (an answer's "error" member) answered with `status`, as the
// failure that carries {"error": error}; an object's code (a number or a string) is its code. Its
// text is the platform's own, by the first case that holds:
//   the error                                   the failure's text
//   "text"                                      text
//   {"message": m, ...}                         m (any value but null, as compact JSON)
//   {"error_user_msg": u, ...}, no message      u
//   {"error_user_title": t, ...}, neither       t
//   any other object, array, number or true     the value as compact JSON
//   the usual object without text, {}, "",      "The platform answered HTTP S without an error
//   false, 0, null, no error member             description (type: T)." (type: only when it
//                                               names one)
// An empty text counts as none. The type is quoted short, the token masked first: the sentence
// must end within the bound of the failure's text.
KinnetRequestError platform_error(const Json& error, long status, const std::string& token) {
  Json code = nullptr;
  if (error.is_object()) {
    auto c = error.find("code");
    if (c != error.end() && (c->is_number() || c->is_string())) code = *c;
  }
  std::string message = platform_text(error);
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
                            static_cast<int>(status), Kind::refused);
}

// The SDK's verdict on an answer, `verdict` (a sentence without its stop), with the platform's own
// words beside it: the text of the error that came with the answer (`beside`, a failure made by
// platform_error and masked), its code and its body. `after` follows the sentence.
KinnetRequestError worded(const std::string& verdict, const Warning& beside, int status, Kind kind,
                          const std::string& after = "") {
  std::string message = verdict;
  Json code = nullptr;
  Json body = nullptr;
  if (beside) {
    const Json& held = beside->body();
    const auto error = held.is_object() ? held.find("error") : held.end();
    const std::string text = error != held.end() ? platform_text(*error) : std::string();
    if (!text.empty()) message += "; its error says: " + text;
    code = beside->api_error_code();
    body = held;
  }
  if (message.empty() || message.back() != '.') message += '.';
  // Cut short to the bound of a failure's text, as any other: the platform's part is masked.
  return without_token(
      KinnetRequestError(message + after, std::move(code), std::move(body), status, kind), "");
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

// `image`: as outcome_of takes it.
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
  // Each name masked before it is cut: a token across the cut could no longer be found.
  std::string names;
  for (const std::string_view name : verdict.other_images)
    names += (names.empty() ? "" : ", ") + excerpt(without_token(name, token), false);
  if (verdict.other_image_count > verdict.other_images.size())
    names +=
        " and " + std::to_string(verdict.other_image_count - verdict.other_images.size()) + " more";
  // The platform took the upload and named something else: it may hold the image all the same.
  return without_token(KinnetRequestError("The answer to the upload of " +
                                              excerpt(without_token(image, token), false) +
                                              " names no image of that name, only " + names + ".",
                                          nullptr, nullptr, static_cast<int>(status), Kind::lost),
                       token);
}

}  // namespace

AnswerTo answer_to(Api::Change change) {
  return change == Api::Change::create ? AnswerTo::create : AnswerTo::existing;
}

bool is_success(long status) {
  return status >= 200 && status < 300;
}

QuotedPiece quoting(const std::string& body, const std::string& token) {
  // Text that is not JSON cannot be trusted to show where such a value ends, and a piece cut from
  // its middle would still show part of it.
  return [&body, &token](std::string_view piece) {
    return shows(body, "access_token") ? std::string("***") : without_token(piece, token);
  };
}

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
                              nullptr, nullptr, static_cast<int>(a.status), Kind::refused);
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
        nullptr, nullptr, static_cast<int>(a.status), Kind::refused);
  }
  Json& body = *parsed;
  auto error = body.is_object() ? body.find("error") : body.end();
  return platform_error(error != body.end() ? std::move(*error) : Json(), a.status, token);
}

Reply outcome_of(long status, simdjson::dom::element root, AnswerTo asked, const std::string& token,
                 std::string_view image) {
  AnswerVerdict verdict = judge_answer(root, image);
  const bool made = asked != AnswerTo::read && verdict.succeeds;
  if (verdict.error && !verdict.names_object() && !made)
    throw error_of(*verdict.error, status, token);
  Warning error;
  if (verdict.error) error = error_of(*verdict.error, status, token);
  if (verdict.refuses && asked != AnswerTo::read) {
    std::string id;
    if (verdict.id && asked != AnswerTo::existing) id = " (ID: " + shown_id(*verdict.id) + ")";
    throw without_token(worded("The platform did not make the change: its answer says "
                               "\"success\": false",
                               error, static_cast<int>(status), Kind::refused, id),
                        token);
  }
  if (!verdict.other_images.empty()) throw names_other_images(verdict, image, status, token);
  Reply record{nullptr, std::move(verdict.id), verdict.unusable_id, std::nullopt, nullptr};
  if (verdict.image) record.uploaded_image = tree_of(*verdict.image);
  if (error) {
    record.warning = std::move(error);
  } else if (verdict.image_error) {
    record.warning = error_of(*verdict.image_error, status, token);
  }
  return record;
}

KinnetRequestError unreadable_answer(const JsonError& fault, const std::string& where,
                                     const std::string& token) {
  return without_token(KinnetRequestError("Could not read the answer from " + where + ": " +
                                              fault_reason(fault) + ".",
                                          nullptr, nullptr, 0, Kind::unreadable),
                       token);
}

Reply read_tree(long status, const std::string& body, AnswerTo asked, const std::string& where,
                const std::string& token, std::string_view image) {
  Reply reply;
  JsonError unreadable;
  std::optional<Json> parsed = parse_json(
      body, unreadable, quoting(body, token),
      [&](simdjson::dom::element root) { reply = outcome_of(status, root, asked, token, image); });
  if (!parsed) {
    const KinnetRequestError failure = unreadable_answer(unreadable, where, token);
    // A change answered 2xx may have been made, whatever the answer's bytes.
    if (asked == AnswerTo::read) throw failure;
    throw KinnetRequestError(failure.api_error_message(), nullptr, nullptr, 0, Kind::lost);
  }
  reply.value = std::move(*parsed);
  return reply;
}

KinnetRequestError answered_without(const std::string& what, const Warning& beside) {
  return worded("Could not read the platform's answer: " + what, beside, 0, Kind::lost);
}

Json decode_answer(long status, const std::string& body, const std::string& where,
                   const std::string& token) {
  if (!is_success(status))
    throw without_token(
        error_answer(Answer{status, body, std::nullopt}, SettingNames{}.base_url, token), token);
  return read_tree(status, body, AnswerTo::read, where, token).value;
}

void read_answer_dom(simdjson::dom::parser& parser, long status, const std::string& body,
                     const std::string& where, const std::string& token,
                     simdjson::dom::element& root) {
  const simdjson::error_code code = read_dom(parser, body, root);
  if (code != simdjson::SUCCESS)
    throw unreadable_answer(unreadable_json(body, code, quoting(body, token)), where, token);
  outcome_of(status, root, AnswerTo::read, token);
}

}  // namespace kinnet_business
