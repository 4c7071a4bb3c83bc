#pragma once
// The help layout: how `--help` lays out a group or a command, kept apart from the parser as
// CLI11 keeps its formatter apart from App.
//
// Help texts are kept in their stored form: a summary line, then lines indented by four spaces.
// A line holding only "\b" (the no-rewrap mark) opens a paragraph that prints line by line as
// written; other paragraphs are re-wrapped to the terminal width (80 columns when unknown). A mark
// line inside such a paragraph prints as an empty line.
#include <cstddef>
#include <string>

#include "orvo/io.hpp"

namespace CLI {
class App;
}

namespace orvo::cli {

// The width when the terminal's is unknown.
inline constexpr std::size_t HELP_WIDTH = 80;

// Installs the help layout on `app` (and, through inheritance, on what is added below it later),
// wrapping at `width` columns.
void install_formatter(CLI::App& app, std::size_t width = HELP_WIDTH);
// The width help is wrapped to (at least 20): the COLUMNS variable when it holds a positive number;
// when it is unset or empty, the width of the terminal that standard output shows on; else
// HELP_WIDTH.
std::size_t help_width(const Io& io);
// Formats a stored help text for the help screen, `width` columns wide, indented by `indent`.
std::string format_help_text(const std::string& stored, std::size_t width, std::size_t indent);
// The summary line of a stored help text.
std::string summary_of(const std::string& stored);

}  // namespace orvo::cli
