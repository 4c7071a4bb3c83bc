#pragma once
// What every command group shares: the account check, the failure reports and the delete flow.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/context.hpp"

namespace orvo::commands {

extern const char* const NO_AD_ACCOUNT;

// Report `message` and end the invocation: a usage error (the command line, a setting or an
// argument's content cannot be used; nothing was sent), or a failed request to the platform.
[[noreturn]] void fail_usage(const Context& ctx, const std::string& message);
[[noreturn]] void fail_request(const Context& ctx, const std::string& message);
// Reports `message` and ends the invocation with `status`. Kept for the groups that still name
// their statuses by number (creative, insights, ledger); new code uses the two verbs above.
[[noreturn]] void fail(const Context& ctx, const std::string& message, int status);

// "API error (CODE): MESSAGE", and on a new line the platform's user-facing message when asked for
// and the error body holds one. `prefix` replaces "API error" where a caller words the failure
// itself ("Image upload failed").
std::string api_error_report(const kinnet_business::KinnetRequestError& e, bool with_user_message,
                             const std::string& prefix = "API error");
// Reports a failed request and ends the invocation as one (fail_request).
[[noreturn]] void fail_api(const Context& ctx, const kinnet_business::KinnetRequestError& e,
                           bool with_user_message = false);

// The context's ad account id; when absent or empty, reports NO_AD_ACCOUNT as a usage error.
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

// As above, with the fields read for the label and the group's own rule for choosing it.
using DeleteLabel = std::function<std::string(const kinnet_business::Node& read)>;
void delete_flow(const Context& ctx, const std::string& id,
                 const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
                 const kinnet_business::Fields& fields, const DeleteLabel& label,
                 const std::string& kind, const std::string& warning, bool force);

template <class T>
void delete_node(const Context& ctx, const std::string& id, const std::string& kind,
                 const kinnet_business::Fields& fields, const DeleteLabel& label, bool force) {
  delete_flow(
      ctx, id, [&] { return std::make_unique<T>(id); }, fields, label, kind, "", force);
}

// Calls get_api(), then `requests`; a failed request ends the invocation with status 4, reported
// with the platform's user-facing message when asked for.
void guarded(const Context& ctx, const std::function<void()>& requests,
             bool with_user_message = false);

// Reads the listing that `open` gives to its end (get_api() first) and renders it under
// `columns`; a failed request, a later page's included, ends with status 4 and renders nothing.
void render_listing(const Context& ctx, const std::function<kinnet_business::Cursor()>& open,
                    const std::vector<std::string>& columns);
// Reads `node` with `fields` (get_api() first) and renders it under `columns`; a failed request
// ends with status 4.
void render_node(const Context& ctx, kinnet_business::Node& node,
                 const kinnet_business::Fields& fields, const std::vector<std::string>& columns);

// `node` read with `fields` as a record, or `fallback` when that read fails (nothing is reported).
kinnet_business::Json read_or(kinnet_business::Node& node, const kinnet_business::Fields& fields,
                              const kinnet_business::Json& fallback);

// Calls get_api(), reads the node built by `make` with the fields that `fields_text` (the --fields
// text) names, else `fields`, and renders it with those names, else `columns`. A failed read ends
// with status 4.
void get_flow(const Context& ctx,
              const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
              const std::optional<std::string>& fields_text, const std::vector<std::string>& fields,
              const std::vector<std::string>& columns);

template <class T>
void get_node(const Context& ctx, const std::string& id,
              const std::optional<std::string>& fields_text, const std::vector<std::string>& fields,
              const std::vector<std::string>& columns) {
  get_flow(
      ctx, [&] { return std::make_unique<T>(id); }, fields_text, fields, columns);
}

// After a create request answered `created`: prints "Created KIND 'NAME' (ID: ID)"; when `fields`
// (the --fields text) names any field, reads the new node, built by `make` from the id, back with
// them, a failure ending with status 4 after the success line; renders the one record with those
// fields as the columns.
void show_created(
    const Context& ctx, kinnet_business::Json created, const std::string& kind,
    const std::string& name, const std::optional<std::string>& fields,
    const std::function<std::unique_ptr<kinnet_business::Node>(const std::string&)>& make);

template <class T>
void show_created_node(const Context& ctx, kinnet_business::Json created, const std::string& kind,
                       const std::string& name, const std::optional<std::string>& fields) {
  show_created(ctx, std::move(created), kind, name, fields,
               [](const std::string& id) { return std::make_unique<T>(id); });
}

// Calls get_api(), builds the node with `make`, sends `params` (a failure ends with status 4),
// prints "Updated KIND ID.", then reads the node back with `fields` and renders it with `columns`;
// a failed read-back leaves the success line alone.
void update_flow(const Context& ctx, const std::string& id,
                 const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
                 const kinnet_business::Json& params, const std::string& kind,
                 const std::vector<std::string>& fields, const std::vector<std::string>& columns);

template <class T>
void update_node(const Context& ctx, const std::string& id, const kinnet_business::Json& params,
                 const std::string& kind, const std::vector<std::string>& fields,
                 const std::vector<std::string>& columns) {
  update_flow(
      ctx, id, [&] { return std::make_unique<T>(id); }, params, kind, fields, columns);
}

// The largest JSON argument file read: specs are small, and "@/dev/zero" must not fill memory.
inline constexpr std::size_t MAX_JSON_FILE_BYTES = 10 * 1024 * 1024;

// The whole content of the JSON argument file at `path`, given with `flag`. A file that cannot be
// read, is larger than MAX_JSON_FILE_BYTES or is not UTF-8 text ends the invocation with status 2.
std::string read_json_file(const Context& ctx, const std::string& path, const std::string& flag);

// A JSON argument: "@path" reads the file through read_json_file, anything else is the JSON text
// itself. Any JSON value is returned; unreadable or invalid input is reported under `flag`,
// status 2.
kinnet_business::Json load_json_arg(const Context& ctx, const std::string& value,
                                    const std::string& flag);

}  // namespace orvo::commands
