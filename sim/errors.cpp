/*
 * Builds the platform's refusal bodies. error_body nests the message, type and code, plus an
 * optional subcode and a user title and message, under one "error" key; the other functions fill
 * in the text and codes for each kind of refusal.
 */
#include "errors.hpp"

namespace sim {

Json error_body(const std::string& message, int code, const std::string& type,
                std::optional<int> subcode,
                std::optional<std::pair<std::string, std::string>> user) {
  Json body = {{"message", message}, {"type", type}, {"code", code}};
  // error_subcode and the two user fields appear only when given, so a plain refusal carries just
  // message, type and code.
  if (subcode) body["error_subcode"] = *subcode;
  if (user) {
    body["error_user_title"] = user->first;
    body["error_user_msg"] = user->second;
  }
  return Json{{"error", body}};
}

Json refusal(const std::string& message, int code) {
  return error_body("(#" + std::to_string(code) + ") " + message, code);
}

Json invalid_parameter(const std::string& message, const std::string& title,
                       const std::string& user_message) {
  return error_body("(#100) " + message, 100, "KinnetApiException", std::nullopt,
                    std::pair{title, user_message});
}

Json unknown_id(const std::string& id, const std::string& verb) {
  // Unlike the other refusals here, this one carries subcode 33 beside code 100.
  return error_body("Unsupported " + verb + " request. Object with ID '" + id +
                        "' does not exist, cannot be loaded due to missing permissions, or does "
                        "not support this operation.",
                    100, "KinnetApiException", 33);
}

Json unknown_path(const std::string& rest) {
  // Keeps error_body's defaults: code 100, no subcode, and no "(#100) " prefix on the message,
  // unlike refusal.
  return error_body("Unknown path components: /" + rest);
}

Json form_too_large(std::size_t bound) {
  return refusal("The request's form is larger than " + std::to_string(bound) +
                 " bytes, more than the platform takes.");
}

}  // namespace sim
