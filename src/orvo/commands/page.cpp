// The `page` group: not built yet, so it adds nothing under `ads`.
#include "orvo/commands/commands.hpp"

namespace orvo::commands {

void page(CLI::App& /*ads*/) {}

}  // namespace orvo::commands
