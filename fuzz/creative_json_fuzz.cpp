// The reader of creative's --object-story-spec, --asset-feed-spec and --degrees-of-freedom-spec: a
// JSON object given inline or as "@path", the path normalised before it is read.
#include <string>

#include "json_argument.hpp"
#include "orvo/commands/creative.hpp"

namespace {

kinnet_business::Json read_spec(const orvo::Context& ctx, const std::string& value) {
  return orvo::commands::load_creative_json_arg(ctx, value, "--object-story-spec");
}

// A typed path is read only where nothing blocks or never ends: below the working folder or /tmp,
// never through "..", and never near the system's devices.
bool safe_path(const std::string& path) {
  if (path.find("..") != std::string::npos) return false;
  for (const char* word : {"dev", "proc", "sys", "run"}) {
    if (path.find(word) != std::string::npos) return false;
  }
  const std::size_t first = path.find_first_not_of("/.");
  if (path.empty() || path.front() != '/') return true;
  return first != std::string::npos && path.compare(first, 3, "tmp") == 0;
}

}  // namespace

// A first byte with the high bit set makes the rest a path typed after "@", for the
// normalisation; any other byte chooses one of the forms every JSON argument has.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 1 && (data[0] & 0x80) != 0) {
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    if (path.find('\0') != std::string::npos || !safe_path(path)) return 0;
    orvo::fuzz::read_json_argument("@" + path, read_spec);
    return 0;
  }
  orvo::fuzz::fuzz_json_argument(data, size, read_spec);
  return 0;
}
