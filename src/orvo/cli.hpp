#pragma once
// Glue on top of CLI11: groups and commands with stored help texts (their form and layout are in
// help.hpp), the option kinds the command groups use, and the yes/no confirmation.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvo/context.hpp"

namespace orvo::cli {

using Command = std::function<void(Context&)>;

// A group under `parent` (a CLI11 subcommand that needs a further subcommand).
CLI::App& group(CLI::App& parent, const std::string& name, const std::string& help);
// A command. `run` is kept with it; the host finds it with selected_command() once the whole
// command line has been parsed, and calls it with the context.
CLI::App& command(CLI::App& group, const std::string& name, const std::string& help, Command run);

// The last group or command that the line parsed under `root` reached.
const CLI::App& reached(const CLI::App& root);
// What the command selected by the line parsed under `root` runs; empty when the line reached no
// command declared with command().
Command selected_command(const CLI::App& root);

// Positional arguments; the metavar is the upper-case name (CAMPAIGN_ID).
CLI::Option* argument(CLI::App& cmd, const std::string& metavar, std::string& target);
CLI::Option* optional_argument(CLI::App& cmd, const std::string& metavar,
                               std::optional<std::string>& target);

// Options. `names` is CLI11's form: "-l,--limit", "--name". Values given twice keep the last one.
CLI::Option* text(CLI::App& cmd, const std::string& names, std::optional<std::string>& target,
                  const std::string& help);
CLI::Option* integer(CLI::App& cmd, const std::string& names, std::optional<std::int64_t>& target,
                     const std::string& help);
// An integer with a default that the help shows.
CLI::Option* integer(CLI::App& cmd, const std::string& names, std::int64_t& target,
                     const std::string& help);
// Exact-case choice list; with any_case, any letter case is accepted and the command receives the
// listed spelling.
CLI::Option* choice(CLI::App& cmd, const std::string& names, std::optional<std::string>& target,
                    const std::vector<std::string>& choices, const std::string& help,
                    bool any_case = false);
// A choice with a default that the help shows.
CLI::Option* choice(CLI::App& cmd, const std::string& names, std::string& target,
                    const std::vector<std::string>& choices, const std::string& help,
                    bool any_case = false);
// A flag: true when given.
CLI::Option* flag(CLI::App& cmd, const std::string& names, bool& target, const std::string& help);
// An on/off pair ("--x", "--no-x"): true, false, or unset when neither is given. Listed once in
// the help as "--x / --no-x".
void on_off(CLI::App& cmd, const std::string& on, const std::string& off,
            std::optional<bool>& target, const std::string& help);
// A repeatable option: one value per occurrence, in command-line order.
CLI::Option* repeatable(CLI::App& cmd, const std::string& names, std::vector<std::string>& target,
                        const std::string& help);
// An existing file that is not a directory; the command receives its absolute path with links
// resolved.
CLI::Option* existing_file(CLI::App& cmd, const std::string& names,
                           std::optional<std::string>& target, const std::string& help);
// A repeatable existing_file: one path per occurrence, in command-line order.
CLI::Option* existing_files(CLI::App& cmd, const std::string& names,
                            std::vector<std::string>& target, const std::string& help);
// A repeatable choice: one listed value per occurrence, in command-line order; with any_case, any
// letter case is accepted and the command receives the listed spelling.
CLI::Option* choices(CLI::App& cmd, const std::string& names, std::vector<std::string>& target,
                     const std::vector<std::string>& choices, const std::string& help,
                     bool any_case = false);
// A date-time parsed with the first of `formats` (strftime-style, e.g. "%Y-%m-%d") that matches;
// the value carries no zone.
CLI::Option* date_time(CLI::App& cmd, const std::string& names,
                       std::optional<std::chrono::sys_seconds>& target,
                       const std::vector<std::string>& formats, const std::string& help);

// Asks "QUESTION [y/N]: " on stderr. y or yes goes on; anything else, and end of input, prints
// "Aborted!" and ends the invocation with status 1.
void confirm(const Context& ctx, const std::string& question);

}  // namespace orvo::cli
