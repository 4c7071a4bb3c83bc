#include "kinnet_business/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kinnet_business {

namespace {

// ---- members of an object, in linear time ----

// Objects up to this size are searched for a repeated key; larger ones get an index, so an object
// with a hundred thousand keys reads in linear time.
constexpr std::size_t kSearchedMembers = 16;

// Where the members of one object being read go. A repeated key keeps its first place and takes
// the later value, as the reader always did.
class Members {
 public:
  explicit Members(Json& object, std::size_t expected = 0)
      : members_(object.get_ref<Json::object_t&>()) {
    members_.reserve(expected);
  }

  // The slot for `key`'s value.
  Json& slot(std::string&& key) {
    // The ordered map's own insert searches every member again: its vector is used directly.
    Container& members = members_;
    if (!index_) {
      for (auto& m : members) {
        if (m.first == key) return m.second;
      }
      if (members.size() >= kSearchedMembers) {
        index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < members.size(); ++i) index_->emplace(members[i].first, i);
      }
    } else if (auto found = index_->find(key); found != index_->end()) {
      return members[found->second].second;
    }
    if (index_) index_->emplace(key, members.size());
    if (members.size() == members.capacity()) grow(members);
    members.emplace_back(std::move(key), nullptr);
    return members.back().second;
  }

 private:
  using Container = Json::object_t::Container;

  // The vector's own growth copies every member, values and all, since a member's key is const
  // and cannot be moved: a page's whole "data" list would be copied when "paging" follows it.
  // Here the keys are copied and the values moved.
  static void grow(Container& members) {
    Container grown;
    grown.reserve(std::max<std::size_t>(4, members.capacity() * 2));
    for (auto& m : members) grown.emplace_back(m.first, std::move(m.second));
    members.swap(grown);
  }
  Container& members_;
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

// ---- the quick reader ----

// Bytes that end a run of plain text in a string: the quote, the backslash, controls, non-ASCII.
constexpr auto kStringStop = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 256; ++c) stop[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
  return stop;
}();

// Reads well-formed JSON without the general reader's per-character machinery. It gives up
// (returns false) on anything unusual, where the general reader then decides and words the error:
// syntax errors, nesting too deep, numbers that do not fit, ill-formed UTF-8.
class QuickReader {
 public:
  explicit QuickReader(const std::string& text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(Json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;
  // Members of the last object read at each shallow depth: the records of a listing all have
  // the same fields, so each record's members are allocated once instead of grown step by step.
  static constexpr int kSizedDepths = 8;
  static constexpr std::size_t kMaxExpected = 64;
  std::size_t last_size_[kSizedDepths] = {};

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::char_traits<char>::compare(p_, word, n))
      return false;
    p_ += n;
    return true;
  }

  // `depth` counts the containers around the value.
  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true", 4);
      case 'f':
        out = false;
        return literal("false", 5);
      case 'n':
        out = nullptr;
        return literal("null", 4);
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth >= MAX_JSON_DEPTH) return false;
    ++p_;
    out = Json::object();
    std::size_t* last = depth < kSizedDepths ? &last_size_[depth] : nullptr;
    Members members(out, last != nullptr ? std::min(*last, kMaxExpected) : 0);
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::string key;
    auto& read = out.get_ref<Json::object_t&>();
    for (;;) {
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      if (!value(members.slot(std::move(key)), depth + 1)) return false;
      key.clear();
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        if (last != nullptr) *last = read.size();
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool array(Json& out, int depth) {
    if (depth >= MAX_JSON_DEPTH) return false;
    ++p_;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      elements.emplace_back();
      if (!value(elements.back(), depth + 1)) return false;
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

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string(std::string& out) {
    ++p_;  // the opening quote
    for (;;) {
      // Text up to the next escape or the closing quote, UTF-8 included, is taken in one piece.
      const char* run = p_;
      for (;;) {
        while (p_ != end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
        if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x80) break;
        const std::size_t n = utf8_length(p_, end_);
        if (n == 0) return false;
        p_ += n;
      }
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      // An escape.
      if (++p_ == end_) return false;
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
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
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Integers become signed (negative) or unsigned (otherwise) numbers; one that fits neither is
  // left to the general reader, which refuses it.
  bool number(Json& out) {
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
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          out = v;
          return true;
        }
      }
      return false;
    }
    double d = 0;
    // Out of range either way (overflow, or an underflow the general reader takes as 0): left
    // to the general reader.
    const auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec != std::errc() || ptr != p_) return false;
    out = d;
    return true;
  }
};

// ---- quoted pieces of the text ----

// Longest piece of the text quoted in a message, in bytes before escaping.
constexpr std::size_t kExcerptBytes = 40;

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Controls, and the code points a terminal acts on instead of showing (C1 controls, direction
// marks and overrides, line and paragraph separators).
bool control(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : utf8_length(s.data() + i, s.data() + s.size());
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (len == 0 || cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    if (control(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

namespace {

// A short, escaped piece of `s`: its start, or its end when the end is what matters (where the
// reader stopped). Cuts fall between characters, and outside the reader's "<U+0000>" marks.
std::string excerpt(std::string_view s, bool keep_end) {
  if (s.size() <= kExcerptBytes) return escaped(s);
  constexpr std::size_t kMark = 8;  // "<U+0000>"
  if (keep_end) {
    std::size_t from = s.size() - kExcerptBytes;
    for (int k = 0; k < 3 && from < s.size() && continuation(s[from]); ++k) ++from;
    const std::size_t mark = s.rfind("<U+", from);
    if (mark != std::string_view::npos && mark < from && from - mark < kMark &&
        mark + kMark <= s.size())
      from = mark + kMark;
    return "..." + escaped(s.substr(from));
  }
  std::size_t to = kExcerptBytes;
  for (int k = 0; k < 3 && to > 0 && continuation(s[to]); ++k) --to;
  const std::size_t mark = s.rfind("<U+", to);
  if (mark != std::string_view::npos && to - mark < kMark) to = mark;
  return escaped(s.substr(0, to)) + "...";
}

// ---- the general reader ----

// Builds the value from the general reader's events, refusing nesting deeper than
// MAX_JSON_DEPTH. Once too deep it keeps reading without building, so that a syntax error further
// on is still the one reported. Refuses integers beyond 64 bits, which the general reader would
// turn into doubles.
class Builder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string& written) {
    if (written.find_first_of(".eE") == std::string::npos) {
      number_ = excerpt(written, false);
      error_ = "integer out of 64-bit range parsing '" + number_ + "'";
      fault_ = JsonFault::number_out_of_range;
      return false;
    }
    return put(v);
  }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (!too_deep_) key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_read,
                   const nlohmann::detail::exception& e) {
    error_ = e.what();
    position_ = position;
    last_read_ = last_read;
    overflow_ = e.id == 406;
    if (overflow_) {
      fault_ = JsonFault::number_out_of_range;
      number_ = excerpt(last_read, false);
    }
    return false;
  }

  Json result;
  bool too_deep_ = false;
  bool complete_ = false;  // the whole value has been read
  std::optional<std::string> error_;
  JsonFault fault_ = JsonFault::none;
  std::string number_;        // the number refused, as quoted
  std::size_t position_ = 0;  // bytes read, the end of input counting as one, at a syntax error
  std::string last_read_;     // the token the reader stopped in, as it quotes it
  bool overflow_ = false;     // the reader's own refusal of a number beyond a double

 private:
  struct Open {
    Json* value;
    std::unique_ptr<Members> members;  // objects only
  };
  std::vector<Open> stack_;
  std::string key_;
  int skipped_ = 0;  // containers open below the depth bound

  Json* target() {
    if (stack_.empty()) return &result;
    Open& top = stack_.back();
    if (top.members) return &top.members->slot(std::move(key_));
    auto& elements = top.value->get_ref<Json::array_t&>();
    elements.emplace_back();
    return &elements.back();
  }

  bool put(Json&& v) {
    if (!too_deep_) *target() = std::move(v);
    complete_ = stack_.empty();
    return true;
  }

  bool open(Json&& container) {
    if (!too_deep_ && stack_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) too_deep_ = true;
    if (too_deep_) {
      ++skipped_;
      return true;
    }
    Json* place = target();
    *place = std::move(container);
    stack_.push_back({place, place->is_object() ? std::make_unique<Members>(*place) : nullptr});
    return true;
  }

  bool close() {
    if (skipped_ > 0) {
      --skipped_;
    } else if (!stack_.empty()) {
      stack_.pop_back();
      complete_ = stack_.empty();
    }
    return true;
  }
};

// The reader's description without its "[json.exception.parse_error.N] " prefix, on one line,
// with the piece of text it quotes (`quoted`, "last read" or the number) cut short and escaped.
std::string description_of(std::string text, const std::string& quoted) {
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  for (const std::string marker : {"; last read: '", "number overflow parsing '"}) {
    const auto at = text.find(marker);
    if (at == std::string::npos) continue;
    const auto from = at + marker.size();
    if (text.compare(from, quoted.size(), quoted) == 0 && text.size() > from + quoted.size() &&
        text[from + quoted.size()] == '\'') {
      text.replace(from, quoted.size(), excerpt(quoted, marker.front() == ';'));
      break;
    }
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// Where byte `at` of `text` is, as the reader words positions.
std::string place_of(const std::string& text, std::size_t at) {
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const auto line_start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
  return "parse error at line " + std::to_string(line + 1) + ", column " + std::to_string(column);
}

constexpr const char* kEndOfInput = "unexpected end of input";
constexpr const char* kNul = "unexpected control character U+0000 (NUL)";

}  // namespace

std::optional<Json> parse_json(const std::string& text, JsonError& error) {
  {
    Json value;
    if (QuickReader(text).read(value)) return value;
  }
  Builder builder;
  try {
    Json::sax_parse(text, &builder);
  } catch (const Json::exception& e) {
    builder.error_ = e.what();
  }
  error = JsonError{};
  if (builder.fault_ == JsonFault::number_out_of_range) {
    // Integers beyond 64 bits, and numbers beyond a double ("1e400").
    error.fault = JsonFault::number_out_of_range;
    error.number = builder.number_;
    error.message =
        builder.overflow_ ? description_of(*builder.error_, builder.last_read_) : *builder.error_;
  } else if (builder.error_) {
    error.message = description_of(*builder.error_, builder.last_read_);
    if (builder.complete_) {
      error.fault = JsonFault::more_after_value;
    } else if (builder.position_ > text.size()) {
      error.fault = JsonFault::ends_early;
    } else if (builder.position_ > 0 && text[builder.position_ - 1] == '\0' &&
               error.message.find(kEndOfInput) != std::string::npos) {
      // The reader takes a NUL byte for the end of the text: it is one byte too many.
      error.fault = JsonFault::syntax;
      error.message.replace(error.message.find(kEndOfInput), std::strlen(kEndOfInput), kNul);
    } else if (error.message.find("ill-formed UTF-8") != std::string::npos ||
               error.message.find("invalid string: surrogate U+") != std::string::npos) {
      error.fault = JsonFault::not_utf8;
    } else {
      error.fault = JsonFault::syntax;
    }
  } else if (const auto nul = text.find('\0'); nul != std::string::npos) {
    // Read in full up to a NUL byte, which the reader took for the end of the text.
    error.fault = JsonFault::more_after_value;
    error.message = place_of(text, nul) + ": syntax error while parsing value - " + kNul +
                    "; expected end of input";
  } else if (builder.too_deep_) {
    error.fault = JsonFault::too_deep;
    // Appended piece by piece: g++ -O3 misreads `"literal" + std::string` here as out of bounds.
    error.message.assign("nested deeper than ");
    error.message.append(std::to_string(MAX_JSON_DEPTH));
    error.message.append(" levels");
  } else {
    return std::move(builder.result);
  }
  return std::nullopt;
}

std::optional<Json> parse_json(const std::string& text, std::string& error) {
  JsonError e;
  std::optional<Json> value = parse_json(text, e);
  if (!value) error = std::move(e.message);
  return value;
}

std::string fault_reason(const JsonError& error) {
  switch (error.fault) {
    case JsonFault::not_utf8:
      return "it holds text that is not UTF-8";
    case JsonFault::number_out_of_range:
      return "it holds a number out of range (" + error.number + ")";
    case JsonFault::too_deep:
      return "it is nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
    case JsonFault::more_after_value:
      return "it holds more after the JSON value";
    case JsonFault::none:
    case JsonFault::ends_early:
    case JsonFault::syntax:
      break;
  }
  return "it is not complete JSON";
}

void merge_members(Json& target, Json&& source) {
  Members members(target);
  for (auto& [key, value] : source.get_ref<Json::object_t&>()) {
    members.slot(std::string(key)) = std::move(value);
  }
}

}  // namespace kinnet_business
