#pragma once
// The command groups the host adds under `ads`, one function each.
#include <CLI/CLI.hpp>

namespace orvo::commands {

void campaign(CLI::App& ads);
void tranche(CLI::App& ads);

}  // namespace orvo::commands
