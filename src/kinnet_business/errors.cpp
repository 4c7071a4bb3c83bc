#include "kinnet_business/errors.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "kinnet_business/utf8.hpp"

namespace kinnet_business {

KinnetRequestError::KinnetRequestError(std::string message, Json code, Json body, int http_status,
                                       Kind kind)
    : std::runtime_error(message),
      message_(std::move(message)),
      code_(std::move(code)),
      body_(std::move(body)),
      http_status_(http_status),
      kind_(kind) {}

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

// The bytes one byte of the token may take at most, written as \u00XX.
constexpr std::size_t LONGEST_SPELLING = 6;

// `text` up to `stop` with the token masked; a token that starts before `stop` is masked whole,
// so `text` holds whatever spelling of it such a token has.
std::string masked(std::string_view text, const std::string& token, std::size_t stop) {
  std::string out;
  std::size_t done = 0;
  if (token.size() >= MIN_SCRUBBED_TOKEN) {
    Finder finder(token);
    while (done < stop) {
      const auto found = finder.find(text, done);
      if (!found || found->first >= stop) break;
      out.append(text, done, found->first - done).append("***");
      done = found->second;
    }
  }
  if (done < stop) out.append(text, done, stop - done);
  return out;
}

// A text as a failure shows it: the token masked, and cut short to SHOWN_TEXT_BYTES, saying so.
// Only a prefix long enough to hold any spelling of the token that starts before the cut is masked:
// what is kept never shows part of the token, and a text of megabytes costs no more than one of a
// few KiB.
std::string shown(std::string_view text, const std::string& token) {
  if (text.size() <= SHOWN_TEXT_BYTES) return masked(text, token, text.size());
  const std::string mark = "... (cut short from " + std::to_string(text.size()) + " bytes)";
  // Room for the mark, and for the mask of a token that starts just before the cut: a text
  // shown once is never cut again.
  std::size_t cut = SHOWN_TEXT_BYTES - mark.size() - 2;
  for (int k = 0; k < 3 && cut > 0 && utf8_continuation(text[cut]); ++k) --cut;
  const std::string_view read = text.substr(0, cut + LONGEST_SPELLING * token.size());
  return masked(read, token, cut) + mark;
}

// `value` as a failure shows it, keys as well as values: a platform may name a member by the
// token. Built anew rather than copied and then changed: a long string is only read up to its cut.
Json scrubbed(const Json& value, const std::string& token) {
  if (value.is_string()) return shown(value.get_ref<const std::string&>(), token);
  if (value.is_array()) {
    Json out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    elements.reserve(value.size());
    for (const Json& element : value) elements.push_back(scrubbed(element, token));
    return out;
  }
  if (!value.is_object()) return value;
  // Filled in place, room made first: the ordered map's own insert searches every member, and
  // its vector's growth would copy them.
  Json out = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  members.reserve(value.size());
  bool renamed = false;
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    std::string name = shown(key, token);
    renamed = renamed || name != key;
    members.emplace_back(std::move(name), scrubbed(member, token));
  }
  if (!renamed) return out;
  // Two keys that read the same once masked are one member, as a repeated key is in any tree.
  Json merged = Json::object();
  merge_members(merged, std::move(out));
  return merged;
}

}  // namespace

std::string shown_id(std::string_view id) {
  if (id.size() <= SHOWN_ID_BYTES) return std::string(id);
  std::size_t cut = SHOWN_ID_BYTES;
  for (int k = 0; k < 3 && cut > 0 && utf8_continuation(id[cut]); ++k) --cut;
  return std::string(id.substr(0, cut)) + "... (cut short from " + std::to_string(id.size()) +
         " bytes)";
}

std::string without_token(std::string_view text, const std::string& token) {
  return masked(text, token, text.size());
}

bool shows(std::string_view text, const std::string& secret) {
  return secret.size() >= MIN_SCRUBBED_TOKEN && Finder(secret).find(text, 0).has_value();
}

KinnetRequestError without_token(const KinnetRequestError& e, const std::string& token) {
  return KinnetRequestError(shown(e.api_error_message(), token),
                            scrubbed(e.api_error_code(), token), scrubbed(e.body(), token),
                            e.http_status(), e.kind());
}

}  // namespace kinnet_business
