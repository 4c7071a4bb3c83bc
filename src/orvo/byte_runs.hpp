#pragma once
// Runs of bytes that need no look of their own: the text of a long listing is nearly all such runs,
// so they are looked at eight bytes at a time, the first byte that ends a run found in its word.
#include <bit>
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

// The top bit of each byte of the word at or past the first one that is not printable ASCII
// (0x20 to 0x7e), or with `json` is a quote or a backslash. A byte below 0x20 borrows, one from
// 0x7f carries or has its top bit: either sets a top bit. A borrow or a carry marks only bytes past
// one that ends the run, so the lowest mark is exactly the first byte that does.
inline std::uint64_t stops_in(std::uint64_t w, bool json) {
  std::uint64_t marks = (w - ONES * 0x20) | (w + ONES) | w;
  if (json) {
    const std::uint64_t quote = w ^ (ONES * '"');
    const std::uint64_t backslash = w ^ (ONES * '\\');
    marks |= ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash);
  }
  return marks & HIGHS;
}

// The place of the byte of the lowest mark.
inline std::size_t first_marked(std::uint64_t marks) {
  static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The fewer than eight bytes at `p` as the low bytes of a word whose other bytes are blanks: a
// string's bytes are read without a byte past them.
[[gnu::always_inline]] inline std::uint64_t short_word(const char* p, std::size_t n) {
  const auto byte = [p](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
  };
  std::uint64_t w = 0;
  if (n >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    w = low | static_cast<std::uint64_t>(high) << (8 * (n - 4));
  } else if (n != 0) {
    w = byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
  }
  return w | (ONES * 0x20) << (8 * n);
}

}  // namespace byte_runs_detail

// The length of the ASCII run at the start of `s`.
inline std::size_t ascii_run(std::string_view s) {
  using namespace byte_runs_detail;
  std::size_t i = 0;
  for (; s.size() - i >= 8; i += 8) {
    const std::uint64_t marks = word_at(s.data() + i) & HIGHS;
    if (marks != 0) return i + first_marked(marks);
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The length of the run of printable ASCII (0x20 to 0x7e) at the start of `s`; with `json`, a
// quote or a backslash also ends it.
[[gnu::always_inline]] inline std::size_t printable_run(std::string_view s, bool json) {
  using namespace byte_runs_detail;
  const std::size_t n = s.size();
  if (n < 8) {
    const std::uint64_t marks = stops_in(short_word(s.data(), n), json);
    return marks == 0 ? n : first_marked(marks);
  }
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const std::uint64_t marks = stops_in(word_at(s.data() + i), json);
    if (marks != 0) return i + first_marked(marks);
  }
  if (i == n) return n;
  // The last bytes as the word that ends the text: the bytes before them in it are plain.
  const std::uint64_t marks = stops_in(word_at(s.data() + n - 8), json);
  return marks == 0 ? n : n - 8 + first_marked(marks);
}

// Whether `s` is all printable ASCII; with `json`, without quotes or backslashes.
[[gnu::always_inline]] inline bool all_printable(std::string_view s, bool json) {
  return printable_run(s, json) == s.size();
}

}  // namespace orvo
