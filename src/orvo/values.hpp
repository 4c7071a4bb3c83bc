#pragma once
// Platform values as the program reads them. Every group uses these two helpers, never its own
// copy.
#include <string>

#include "kinnet_business/json.hpp"

namespace orvo {

// Records, parameters and answers are the SDK's JSON values, keys in their order.
using kinnet_business::Json;

// The text form of a value: a string unquoted, null as "None", numbers as written, booleans as
// "true"/"false", lists and objects as compact JSON.
std::string text_of(const Json& value);
// Truthiness: null, false, 0, "", [] and {} are false; the SDK judges the platform's answers by it.
using kinnet_business::truthy;

}  // namespace orvo
