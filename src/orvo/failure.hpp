#pragma once
// The failures the program reports itself: a usage error or a failed request ends the invocation
// with one report on stderr and its status, and a failed API request has one report.
#include <string>

#include "kinnet_business/errors.hpp"
#include "orvo/context.hpp"
#include "orvo/status.hpp"

namespace orvo {

// Report `message` and end the invocation: a usage error (the command line, a setting or an
// argument's content cannot be used; nothing was sent), or a failed request to the platform.
[[noreturn]] void fail_usage(const Context& ctx, const std::string& message);
[[noreturn]] void fail_request(const Context& ctx, const std::string& message);

// "API error (CODE): MESSAGE", and on a new line the platform's user-facing message when asked for
// and the error body holds one. `prefix` replaces "API error" where a caller words the failure
// itself ("Image upload failed").
std::string api_error_report(const kinnet_business::KinnetRequestError& e, bool with_user_message,
                             const std::string& prefix = "API error");

// `report` of the failed request `e`, followed, when `e` is a change whose answer was lost, by the
// one sentence that says the platform may have made the change and that the user should look
// with `look` (the command that shows the object; empty when no command does) before sending it
// again.
std::string with_lost_answer(std::string report, const kinnet_business::KinnetRequestError& e,
                             const std::string& look);

}  // namespace orvo
