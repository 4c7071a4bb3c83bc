// The `catalog_entry` group: not built yet, so it adds nothing under `ads`.
#include "orvo/commands/commands.hpp"

namespace orvo::commands {

void catalog_entry(CLI::App& /*ads*/) {}

}  // namespace orvo::commands
