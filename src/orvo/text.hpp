#pragma once
// Small text helpers shared by the framework glue and the command groups.
#include <string>
#include <vector>

namespace orvo {

// ASCII case mapping: option values and platform enums are ASCII.
std::string upper(std::string s);
std::string lower(std::string s);
// Drops leading and trailing white space.
std::string trim(const std::string& s);
// Control characters as visible escapes (\n, \t, \r, \xNN), so that text from the platform cannot
// move the cursor or recolour the terminal. With keep_newlines, "\n" stays a line break.
std::string escape_controls(const std::string& s, bool keep_newlines);
// Splits at every `sep`, keeping empty pieces: "a,,b" -> {"a", "", "b"}; "" -> {""}.
std::vector<std::string> split(const std::string& s, char sep);
// The pieces with `sep` between them: {"a", "b"} -> "a,b"; {} -> "".
std::string join(const std::vector<std::string>& pieces, const std::string& sep);

}  // namespace orvo
