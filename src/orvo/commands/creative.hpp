#pragma once
// The creative group's JSON argument reader, reachable from outside the group for its fuzz target.
#include <string>

#include "kinnet_business/json.hpp"
#include "orvo/context.hpp"

namespace orvo::commands {

// A JSON object given inline or as "@path/to/file.json" (the path normalised first). Anything
// else ends the invocation with a usage error (status 2) reported under `flag`.
kinnet_business::Json load_creative_json_arg(const Context& ctx, const std::string& value,
                                             const std::string& flag);

}  // namespace orvo::commands
