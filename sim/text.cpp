/*
 * Implements the shared text helpers. JSON is rendered compactly, with bad UTF-8 replaced rather
 * than thrown on. Request text is decoded by parse_pairs: it splits on '&', cuts each item at its
 * first '=', and percent-decodes both halves with '+' read as a space.
 */
#include "text.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace sim {

std::string dump(const Json& j) {
  // Indent -1 gives one-line output; the replace handler substitutes U+FFFD for invalid UTF-8
  // instead of throwing.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text_of(const Json& v) {
  return v.is_string() ? v.get<std::string>() : dump(v);
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  // The separator goes before every item except while out is still empty: {"a","b"} with ", "
  // gives "a, b", and an empty leading item adds no separator.
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

std::string lower(std::string s) {
  // Each byte is passed as unsigned char because std::tolower accepts only values representable as
  // unsigned char (or EOF).
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  // Empty or all-blank input returns here, so the later find_last_not_of always succeeds at or
  // after b.
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    // Empty pieces are kept: "a,,b" gives "a", "", "b", and "" gives one empty piece; the views
    // point into s, which must outlive them.
    out.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The bytes between escapes are copied a run at a time: a form's value can be tens of megabytes.
std::string percent_decode(std::string_view s, bool plus_is_space) {
  constexpr std::size_t none = std::string_view::npos;
  std::string out;
  out.reserve(s.size());
  std::size_t percent = s.find('%');
  std::size_t plus = plus_is_space ? s.find('+') : none;
  std::size_t i = 0;
  while (true) {
    // A search runs again only after i has passed the last hit, so the input is scanned roughly
    // once.
    if (percent != none && percent < i) percent = s.find('%', i);
    if (plus != none && plus < i) plus = s.find('+', i);
    const std::size_t at = std::min({percent, plus, s.size()});
    out.append(s.substr(i, at - i));
    if (at == s.size()) return out;
    i = at + 1;
    if (at == plus) {
      out += ' ';
      continue;
    }
    // Both hex digits must be present and valid: "%41" gives 'A', while "%zz" or a trailing "%4"
    // emits a literal '%' and copies the rest in the next run.
    const int hi = at + 2 < s.size() ? hex_digit(s[at + 1]) : -1;
    const int lo = at + 2 < s.size() ? hex_digit(s[at + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i = at + 3;
    } else {
      out += '%';
    }
  }
}

std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  if (text.empty()) return out;
  for (std::string_view item : split(text, '&')) {
    // "&&" and a trailing '&' yield empty items that are skipped; "a&b=1" gives ("a","") then
    // ("b","1"), and "k=x=y" keeps "x=y" as the value.
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    out.emplace_back(percent_decode(key, true), percent_decode(value, true));
  }
  return out;
}

std::string with_article(std::string_view type) {
  const bool vowel =
      !type.empty() && std::string_view("AEIO").find(type.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(type);
}

std::string time_text(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // The time is converted as UTC, matching the fixed "+0000" suffix; the 40-byte buffer holds the
  // 24-character result.
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+0000", &tm);
  return buf;
}

}  // namespace sim
