#pragma once
// Every record, error message and success line goes out through here. Records go to stdout; errors
// and success lines to stderr, so that `orvo --output json ... | jq` always reads clean JSON.
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/json.hpp"
#include "orvo/context.hpp"

namespace orvo {

using kinnet_business::Json;

// Help text of every --fields option.
extern const char* const FIELDS_HELP;

// Prints records as a table (columns chosen by `columns`, else every field in order of first
// appearance) or as a JSON list.
void render(const Context& ctx, const std::vector<Json>& records, const std::string& format,
            const std::vector<std::string>& columns = {});
// An error report; each line of `message` is shown (platform text in it comes escaped to one line).
void echo_error(const Context& ctx, const std::string& message);
// One success line; a line break in it is shown escaped.
void echo_success(const Context& ctx, const std::string& message);
// A plain line on stdout, or on stderr when `err` is set (upload progress, raw bodies).
void echo(const Context& ctx, const std::string& line, bool err = false);

// "a,b" -> {"a","b"}; blanks around names and empty items are dropped; absent or "" -> {}.
std::vector<std::string> parse_fields(const std::optional<std::string>& raw);

// The text form of a value: a string unquoted, null as "None", numbers as written, booleans as
// "true"/"false", lists and objects as compact JSON.
std::string text_of(const Json& value);
// Truthiness: null, false, 0, "", [] and {} are false.
bool truthy(const Json& value);

}  // namespace orvo
