#pragma once
// What every command group shares: the account check, the failure reports and the delete flow.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/context.hpp"

namespace orvo::commands {

extern const char* const NO_AD_ACCOUNT;

// Reports `message` and ends the invocation with `status`.
[[noreturn]] void fail(const Context& ctx, const std::string& message, int status);

// "API error (CODE): MESSAGE", and on a new line the platform's user-facing message when asked for
// and the error body holds one.
std::string api_error_report(const kinnet_business::KinnetRequestError& e, bool with_user_message);
// Reports a failed request and ends the invocation with status 4.
[[noreturn]] void fail_api(const Context& ctx, const kinnet_business::KinnetRequestError& e,
                           bool with_user_message = false);

// The context's ad account id; when absent or empty, reports NO_AD_ACCOUNT and ends with status 2.
std::string require_ad_account(const Context& ctx);

// Truth tests: absent, 0 and "" all count as not given.
inline bool nonzero(const std::optional<std::int64_t>& v) {
  return v.has_value() && *v != 0;
}
inline bool nonempty(const std::optional<std::string>& v) {
  return v.has_value() && !v->empty();
}

// A --fields override when it names any field, else the group's own list.
inline const std::vector<std::string>& or_default(const std::vector<std::string>& override_,
                                                  const std::vector<std::string>& fallback) {
  return override_.empty() ? fallback : override_;
}

// Calls get_api(), builds the node with `make`, reads its name (fields name, id; the id when it has
// none), asks "Delete KIND 'NAME' (ID)?WARNING" unless `force`, deletes, and prints
// "Deleted KIND 'NAME' (ID).". A failed request ends with status 4; the name is read also under
// `force`.
void delete_flow(const Context& ctx, const std::string& id,
                 const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
                 const std::string& kind, const std::string& warning, bool force);

template <class T>
void delete_node(const Context& ctx, const std::string& id, const std::string& kind,
                 const std::string& warning, bool force) {
  delete_flow(
      ctx, id, [&] { return std::make_unique<T>(id); }, kind, warning, force);
}

// A JSON argument: "@path" reads the file (UTF-8 text), anything else is the JSON text itself. Any
// JSON value is returned; unreadable or invalid input is reported under `flag`, status 2.
kinnet_business::Json load_json_arg(const Context& ctx, const std::string& value,
                                    const std::string& flag);
// A whole text file; a file that cannot be read or is not UTF-8 is reported under `flag`, status 2.
std::string read_text_file(const Context& ctx, const std::string& path, const std::string& flag);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s);

}  // namespace orvo::commands
