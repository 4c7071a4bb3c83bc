#include "kinnet_business/errors.hpp"

namespace kinnet_business {

KinnetRequestError::KinnetRequestError(std::string message, Json code, Json body, int http_status)
    : std::runtime_error(message),
      message_(std::move(message)),
      code_(std::move(code)),
      body_(std::move(body)),
      http_status_(http_status) {}

namespace {

// Shorter texts are not tokens; masking them would garble every message that shares a letter.
constexpr std::size_t MIN_SCRUBBED_TOKEN = 8;

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  if (what.size() < MIN_SCRUBBED_TOKEN) return text;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

void scrub(Json& value, const std::string& token) {
  if (value.is_string()) {
    value = replace_all(value.get<std::string>(), token, "***");
  } else if (value.is_structured()) {
    for (auto& element : value) scrub(element, token);
  }
}

}  // namespace

KinnetRequestError without_token(const KinnetRequestError& e, const std::string& token) {
  Json body = e.body();
  scrub(body, token);
  Json code = e.api_error_code();
  scrub(code, token);
  return KinnetRequestError(replace_all(e.api_error_message(), token, "***"), std::move(code),
                            std::move(body), e.http_status());
}

}  // namespace kinnet_business
