/*
 * Counts list and object nesting in raw JSON text, ignoring brackets inside strings (an escaped
 * quote included) and closers with nothing open, so that read_json can refuse too-deep text with a
 * 400 before nlohmann parses it; text that is not JSON then gives std::nullopt, not an exception.
 */
#include "json.hpp"

#include "errors.hpp"

namespace sim {

std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<Json> read_json(std::string_view text, const std::string& name) {
  if (too_deep_at(text))
    throw Refused(400, refusal("Param " + name + " is JSON nested deeper than " +
                               std::to_string(MAX_JSON_DEPTH) + " levels."));
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace sim
