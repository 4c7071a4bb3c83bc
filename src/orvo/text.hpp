#pragma once
// Small text helpers shared by the framework glue and the command groups.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/out_text.hpp"

namespace orvo {

// Runs of bytes that need no look of their own, found eight at a time: the text of a long listing
// is nearly all such runs, and a byte at a time cost a third of printing it.
namespace runs {
inline constexpr std::uint64_t ONES = 0x0101010101010101u;
inline constexpr std::uint64_t HIGH = 0x8080808080808080u;
// The high bit of each byte of `w` that is zero. Only the lowest bit set is exact: a borrow can
// mark the bytes above it.
constexpr std::uint64_t zero_bytes(std::uint64_t w) {
  return (w - ONES) & ~w & HIGH;
}
// The length of the run at the start of `s` of bytes for which `stops(w)` marks none, where
// `stops` marks a word's bytes as zero_bytes does and `stop` tells one byte.
template <class Stops, class Stop>
[[gnu::always_inline]] inline std::size_t run(std::string_view s, Stops stops, Stop stop) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (s.size() >= 8) {
      for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (const std::uint64_t marked = stops(w); marked != 0)
          return i + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
      }
      if (i == s.size()) return i;
      // The last word, overlapping bytes already passed: those mark nothing, and neither carry
      // nor borrow, so the marks of the rest are exact.
      std::uint64_t w;
      std::memcpy(&w, s.data() + s.size() - 8, 8);
      const std::uint64_t marked = stops(w) >> ((i - (s.size() - 8)) * 8);
      return marked == 0 ? s.size() : i + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
    }
  }
  while (i < s.size() && !stop(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}
// Whether `stops` marks no byte of `s`. A short text is read as one word of overlapping loads
// padded with a byte nothing marks: no byte at a time. Clean bytes neither carry nor borrow, so a
// byte marked anywhere is a stop.
template <class Stops>
[[gnu::always_inline]] inline bool none_marked(std::string_view s, Stops stops) {
  const char* const p = s.data();
  const std::size_t n = s.size();
  std::uint64_t w = ONES * 'a';
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (stops(w) != 0) return false;
    }
    std::memcpy(&w, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    w = low | std::uint64_t{high} << 32;
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    w = (w & ~std::uint64_t{0xFFFFFF}) | byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
  }
  return stops(w) == 0;
}

// Marks of the bytes that are not printable ASCII (0x20 to 0x7e), and with `json` of quotes and
// backslashes.
constexpr std::uint64_t not_printable(std::uint64_t w) {
  return (w | ((w - ONES * 0x20) & ~w) | (w + ONES)) & HIGH;
}
constexpr std::uint64_t not_plain_json(std::uint64_t w) {
  return not_printable(w) | zero_bytes(w ^ (ONES * '"')) | zero_bytes(w ^ (ONES * '\\'));
}
}  // namespace runs

// The length of the ASCII run at the start of `s`.
inline std::size_t ascii_run(std::string_view s) {
  return runs::run(
      s, [](std::uint64_t w) { return w & runs::HIGH; }, [](unsigned char c) { return c >= 0x80; });
}

// The length of the run of printable ASCII (0x20 to 0x7e) at the start of `s`; with `json`, a
// quote or a backslash also ends it.
inline std::size_t printable_run(std::string_view s, bool json) {
  if (json) {
    return runs::run(s, runs::not_plain_json, [](unsigned char c) {
      return c < 0x20 || c >= 0x7f || c == '"' || c == '\\';
    });
  }
  return runs::run(s, runs::not_printable, [](unsigned char c) { return c < 0x20 || c >= 0x7f; });
}

// Whether `s` is all printable ASCII; with `json`, without quotes or backslashes.
[[gnu::always_inline]] inline bool all_printable(std::string_view s, bool json) {
  return json ? runs::none_marked(s, runs::not_plain_json)
              : runs::none_marked(s, runs::not_printable);
}

// ASCII case mapping: option values and platform enums are ASCII.
std::string upper(std::string s);
std::string lower(std::string s);
// Drops leading and trailing white space.
std::string trim(const std::string& s);
// Control characters as visible escapes (\n, \t, \r, \xNN, \uNNNN), so that text from the platform
// cannot move the cursor, recolour the terminal or reorder what is shown: C0 controls and DEL, the
// C1 controls U+0080-U+009F, the bidirectional marks, overrides and isolates (U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069), the line and paragraph separators (U+2028, U+2029), and
// bytes that are not UTF-8. With keep_newlines, "\n" stays a line break.
std::string escape_controls(const std::string& s, bool keep_newlines);
// The same, appended to `out`.
void append_escaped_controls(std::string& out, std::string_view s, bool keep_newlines);
// Dumped JSON with DEL and the code points above ASCII that escape_controls shows as \uNNNN
// written as \u escapes: the same JSON value, safe on a terminal. `json` must be the output of a
// JSON dump.
std::string escape_json_controls(const std::string& json);
// The same, appended to `out`.
void append_escaped_json_controls(std::string& out, std::string_view json);
// Appends `s` as a JSON string exactly as a dump writes it (ensure_ascii off), passed through
// escape_json_controls. Returns false, with `out` partly written, when `s` is not UTF-8.
bool append_json_string(OutText& out, std::string_view s);
// The same for a string that is not all printable ASCII without quotes and backslashes.
bool append_escaped_json_string(OutText& out, std::string_view s);

inline bool append_json_string(OutText& out, std::string_view s) {
  if (!all_printable(s, true)) return append_escaped_json_string(out, s);
  // Nearly every string: as it stands, between quotes.
  char* const to = out.reserve(s.size() + 2);
  to[0] = '"';
  copy_bytes(to + 1, s.data(), s.size());
  to[s.size() + 1] = '"';
  out.commit(to + s.size() + 2);
  return true;
}
// Terminal columns that `s` takes, per grapheme cluster: East Asian wide and fullwidth 2,
// combining and zero-width 0, an emoji sequence or a flag 2; an ASCII byte and a byte that is not
// UTF-8 take 1. Tables and help measure with this one function.
std::size_t display_width(std::string_view s);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s);
// Splits at every `sep`, keeping empty pieces: "a,,b" -> {"a", "", "b"}; "" -> {""}.
std::vector<std::string> split(const std::string& s, char sep);
// The pieces with `sep` between them: {"a", "b"} -> "a,b"; {} -> "".
std::string join(const std::vector<std::string>& pieces, const std::string& sep);

}  // namespace orvo
