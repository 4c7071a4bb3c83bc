#include "orvo/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "kinnet_business/json.hpp"

namespace orvo {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string trim(const std::string& s) {
  const char* const blanks = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

namespace {

// The code point of the valid UTF-8 sequence at `i` by the JSON reader's one rule, and its length;
// a length of 0 when none starts there. Out of line: utf8_at tells the common sequences itself.
[[gnu::noinline]] std::pair<std::uint32_t, std::size_t> utf8_by_rule(std::string_view s,
                                                                     std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t len = kinnet_business::utf8_length(s.data() + i, s.data() + s.size());
  if (len == 0) return {0, 0};
  std::uint32_t cp = c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

// The same, the bulk of text beyond ASCII told at once: a lead byte of two or three bytes that
// admits every continuation byte (not E0 or ED, whose second byte is narrower), followed by
// continuation bytes, is valid as it stands. Anything else goes by the rule.
[[gnu::always_inline]] inline std::pair<std::uint32_t, std::size_t> utf8_at(std::string_view s,
                                                                            std::size_t i) {
  const auto byte = [&s, i](std::size_t k) -> std::uint32_t {
    return static_cast<unsigned char>(s[i + k]);
  };
  const auto continues = [](std::uint32_t b) { return (b & 0xC0) == 0x80; };
  const std::size_t left = s.size() - i;
  const std::uint32_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && left >= 3) {
    const std::uint32_t b1 = byte(1), b2 = byte(2);
    if (continues(b1) && continues(b2))
      return {(b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F), 3};
  } else if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2) {
    const std::uint32_t b1 = byte(1);
    if (continues(b1)) return {(b0 & 0x1F) << 6 | (b1 & 0x3F), 2};
  }
  return utf8_by_rule(s, i);
}

// Code points above ASCII that a terminal acts on instead of showing: C1 controls, marks that
// reorder text without being seen, and separators that break a line.
bool acts_on_terminal(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The rest of `s` from `i`.
std::string_view from(std::string_view s, std::size_t i) {
  return std::string_view(s.data() + i, s.size() - i);
}

// Where the run from `i`, a byte that ends a printable run, stops showing as it stands: UTF-8
// that a terminal shows as text, and printable ASCII after it (with `json`, no quote or
// backslash).
template <bool json>
[[gnu::always_inline]] inline std::size_t shown_end(std::string_view s, std::size_t i) {
  while (i != s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
    const auto [cp, len] = utf8_at(s, i);
    if (len == 0 || acts_on_terminal(cp)) break;
    i += len;
    i += printable_run(from(s, i), json);
  }
  return i;
}

// The length of the run at the start of `s` that shows as it stands: printable ASCII (with `json`,
// no quote or backslash) and UTF-8 that a terminal shows as text, the bulk of any text.
template <bool json>
std::size_t shown_run(std::string_view s) {
  return shown_end<json>(s, printable_run(s, json));
}

const char* const HEX = "0123456789abcdef";

template <class Out>
void append_u_escape(Out& out, std::uint32_t cp) {
  const char escape[6] = {
      '\\', 'u', HEX[(cp >> 12) & 0xF], HEX[(cp >> 8) & 0xF], HEX[(cp >> 4) & 0xF], HEX[cp & 0xF]};
  out.append(escape, 6);
}

}  // namespace

namespace {

// Counts what escaping would append, for a size without the text.
struct ByteCount {
  std::size_t bytes = 0;
  void append(const char*, std::size_t n) { bytes += n; }
  ByteCount& operator+=(const char* text) {
    bytes += std::strlen(text);
    return *this;
  }
  ByteCount& operator+=(char) {
    ++bytes;
    return *this;
  }
};

template <class Out>
void escape_controls_into(Out& out, std::string_view s, bool keep_newlines) {
  for (std::size_t i = 0; i < s.size();) {
    // What shows as it stands is copied a run at a time.
    const std::size_t plain = i + shown_run<false>(from(s, i));
    if (plain != i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      if (i == s.size()) break;
    }
    const auto [cp, len] = utf8_at(s, i);
    const auto c = static_cast<unsigned char>(s[i]);
    if (len == 0) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += keep_newlines ? "\n" : "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7f) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    } else if (acts_on_terminal(cp)) {
      append_u_escape(out, cp);
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
}

}  // namespace

void append_escaped_controls(std::string& out, std::string_view s, bool keep_newlines) {
  escape_controls_into(out, s, keep_newlines);
}

std::size_t escaped_size(std::string_view s, bool keep_newlines) {
  ByteCount count;
  escape_controls_into(count, s, keep_newlines);
  return count.bytes;
}

std::string escape_controls(const std::string& s, bool keep_newlines) {
  std::string out;
  out.reserve(s.size());
  append_escaped_controls(out, s, keep_newlines);
  return out;
}

std::string escape_json_controls(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  append_escaped_json_controls(out, json);
  return out;
}

void append_escaped_json_controls(std::string& out, std::string_view json) {
  for (std::size_t i = 0; i < json.size();) {
    std::size_t plain = i;
    while (plain < json.size() && static_cast<unsigned char>(json[plain]) < 0x7f) ++plain;
    if (plain != i) {
      out.append(json, i, plain - i);
      i = plain;
      if (i == json.size()) break;
    }
    const auto [cp, len] = utf8_at(json, i);
    if (len == 0) {
      out += json[i++];  // a dump's replacement of bad bytes never gets here
      continue;
    }
    // Outside strings a dump holds only ASCII, so these can only sit inside a string.
    if (cp == 0x7f || acts_on_terminal(cp))
      append_u_escape(out, cp);
    else
      out.append(json, i, len);
    i += len;
  }
}

bool append_escaped_json_string(OutText& out, std::string_view s, std::size_t plain) {
  // Nearly every string that is not all ASCII shows as it stands (a dash, a letter with an
  // accent): it is copied whole, as an ASCII string is.
  const std::size_t shown = shown_end<true>(s, plain);
  if (shown == s.size()) {
    append_quoted(out, s);
    return true;
  }
  const std::size_t size_before = out.size();
  out.push_back('"');
  out.append(s.data(), shown);
  for (std::size_t i = shown; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const auto [cp, len] = utf8_at(s, i);
      if (len == 0) {
        out.truncate(size_before);
        return false;
      }
      append_u_escape(out, cp);
      i += len;
    } else {
      switch (c) {
        case '"':
          out.append("\\\"", 2);
          break;
        case '\\':
          out.append("\\\\", 2);
          break;
        case '\b':
          out.append("\\b", 2);
          break;
        case '\t':
          out.append("\\t", 2);
          break;
        case '\n':
          out.append("\\n", 2);
          break;
        case '\f':
          out.append("\\f", 2);
          break;
        case '\r':
          out.append("\\r", 2);
          break;
        default:  // the other C0 controls and DEL
          append_u_escape(out, c);
      }
      ++i;
    }
    const std::size_t run = shown_run<true>(from(s, i));
    out.append(s.data() + i, run);
    i += run;
  }
  out.push_back('"');
  return true;
}

namespace {

// The columns of one code point as glibc's wcwidth gives them, which terminals follow.
int columns_of(std::int32_t cp) {
  if (cp < 0x80) return 1;
  const utf8proc_property_t* p = utf8proc_get_property(cp);
  // A spacing mark (a Devanagari vowel sign) and a halfwidth voiced mark join the cluster before
  // them yet take a column of their own (two for the wide ones, the Hangul tone marks); Hangul
  // vowel and final jamo join the two columns of the syllable's first.
  if (p->category == UTF8PROC_CATEGORY_MC || cp == 0xFF9E || cp == 0xFF9F)
    return std::max(utf8proc_charwidth(cp), 1);
  if (p->boundclass == UTF8PROC_BOUNDCLASS_V || p->boundclass == UTF8PROC_BOUNDCLASS_T) return 0;
  // A prepended concatenation mark (the Arabic number sign) is a format character that glibc
  // shows in a column of its own before the digits it joins.
  if (p->category == UTF8PROC_CATEGORY_CF && p->boundclass == UTF8PROC_BOUNDCLASS_PREPEND) return 1;
  // Wide in glibc's tables, narrow in utf8proc's: the circled numbers on black squares and the
  // Yijing hexagrams.
  if ((cp >= 0x3248 && cp <= 0x324F) || (cp >= 0x4DC0 && cp <= 0x4DFF)) return 2;
  return std::max(utf8proc_charwidth(cp), 0);
}

// One grapheme cluster as it is read: what decides its width.
struct Cluster {
  bool open = false;
  int sum = 0;                // the columns of its code points
  int widest = 0;             // the widest of them
  bool pictographic = false;  // it starts with an emoji
  bool keycap_base = false;   // it starts with 0-9, # or *
  bool presentation = false;  // U+FE0F asks for the emoji form
  int regional = 0;

  std::size_t close() {
    if (!open) return 0;
    // A flag, or an emoji (a keycap too) in its emoji form, takes two columns; any other emoji
    // sequence (ZWJ, skin tone) is one picture as wide as its widest part.
    int w = sum;
    if (regional >= 2 || (presentation && (pictographic || keycap_base))) {
      w = std::max(widest, 2);
    } else if (pictographic) {
      w = widest;
    }
    *this = Cluster{};
    return static_cast<std::size_t>(w);
  }

  void start(std::int32_t cp) {
    open = true;
    pictographic =
        utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
    keycap_base = (cp >= '0' && cp <= '9') || cp == '#' || cp == '*';
    add(cp);
  }

  void add(std::int32_t cp) {
    const int columns = columns_of(cp);
    sum += columns;
    widest = std::max(widest, columns);
    if (cp == 0xFE0F) presentation = true;
    if (utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR) ++regional;
  }
};

std::size_t clusters_width(std::string_view s) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  std::size_t columns = 0;
  Cluster cluster;
  std::int32_t prev = -1;
  std::int32_t state = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::int32_t cp = -1;
    const auto len = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A byte that is not UTF-8, and an ASCII control, is a column of its own, as it is in
    // all-ASCII text.
    if (len <= 0 || cp < 0x20 || cp == 0x7f) {
      columns += cluster.close() + 1;
      prev = -1;
      state = 0;
      i += len <= 0 ? 1 : static_cast<std::size_t>(len);
      continue;
    }
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) {
      columns += cluster.close();
      cluster.start(cp);
    } else {
      cluster.add(cp);
    }
    prev = cp;
    i += static_cast<std::size_t>(len);
  }
  return columns + cluster.close();
}

}  // namespace

namespace {

// The width of a short stretch, from the last few measured: the cells of a column repeat the same
// characters row after row (a dash in every name), and measuring clusters is slow.
std::size_t cached_width(std::string_view s) {
  constexpr std::size_t KEPT = 8;
  constexpr std::size_t LONGEST = 16;
  struct Kept {
    std::array<char, LONGEST> text;
    std::size_t length = 0;  // 0: none kept here (a stretch is never empty)
    std::size_t width = 0;
  };
  thread_local std::array<Kept, KEPT> kept{};
  thread_local std::size_t next = 0;
  if (s.size() > LONGEST) return clusters_width(s);
  for (const Kept& k : kept) {
    if (k.length == s.size() && std::memcmp(k.text.data(), s.data(), s.size()) == 0) return k.width;
  }
  Kept& k = kept[next++ % KEPT];
  std::memcpy(k.text.data(), s.data(), s.size());
  k.length = s.size();
  k.width = clusters_width(s);
  return k.width;
}

}  // namespace

std::size_t display_width(std::string_view s) {
  // Tables measure every cell: ASCII, nearly all of them, is one column a byte. Two ASCII bytes in
  // a row always have a cluster break between them, so only the stretches around other characters
  // are measured per cluster, each from the byte before it (the base of e + U+0301).
  const auto ascii = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]) < 0x80; };
  std::size_t columns = 0;
  std::size_t i = 0;
  for (;;) {
    const std::size_t j = i + ascii_run(s.substr(i));
    if (j == s.size()) return columns + (j - i);
    const std::size_t from = j > i ? j - 1 : j;
    std::size_t k = j + 1;
    while (k < s.size() && !(ascii(k - 1) && ascii(k))) ++k;
    columns += (from - i) + cached_width(s.substr(from, k - from));
    i = k;
  }
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = utf8_at(s, i).second;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& pieces, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i > 0 ? sep : "") + pieces[i];
  return out;
}

}  // namespace orvo
