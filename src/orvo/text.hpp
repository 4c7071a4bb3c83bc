#pragma once
// Small text helpers shared by the framework glue and the command groups.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/byte_runs.hpp"
#include "orvo/out_text.hpp"

namespace orvo {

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
// The bytes that escaping `s` makes, without making them.
std::size_t escaped_size(std::string_view s, bool keep_newlines);
// Dumped JSON with DEL and the code points above ASCII that escape_controls shows as \uNNNN
// written as \u escapes: the same JSON value, safe on a terminal. `json` must be the output of a
// JSON dump.
std::string escape_json_controls(const std::string& json);
// The same, appended to `out`.
void append_escaped_json_controls(std::string& out, std::string_view json);
// Appends `s` between quotes as it stands.
[[gnu::always_inline]] inline void append_quoted(OutText& out, std::string_view s) {
  char* const to = out.reserve(s.size() + 2);
  to[0] = '"';
  OutText::copy(to + 1, s.data(), s.size());
  to[s.size() + 1] = '"';
  out.commit(to + s.size() + 2);
}
// The same as append_json_string, for a string whose first `plain` bytes are printable ASCII
// without quotes or backslashes and whose next byte is not.
bool append_escaped_json_string(OutText& out, std::string_view s, std::size_t plain);
// Appends `s` as a JSON string exactly as a dump writes it (ensure_ascii off), passed through
// escape_json_controls. Returns false, with `out` as it was, when `s` is not UTF-8.
[[gnu::always_inline]] inline bool append_json_string(OutText& out, std::string_view s) {
  const std::size_t plain = printable_run(s, true);
  if (plain != s.size()) return append_escaped_json_string(out, s, plain);
  // Nearly every string: as it stands, between quotes.
  append_quoted(out, s);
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
