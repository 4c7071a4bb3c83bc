// The `catalog_source` group: not built yet, so it adds nothing under `ads`.
#include "orvo/commands/commands.hpp"

namespace orvo::commands {

void catalog_source(CLI::App& /*ads*/) {}

}  // namespace orvo::commands
