// The `ad` group: not built yet, so it adds nothing under `ads`.
#include "orvo/commands/commands.hpp"

namespace orvo::commands {

void ad(CLI::App& /*ads*/) {}

}  // namespace orvo::commands
