#pragma once
// The quick check of a listing page that readers keeping pages as text build on: one pass over
// the text that checks it, finds its elements and hands them to the reader as it goes.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinnet_business/json.hpp"
#include "kinnet_business/page_text.hpp"

namespace kinnet_business {

namespace scan_detail {

// Checks a page the way parse_json's quick reader reads it, without building anything. It gives
// up (returns false) wherever that reader would, and on anything else unusual; the tree reader
// then decides, so what a reader takes is exactly what parse_json takes.
template <class Visitor>
class PageScanner {
 public:
  PageScanner(std::string_view text, std::size_t at_most, Visitor& visitor)
      : p_(text.data()), end_(text.data() + text.size()), at_most_(at_most), visitor_(visitor) {}

  bool scan(std::optional<std::string>& next) {
    skip_space();
    if (p_ == end_ || *p_ != '{') return false;
    ++p_;
    skip_space();
    bool data = false;
    // A repeated key takes the later value, as in the tree.
    for (;;) {
      std::string_view key;
      if (!plain_key(key)) return false;
      if (key == "data") {
        data = p_ != end_ && *p_ == '[';
        if (data) visitor_.data();
        if (!(data ? elements() : value(1))) return false;
      } else if (key == "paging") {
        next.reset();
        if (!(p_ != end_ && *p_ == '{' ? paging(next) : value(1))) return false;
      } else if (!value(1)) {
        return false;
      }
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
    ++p_;
    skip_space();
    // Without a "data" list, the tree reader words the failure.
    return p_ == end_ && data;
  }

 private:
  struct Key {
    const char* at;
    std::size_t length;
    unsigned bucket;
  };

  const char* p_;
  const char* const end_;
  const std::size_t at_most_;
  Visitor& visitor_;
  // Whether the element being read can be kept as its text (see PageText).
  bool plain_ = true;
  // The keys of the objects open in the element being read, innermost last.
  std::vector<Key> keys_ = std::vector<Key>(64);
  std::size_t key_count_ = 0;

  [[gnu::always_inline]] void skip_space() {
    // Compact text has none: one comparison tells.
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  // A member's key without escapes, and the colon after it.
  bool plain_key(std::string_view& key) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = p_ + 1;
    bool escaped = false;
    if (!string(escaped) || escaped) return false;
    key = std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    return true;
  }

  bool elements() {
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (std::size_t taken = 0;; ++taken) {
      const char* start = p_;
      plain_ = true;
      if (taken < at_most_) {
        if (!(p_ != end_ && *p_ == '{' ? element_object() : value(2))) return false;
        if (!visitor_.element(start, p_, plain_)) return false;
      } else if (!value(2)) {
        return false;
      }
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool paging(std::optional<std::string>& next) {
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      std::string_view key;
      if (!plain_key(key)) return false;
      if (key == "next") {
        next.reset();
        if (p_ != end_ && *p_ == '"') {
          const char* start = p_ + 1;
          bool escaped = false;
          if (!string(escaped)) return false;
          const std::string_view raw(start, static_cast<std::size_t>(p_ - 1 - start));
          if (!raw.empty()) {
            next.emplace();
            append_unescaped(*next, raw);
          }
        } else if (!value(2)) {
          return false;
        }
      } else if (!value(2)) {
        return false;
      }
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  // `depth` counts the containers around the value.
  bool value(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object<false>(depth);
      case '[':
        return array(depth);
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true", 4);
      case 'f':
        return literal("false", 5);
      case 'n':
        return literal("null", 4);
      default:
        return number();
    }
  }

  bool element_object() { return object<true>(2); }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Keys are told apart by a small hash first: a listing's records hold a dozen distinct keys,
  // so a real comparison is rare.
  static unsigned bucket_of(const char* key, std::size_t length) {
    if (length == 0) return 0;
    const auto first = static_cast<unsigned char>(key[0]);
    const auto last = static_cast<unsigned char>(key[length - 1]);
    return (first * 7u + last * 31u + static_cast<unsigned>(length)) & 63u;
  }

  // An element's own members go to the visitor.
  template <bool kElement>
  bool object(int depth) {
    if (depth >= MAX_JSON_DEPTH) return false;
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    const std::size_t base = key_count_;
    std::uint64_t seen = 0;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* key = p_ + 1;
      bool escaped = false;
      if (!string(escaped)) return false;
      const auto length = static_cast<std::size_t>(p_ - 1 - key);
      if (escaped) {
        plain_ = false;
      } else if (plain_) {
        const unsigned bucket = bucket_of(key, length);
        const std::uint64_t bit = std::uint64_t{1} << bucket;
        if ((seen & bit) != 0) {
          for (std::size_t k = base; k < key_count_; ++k) {
            if (keys_[k].bucket == bucket && keys_[k].length == length &&
                std::memcmp(keys_[k].at, key, length) == 0)
              plain_ = false;
          }
        }
        seen |= bit;
        if (key_count_ == keys_.size()) keys_.resize(keys_.size() * 2);
        keys_[key_count_++] = {key, length, bucket};
      }
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      const char* value_start = p_;
      if constexpr (kElement) {
        // A string of printable ASCII, the usual value, is told as such.
        bool simple = false;
        if (p_ != end_ && *p_ == '"') {
          p_ = plain_run_end(p_ + 1, end_);
          simple = p_ != end_ && *p_ == '"';
          if (simple) {
            ++p_;
          } else {
            bool escaped_value = false;
            if (!rest_of_string(escaped_value)) return false;
          }
        } else if (!value(depth + 1)) {
          return false;
        }
        visitor_.member(std::string_view(key, length), value_start, p_, simple);
      } else if (p_ != end_ && *p_ == '"') {
        bool escaped_value = false;
        if (!string(escaped_value)) return false;
      } else if (!value(depth + 1)) {
        return false;
      }
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        key_count_ = base;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool array(int depth) {
    if (depth >= MAX_JSON_DEPTH) return false;
    ++p_;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool code_unit(unsigned& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  // p_ at the opening quote; leaves it after the closing one. `escaped`: the string holds an
  // escape.
  [[gnu::always_inline]] bool string(bool& escaped) {
    ++p_;
    // The usual string: printable ASCII, closed within the next 16 bytes or so.
    p_ = plain_run_end(p_, end_);
    if (p_ != end_ && *p_ == '"') {
      ++p_;
      return true;
    }
    return rest_of_string(escaped);
  }

  // The string from p_ on, past its first stop.
  bool rest_of_string(bool& escaped) {
    for (;;) {
      p_ = plain_run_end(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == 0x7f) {
        ++p_;
        continue;
      }
      if (c >= 0x80) {
        const std::size_t n = utf8_length(p_, end_);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      if (c < 0x20) return false;
      escaped = true;
      if (++p_ == end_) return false;
      switch (*p_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u': {
          unsigned cp = 0;
          if (!code_unit(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
          }
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (integral) {
      // Up to 18 digits always fit; longer ones are checked as the quick reader reads them.
      if (p_ - start - negative <= 18) return true;
      if (negative) {
        std::int64_t v = 0;
        return std::from_chars(start, p_, v).ec == std::errc();
      }
      std::uint64_t v = 0;
      return std::from_chars(start, p_, v).ec == std::errc();
    }
    double d = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, d);
    return ec == std::errc() && ptr == p_;
  }
};

}  // namespace scan_detail

// Reads a listing page's body as parse_json's quick reader would, without building anything, and
// tells `visitor` about the first `at_most` elements of its "data" list as it goes:
//   visitor.data()                    a "data" list starts (a repeated key takes the later list:
//                                     what came before is dropped)
//   visitor.member(key, begin, end, simple)
//                                     a member of such an element that is an object: its key as
//                                     written, the text of its value; `simple` when that is a
//                                     string of printable ASCII without escapes
//   visitor.element(begin, end, plain) -> bool
//                                     the element's text; `plain` when it can be kept as text
//                                     (see PageText). False gives up.
// Sets `next` to the page's next address. Returns false where the quick scan gives up: what the
// visitor was told is then void, and the page is for the tree reader to read.
template <class Visitor>
bool scan_page(std::string_view text, std::size_t at_most, Visitor& visitor,
               std::optional<std::string>& next) {
  if (text.size() >= PageText::kTree) return false;
  next.reset();
  return scan_detail::PageScanner<Visitor>(text, at_most, visitor).scan(next);
}

}  // namespace kinnet_business
