#pragma once
// The command groups the host adds under `ads`, one function each.
#include <CLI/CLI.hpp>

namespace orvo::commands {

void campaign(CLI::App& ads);
void tranche(CLI::App& ads);
void creative(CLI::App& ads);
void ad(CLI::App& ads);
void catalog_entry(CLI::App& ads);
void catalog_source(CLI::App& ads);
void catalog_slice(CLI::App& ads);
void insights(CLI::App& ads);
void study(CLI::App& ads);
void guidance(CLI::App& ads);
void ledger(CLI::App& ads);
void page(CLI::App& ads);

}  // namespace orvo::commands
