#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kinnet_business {
// Records keep the platform's field order, and request parameters the order callers build them in.
using Json = nlohmann::ordered_json;

// Deepest nesting accepted: real specs and answers use a handful of levels, while a value nested
// tens of thousands deep would exhaust the stack when it is copied or printed.
inline constexpr int MAX_JSON_DEPTH = 1000;

// Parses standard JSON nested at most MAX_JSON_DEPTH levels. On failure returns nothing and sets
// `error` to a one-line description (the reader's, without its exception tag).
std::optional<Json> parse_json(const std::string& text, std::string& error);

// Sets every member of the object `source` on the object `target`: a key `target` holds keeps its
// place and takes the new value, other keys are appended in order. Linear in the number of keys.
void merge_members(Json& target, Json&& source);

}  // namespace kinnet_business
