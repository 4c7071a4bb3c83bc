// The reader of tranche's --targeting and --promoted-object (JSON text or @path).
#include "json_argument.hpp"
#include "orvo/commands/shared.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvo::fuzz::fuzz_json_argument(data, size,
                                 [](const orvo::Context& ctx, const std::string& value) {
                                   return orvo::commands::load_json_arg(ctx, value, "--targeting");
                                 });
  return 0;
}
