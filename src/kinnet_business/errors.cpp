#include "kinnet_business/errors.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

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

bool hex_digit_of(char c, unsigned value) {
  return c == "0123456789abcdef"[value] || c == "0123456789ABCDEF"[value];
}

// Calls `next` with the end of each way byte `c` may be written at `at`: as it is, '+' for a
// blank (forms), %XX, or a JSON escape (which stands for an ASCII byte only).
template <class Next>
void spellings(std::string_view text, std::size_t at, unsigned char c, const Next& next) {
  const std::size_t left = text.size() - at;
  if (left == 0) return;
  if (text[at] == static_cast<char>(c)) next(at + 1);
  if (c == ' ' && text[at] == '+') next(at + 1);
  if (left >= 3 && text[at] == '%' && hex_digit_of(text[at + 1], c >> 4) &&
      hex_digit_of(text[at + 2], c & 0xF))
    next(at + 3);
  if (left >= 2 && text[at] == '\\') {
    if ((c == '/' || c == '"' || c == '\\') && text[at + 1] == static_cast<char>(c)) next(at + 2);
    if (c < 0x80 && left >= 6 && text[at + 1] == 'u' && hex_digit_of(text[at + 2], 0) &&
        hex_digit_of(text[at + 3], 0) && hex_digit_of(text[at + 4], c >> 4) &&
        hex_digit_of(text[at + 5], c & 0xF))
      next(at + 6);
  }
}

// Bytes that open a way of writing a byte other than as it is.
bool opens_escape(char c) {
  return c == '%' || c == '\\' || c == '+';
}

// Finds the token, written in any mix of the ways above, from `from` on. Each written form is one
// path through the text; every path is followed at once, so an ambiguous text ('%' as it is or as
// %25) costs no backtracking.
class Finder {
 public:
  explicit Finder(const std::string& token) : token_(token) {
    for (const char c : {token.front(), '%', '\\', '+'})
      starts_[static_cast<unsigned char>(c)] = true;
  }

  // The first [start, end) that spells the token, the longest from that start.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
      if (!starts_[static_cast<unsigned char>(text[at])]) continue;
      const std::size_t end = spelled_to(text, at);
      if (end != std::string_view::npos) return std::make_pair(at, end);
    }
    return std::nullopt;
  }

 private:
  std::size_t spelled_to(std::string_view text, std::size_t at) {
    // Most starts fail on a plain byte, which can only stand for itself: no path to follow.
    std::size_t k = 0;
    while (k < token_.size() && at + k < text.size() && text[at + k] == token_[k] &&
           !opens_escape(token_[k]))
      ++k;
    if (k == token_.size()) return at + k;
    if (at + k == text.size() || !opens_escape(text[at + k])) return std::string_view::npos;
    now_.assign(1, at);
    for (const char c : token_) {
      after_.clear();
      for (const std::size_t p : now_) {
        spellings(text, p, static_cast<unsigned char>(c), [this](std::size_t end) {
          if (std::find(after_.begin(), after_.end(), end) == after_.end()) after_.push_back(end);
        });
      }
      if (after_.empty()) return std::string_view::npos;
      now_.swap(after_);
    }
    return *std::max_element(now_.begin(), now_.end());
  }

  const std::string& token_;
  std::array<bool, 256> starts_{};
  std::vector<std::size_t> now_, after_;
};

void scrub(Json& value, const std::string& token) {
  if (value.is_string()) {
    value = without_token(value.get_ref<const std::string&>(), token);
  } else if (value.is_structured()) {
    for (auto& element : value) scrub(element, token);
  }
}

}  // namespace

std::string without_token(std::string_view text, const std::string& token) {
  if (token.size() < MIN_SCRUBBED_TOKEN) return std::string(text);
  Finder finder(token);
  std::string out;
  std::size_t done = 0;
  while (const auto found = finder.find(text, done)) {
    out.append(text, done, found->first - done).append("***");
    done = found->second;
  }
  return out.append(text, done);
}

bool shows(std::string_view text, const std::string& secret) {
  return secret.size() >= MIN_SCRUBBED_TOKEN && Finder(secret).find(text, 0).has_value();
}

KinnetRequestError without_token(const KinnetRequestError& e, const std::string& token) {
  Json body = e.body();
  scrub(body, token);
  Json code = e.api_error_code();
  scrub(code, token);
  return KinnetRequestError(without_token(e.api_error_message(), token), std::move(code),
                            std::move(body), e.http_status());
}

}  // namespace kinnet_business
