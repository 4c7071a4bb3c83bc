#pragma once
// The failures the program reports itself: a usage error or a failed request ends the invocation
// with one report on stderr and its status, and a failed API request has one report.
#include <string>
#include <vector>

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

// `words` as one line a POSIX shell splits back into them: each word that holds anything but ASCII
// letters, digits and _-.:/=@,+ is single-quoted (an empty one too), the token masked as every
// report masks it, and control characters escaped so that the line stays one line.
std::string shell_command(const std::vector<std::string>& words, const std::string& token);

// `report` of the failed request `e`, followed, when the platform may have made the change all
// the same (its answer was lost or could not be read), by the one sentence that says so and that
// the user should check with `check` (the command that shows the object, as shell_command writes
// it; empty when no command does) before sending it again.
std::string with_maybe_made_check(std::string report, const kinnet_business::KinnetRequestError& e,
                                  const std::string& check);

}  // namespace orvo
