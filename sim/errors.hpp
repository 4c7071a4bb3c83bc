#pragma once
// The platform's refusal, shaped one way: {"error": {"message", "type", "code", ...}}.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "text.hpp"

namespace sim {

// `user`: a title and a message for the person using the tool.
Json error_body(const std::string& message, int code = 100,
                const std::string& type = "KinnetApiException",
                std::optional<int> subcode = std::nullopt,
                std::optional<std::pair<std::string, std::string>> user = std::nullopt);
// A refusal with `code` (100 unless given, a parameter refused): "(#CODE) " and the message for
// the developer.
Json refusal(const std::string& message, int code = 100);
// An invalid parameter, refused as the platform refuses it: a message for the developer that names
// the id or the rule, and a title and a message for the person using the tool.
Json invalid_parameter(const std::string& message, const std::string& title,
                       const std::string& user_message);
// An id that names nothing this request can act on ("get", or "delete" of what cannot be deleted).
Json unknown_id(const std::string& id, const std::string& verb = "get");
Json unknown_path(const std::string& rest);
// A form past the platform's bound on its bytes, whether it is refused once read or as it comes.
Json form_too_large(std::size_t bound);

// A request refused wherever a rule finds it wrong, answered `status` with `body`.
struct Refused : std::exception {
  Refused(int s, Json b) : status(s), body(std::move(b)) {}
  const char* what() const noexcept override { return "refused"; }
  int status;
  Json body;
};

}  // namespace sim
