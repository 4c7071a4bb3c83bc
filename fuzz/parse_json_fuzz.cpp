// Any text through the one JSON reader: a value that prints and reads back the same, and that
// nlohmann's reader makes of it too; or a fault with a short one-line reason in that reader's
// words (simdjson decides, nlohmann's reader words the refusal: the two must agree).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kinnet_business/json.hpp"
#include "orvo/text.hpp"
#include "support.hpp"

using kinnet_business::Json;
using kinnet_business::JsonError;
using kinnet_business::JsonFault;
using orvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  JsonError error;
  std::optional<Json> value = kinnet_business::parse_json(text, error);
  if (!value) {
    check(error.fault != JsonFault::none, "a refused text has a fault");
    check(!error.message.empty(), "a refused text has a reason");
    // The reader's wording, and at most a short escaped piece of the text.
    check(error.message.size() < 400, "the reason is short", error.message);
    check(orvo::escape_controls(error.message, false) == error.message,
          "the reason is one line of UTF-8 without controls", error.message);
    check((error.fault == JsonFault::number_out_of_range) == !error.number.empty(),
          "a number out of range is named, and only then", error.message);
    check(error.number.size() <= 43, "the number is cut short", error.number);
    // The rule a lone surrogate escape breaks, in the reader's words and without the text.
    check((error.fault == JsonFault::lone_surrogate) == !error.surrogate_rule.empty(),
          "a lone surrogate escape is said with its rule, and only then", error.message);
    check(error.surrogate_rule.empty() || (error.surrogate_rule.rfind("surrogate U+", 0) == 0 &&
                                           error.surrogate_rule.find('\'') == std::string::npos),
          "the rule quotes none of the text", error.surrogate_rule);
    check(error.message.rfind("refused by the reader: ", 0) != 0,
          "a refusal is worded with where the text goes wrong", error.message);
    return 0;
  }
  // What simdjson takes, nlohmann's reader takes as the same value.
  const Json same = Json::parse(text, nullptr, false);
  check(!same.is_discarded() && same == *value, "nlohmann's reader reads the same value");
  // A NUL byte is never JSON: raw in a string it must be escaped, and anywhere else it is one byte
  // too many.
  check(text.find('\0') == std::string::npos, "a text with a NUL byte is refused");
  // Records are printed with dump() for --output json: it must not throw on anything read.
  const std::string printed = value->dump();
  std::string again_error;
  std::optional<Json> again = kinnet_business::parse_json(printed, again_error);
  check(again.has_value(), "a printed value reads back");
  check(*again == *value, "a printed value reads back unchanged");
  return 0;
}
