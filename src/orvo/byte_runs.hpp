#pragma once
// Runs of bytes that need no look of their own: the text of a long listing is nearly all such runs,
// so they are looked at eight bytes at a time, a byte loop then finding where a run ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvo {

namespace byte_runs_detail {

inline constexpr std::uint64_t ONES = 0x0101010101010101ULL;
inline constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// The eight bytes at `p` as one word.
inline std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether the word holds a byte equal to `c`.
inline bool has_byte(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (ONES * c);
  return ((x - ONES) & ~x & HIGHS) != 0;
}

}  // namespace byte_runs_detail

// The length of the ASCII run at the start of `s`.
inline std::size_t ascii_run(std::string_view s) {
  using namespace byte_runs_detail;
  std::size_t i = 0;
  for (; s.size() - i >= 8 && (word_at(s.data() + i) & HIGHS) == 0; i += 8) {
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The length of the run of printable ASCII (0x20 to 0x7e) at the start of `s`; with `json`, a
// quote or a backslash also ends it.
inline std::size_t printable_run(std::string_view s, bool json) {
  using namespace byte_runs_detail;
  const auto plain = [json](std::uint64_t w) {
    // A byte below 0x20 borrows, one from 0x7f carries or has its top bit: either sets a top bit.
    // A borrow or a carry marks only bytes past one that ends the run, which the byte loop finds.
    if (((w - ONES * 0x20) | (w + ONES) | w) & HIGHS) return false;
    return !json || !(has_byte(w, '"') || has_byte(w, '\\'));
  };
  std::size_t i = 0;
  for (; s.size() - i >= 8; i += 8) {
    if (!plain(word_at(s.data() + i))) break;
  }
  // The last bytes as the word that ends the text, when it is that long.
  if (s.size() - i < 8 && s.size() >= 8 && plain(word_at(s.data() + s.size() - 8))) return s.size();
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
