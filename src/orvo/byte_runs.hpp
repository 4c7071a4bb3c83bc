#pragma once
// Runs of bytes that need no look of their own: the text of a long listing is nearly all such runs.
#include <cstddef>
#include <string_view>

namespace orvo {

// The length of the ASCII run at the start of `s`.
inline std::size_t ascii_run(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The length of the run of printable ASCII (0x20 to 0x7e) at the start of `s`; with `json`, a
// quote or a backslash also ends it.
inline std::size_t printable_run(std::string_view s, bool json) {
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7f || (json && (c == '"' || c == '\\'))) break;
  }
  return i;
}

// Whether `s` is all printable ASCII; with `json`, without quotes or backslashes.
inline bool all_printable(std::string_view s, bool json) {
  return printable_run(s, json) == s.size();
}

}  // namespace orvo
