#pragma once
// Runs of bytes that need no look of their own, found eight at a time: the text of a long listing
// is nearly all such runs, and a byte at a time cost a third of printing it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvo {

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

}  // namespace orvo
