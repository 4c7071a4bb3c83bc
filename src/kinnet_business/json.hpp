#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kinnet_business {
// Records keep the platform's field order, and request parameters the order callers build them in.
using Json = nlohmann::ordered_json;

// Deepest nesting accepted: real specs and answers use a handful of levels, while a value nested
// tens of thousands deep would exhaust the stack when it is copied or printed.
inline constexpr int MAX_JSON_DEPTH = 1000;

// What is wrong with a text parse_json refuses.
enum class JsonFault {
  none,
  ends_early,           // the text stops before its value is complete
  syntax,               // anything else that is not JSON
  not_utf8,             // a string with bytes that are not UTF-8, or a lone surrogate escape
  number_out_of_range,  // an integer beyond 64 bits, or a number beyond a double
  too_deep,             // nested deeper than MAX_JSON_DEPTH
  more_after_value,     // anything but white space after the value, a NUL byte included
};

struct JsonError {
  JsonFault fault = JsonFault::none;
  // One line: the reader's description without its exception tag, any quoted piece of the text
  // short and escaped.
  std::string message;
  // number_out_of_range: the number as written, short and escaped.
  std::string number;
};

// Parses standard JSON nested at most MAX_JSON_DEPTH levels. A number is never changed: integers
// are kept when they fit 64 bits (signed when negative) and refused beyond; numbers with a
// fraction or an exponent are doubles. On failure returns nothing and fills `error`.
std::optional<Json> parse_json(const std::string& text, JsonError& error);
// The same, with only the message.
std::optional<Json> parse_json(const std::string& text, std::string& error);

// The fault in plain words, to follow "could not read ...: ": "it is not complete JSON", "it is
// nested deeper than 1000 levels" and so on.
std::string fault_reason(const JsonError& error);

// Sets every member of the object `source` on the object `target`: a key `target` holds keeps its
// place and takes the new value, other keys are appended in order. Linear in the number of keys.
void merge_members(Json& target, Json&& source);

}  // namespace kinnet_business
