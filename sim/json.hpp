#pragma once
// JSON text read as the platform reads it, nested at most MAX_JSON_DEPTH levels, wherever the
// simulator reads it: a form value, a report's parameter, a seed file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "simulator.hpp"
#include "text.hpp"

namespace sim {

// The offset of the first list or object that `text` opens deeper than MAX_JSON_DEPTH, if any.
std::optional<std::size_t> too_deep_at(std::string_view text);

// `text` as JSON, or std::nullopt when it is none. A value nested deeper than MAX_JSON_DEPTH is
// refused as the platform refuses it: Refused, 400, code 100, naming the parameter `name`.
std::optional<Json> read_json(std::string_view text, const std::string& name);

}  // namespace sim
