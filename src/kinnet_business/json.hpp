#pragma once
#include <nlohmann/json.hpp>

namespace kinnet_business {
// Records keep the platform's field order, and request parameters the order callers build them in.
using Json = nlohmann::ordered_json;
}  // namespace kinnet_business
