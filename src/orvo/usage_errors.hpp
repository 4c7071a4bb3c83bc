#pragma once
// Usage errors in this program's words: CLI11's messages name options loosely and its help
// request hides an unknown command, so the host reports what the line got wrong here.
#include "orvo/context.hpp"
#include "orvo/status.hpp"

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace orvo {

// Reports what parsing `root` failed on (which option, argument or command is at fault, and
// where to find help) and returns the status to end with. A group reached without a command
// shows its help instead.
Status report_parse_error(const CLI::ParseError& e, const CLI::App& root, const Context& ctx);

// CLI11 answers a help request before it looks at the words, so "orvo ads nosuch --help" would
// show the group's help and succeed. Reports the first word of argv that names no command of the
// group it follows, as an unknown command; returns whether there was one.
bool report_unknown_command(const CLI::App& root, int argc, const char* const* argv,
                            const Context& ctx);

}  // namespace orvo
