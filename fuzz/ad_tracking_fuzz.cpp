// The reader of ad's --tracking-specs: any JSON value, given inline only.
#include <string>

#include "json_argument.hpp"
#include "orvo/commands/ad.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvo::fuzz::read_json_argument(std::string(reinterpret_cast<const char*>(data), size),
                                 orvo::commands::load_tracking_specs);
  return 0;
}
