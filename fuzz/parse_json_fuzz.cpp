// Any text through the one JSON reader: a value that prints and reads back the same, or a one-line
// reason.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kinnet_business/json.hpp"
#include "support.hpp"

using kinnet_business::Json;
using orvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<Json> value = kinnet_business::parse_json(text, error);
  if (!value) {
    check(!error.empty(), "a refused text has a reason");
    check(error.find('\n') == std::string::npos, "the reason is one line");
    return 0;
  }
  // Records are printed with dump() for --output json: it must not throw on anything read.
  const std::string printed = value->dump();
  std::string again_error;
  std::optional<Json> again = kinnet_business::parse_json(printed, again_error);
  check(again.has_value(), "a printed value reads back");
  check(*again == *value, "a printed value reads back unchanged");
  return 0;
}
