#pragma once
// The ad group's --tracking-specs reader, reachable from outside the group for its fuzz target.
#include <string>

#include "kinnet_business/json.hpp"
#include "orvo/context.hpp"

namespace orvo::commands {

// The JSON value of --tracking-specs, given inline; text that is not JSON ends the invocation
// with a usage error (status 2).
kinnet_business::Json load_tracking_specs(const Context& ctx, const std::string& text);

}  // namespace orvo::commands
