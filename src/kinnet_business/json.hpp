#pragma once
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kinnet_business {
// Records keep the platform's field order, and request parameters the order callers build them in.
using Json = nlohmann::ordered_json;

// Deepest nesting accepted: real specs and answers use a handful of levels, while a value nested
// tens of thousands deep would exhaust the stack when it is copied or printed.
inline constexpr std::size_t MAX_JSON_DEPTH = 1000;
// Most values one tree may hold, containers included, as written. A value costs a tree far more
// than its text ("[]" is 2 bytes written, about 50 held), so an answer within the byte cap could
// take gigabytes. Real answers and arguments hold thousands of values, a page of a thousand long
// records about a hundred thousand; reading a tree this large takes 80 MB for a list of empty
// lists, and about 200 MB in the costliest shape (an object of a million keys).
inline constexpr std::size_t MAX_JSON_VALUES = std::size_t{1} << 20;
// The bound in force: MAX_JSON_VALUES unless a test has set one that small inputs cross.
std::size_t json_value_bound();
void set_json_value_bound(std::size_t values);
// Bytes past the end of a text that the reader may read: a text whose string has this much room
// beyond it is read where it lies instead of being copied first.
inline constexpr std::size_t JSON_READ_PAST = 64;

// What is wrong with a text parse_json refuses.
enum class JsonFault {
  none,
  ends_early,           // the text stops before its value is complete
  syntax,               // anything else that is not JSON
  not_utf8,             // a string with bytes that are not UTF-8
  lone_surrogate,       // a \u escape of half a surrogate pair without its other half
  number_out_of_range,  // an integer beyond 64 bits, or a number beyond a double
  too_deep,             // nested deeper than MAX_JSON_DEPTH
  more_after_value,     // anything but white space after the value, a NUL byte included
  too_many_values,      // more than json_value_bound() values
};

struct JsonError {
  JsonFault fault = JsonFault::none;
  // One line: the reader's description without its exception tag, any quoted piece of the text
  // short and escaped.
  std::string message;
  // number_out_of_range: the number as written, short and escaped.
  std::string number;
  // lone_surrogate: the rule the escape breaks, in the reader's words ("surrogate U+D800..U+DBFF
  // must be followed by U+DC00..U+DFFF"), without any of the text.
  std::string surrogate_rule;
};

// Length of the well-formed UTF-8 sequence (RFC 3629) at `p`, which is before `end`, or 0. Both
// the reader and the listing page scan hold text to this one rule.
inline std::size_t utf8_length(const char* p, const char* end) {
  const auto byte = [p, end](std::ptrdiff_t i) -> unsigned {
    return i < end - p ? static_cast<unsigned char>(p[i]) : 0u;
  };
  const auto tail = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
  const unsigned b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return tail(byte(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned b1 = byte(1);
    const bool first_ok = b0 == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                          : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F)
                                       : tail(b1);
    return first_ok && tail(byte(2)) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned b1 = byte(1);
    const bool first_ok = b0 == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                          : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                       : tail(b1);
    return first_ok && tail(byte(2)) && tail(byte(3)) ? 4 : 0;
  }
  return 0;
}

// What a refusal may show of a piece of the text it quotes: the piece with any secret in it
// masked. It is given the whole piece, before the piece is cut short.
using QuotedPiece = std::function<std::string(std::string_view piece)>;

// Parses standard JSON nested at most MAX_JSON_DEPTH levels and holding at most
// json_value_bound() values. A number is never changed: integers are kept when they fit 64 bits
// (signed when negative) and refused beyond; numbers with a fraction or an exponent are doubles. On
// failure returns nothing and fills `error`, whose message and number quote pieces of the text as
// `quote` shows them (unset: as they are).
std::optional<Json> parse_json(const std::string& text, JsonError& error,
                               const QuotedPiece& quote = {});
// The same, with only the message.
std::optional<Json> parse_json(const std::string& text, std::string& error);

// The fault in plain words, to follow "could not read ...: ": "it is not complete JSON", "it is
// nested deeper than 1000 levels" and so on.
std::string fault_reason(const JsonError& error);

// Outside text quoted in a message (a piece of an answer, an address a server gave): controls, the
// code points a terminal acts on (C1 controls, direction marks and overrides, line and paragraph
// separators) and bytes that are not UTF-8 written as \xNN or \uNNNN, so they cannot act on a
// terminal.
std::string escaped(std::string_view s);

// Longest piece of outside text quoted in a message, in bytes before escaping.
inline constexpr std::size_t EXCERPT_BYTES = 40;

// A short, escaped piece of `s`: its start, or its end when the end is what matters (where the
// reader stopped), with "..." where it was cut. Cuts fall between characters, and outside the
// reader's "<U+0000>" marks.
std::string excerpt(std::string_view s, bool keep_end);

// The test of a value read from the platform: null, false, 0, "", [] and {} are empty, anything
// else is not.
bool truthy(const Json& value);

// Sets every member of the object `source` on the object `target`: a key `target` holds keeps its
// place and takes the new value, other keys are appended in order. Linear in the number of keys.
void merge_members(Json& target, Json&& source);

}  // namespace kinnet_business
