// Any help text at any COLUMNS through the help layout: the root, a group and a command of that
// text, as `--help` shows them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo/cli.hpp"
#include "orvo/host.hpp"
#include "support.hpp"

using orvo::fuzz::check;

// Up to the first line break: the COLUMNS value; the rest: the help text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  if (split == std::string::npos) return 0;
  const std::string columns = input.substr(0, split);
  const std::string help = input.substr(split + 1);
  const auto groups = [&help](CLI::App& ads) {
    CLI::App& group = orvo::cli::group(ads, "g", help);
    std::optional<std::string> name;
    CLI::App& cmd = orvo::cli::command(group, "c", help, [](orvo::Context&) {});
    orvo::cli::text(cmd, "--name", name, help);
  };
  const std::vector<std::vector<const char*>> lines = {{"orvo", "ads", "--help"},
                                                       {"orvo", "ads", "g", "--help"},
                                                       {"orvo", "ads", "g", "c", "--help"}};
  for (const auto& argv : lines) {
    orvo::fuzz::StringIo sio;
    sio.env["COLUMNS"] = columns;
    const int status =
        orvo::run_with_groups(static_cast<int>(argv.size()), argv.data(), sio.io, groups);
    check(status == 0, "help always succeeds", sio.err.str());
    check(!sio.out.str().empty(), "help prints a screen");
    check(sio.err.str().empty(), "help prints nothing on stderr");
  }
  return 0;
}
