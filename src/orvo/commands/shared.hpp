#pragma once
// What every command group shares: the account check, the --fields option and the request flows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/context.hpp"
#include "orvo/listing.hpp"

namespace orvo::commands {

extern const char* const NO_AD_ACCOUNT;

// Help text of every --fields option.
extern const char* const FIELDS_HELP;

// "a,b" -> {"a","b"}; blanks around names and empty items are dropped; absent or "" -> {}.
std::vector<std::string> parse_fields(const std::optional<std::string>& raw);

// The context's ad account id; when absent or empty, reports NO_AD_ACCOUNT as a usage error.
std::string require_ad_account(const Context& ctx);

// Truth tests: absent, 0 and "" all count as not given.
inline bool nonzero(const std::optional<std::int64_t>& v) {
  return v.has_value() && *v != 0;
}
inline bool nonempty(const std::optional<std::string>& v) {
  return v.has_value() && !v->empty();
}

// A command line as words, "orvo" first.
using CommandWords = std::vector<std::string>;

// Sets up the shared API object that nodes built from an id alone send through (get_api()), then
// runs `reads`; a failed request ends the invocation as one, reported with the platform's
// user-facing message when asked for.
void run_reads(const Context& ctx, const std::function<void()>& reads,
               bool with_user_message = false);
// As run_reads, for a request that changes something. When its answer is lost the platform may
// have made the change all the same, and the report names `check`, the command that shows the
// object (list_command, get_command), for a shell: every change names one, so it has no default.
void run_change(const Context& ctx, const std::function<void()>& change, const CommandWords& check,
                bool with_user_message = false);

// An option of a command line and its value.
using CommandOption = std::pair<std::string, std::string>;

// The commands of the invoked group that show what a change did, run where the change went (the
// global options of the context's place_options): "orvo OPTIONS ads GROUP list [OPTIONS] [PARENT]
// --limit 0" and "orvo OPTIONS ads GROUP get ID". A value or an id that starts with "-" is written
// so that it is not read as an option ("--name=-v", "-- -id").
CommandWords list_command(const Context& ctx, const std::vector<CommandOption>& options = {},
                          const std::optional<std::string>& parent = std::nullopt);
CommandWords get_command(const Context& ctx, const std::string& id);

// The options that narrow a listing, named when one grows past what it may hold.
inline constexpr const char* NARROW_WITH_LIMIT = "--limit";
inline constexpr const char* NARROW_WITH_LIMIT_OR_FIELDS = "--limit or --fields";

// Reads a listing whole into trees (get_api() first) with `read`, which counts what it holds
// against the listing's bound (the context's), given to it, and returns the records to print; they
// are printed as render() prints them, laid out by a Listing under the same bound while the trees
// are still held. A failed request, a later page's included, ends the invocation as one, and so
// does a listing that holds more than its bound, reading or laid out; nothing is printed then.
// `narrow_with` names the command's options that narrow it, if it has any.
using WholeListing =
    std::function<std::vector<kinnet_business::Json>(kinnet_business::HeldBound& bound)>;
void render_whole_listing(const Context& ctx, const WholeListing& read,
                          const std::vector<std::string>& columns, const std::string& narrow_with);

// Reads the listing that `open` gives page by page and renders the records under `columns`, as
// render() does; nothing is rendered after a failure, the listing's bound (the context's) passed
// included.
// `narrow_with` names the command's options that narrow the listing.
void render_listing(const Context& ctx, const std::function<kinnet_business::Cursor()>& open,
                    const std::vector<std::string>& columns, const char* narrow_with);

// As render_listing, for a command with --fields: `open` is given the fields that `fields_text`
// (the --fields text) names, else `fields`, and the records show under those names, else `columns`.
void render_listing(
    const Context& ctx, const std::optional<std::string>& fields_text,
    const std::function<kinnet_business::Cursor(const kinnet_business::Fields&)>& open,
    const kinnet_business::Fields& fields, const std::vector<std::string>& columns);

// `node` read with `fields` as a record (get_api() first); a failed read ends the invocation as a
// failed request.
kinnet_business::Json read_node(const Context& ctx, kinnet_business::Node& node,
                                const kinnet_business::Fields& fields);
// As read_node, and renders the record under `columns`.
void render_node(const Context& ctx, kinnet_business::Node& node,
                 const kinnet_business::Fields& fields, const std::vector<std::string>& columns);
// As render_node, for a command with --fields: reads the fields that `fields_text` names, else
// `fields`, and shows them under those names, else `columns`.
void render_node(const Context& ctx, kinnet_business::Node& node,
                 const std::optional<std::string>& fields_text,
                 const kinnet_business::Fields& fields, const std::vector<std::string>& columns);

// After a create request made `created`: prints "Created KIND 'NAME' (ID: ID)", the id as
// kinnet_business::shown_id shows it, and any warning beside it (show_warning); when `fields` (the
// --fields text) names any field, reads the new object back with them, a failure ending as a
// failed request after the success line; renders the one record with those fields as the columns.
void show_created(const Context& ctx, const kinnet_business::Node& created,
                  const kinnet_business::Warning& warning, const std::string& kind,
                  const std::string& name, const std::optional<std::string>& fields);
// As above, for what a create returns.
template <class T>
void show_created(const Context& ctx, const kinnet_business::Made<T>& made, const std::string& kind,
                  const std::string& name, const std::optional<std::string>& fields) {
  show_created(ctx, made.object, made.warning, kind, name, fields);
}
// The platform's error that came beside what a change made (a create, an upload, an update, a
// delete), if any, as a one-line warning on stderr: the change was made, so it is no failure.
void show_warning(const Context& ctx, const kinnet_business::Warning& warning);

// What an update shows when reading the node back fails: nothing, or the parameters it sent.
enum class ReadBackFailure { show_nothing, show_sent };

// Sends `params` to `node` (get_api() first; a failure ends as a failed request, with the
// platform's user-facing message when asked for), prints `success`, then reads the node back with
// `fields` and renders it under `columns`. The update has gone through by then, so a failed
// read-back is not reported: `on_failure` says what is shown instead.
void update_node(const Context& ctx, kinnet_business::Node& node,
                 const kinnet_business::Json& params, const std::string& success,
                 const kinnet_business::Fields& fields, const std::vector<std::string>& columns,
                 ReadBackFailure on_failure, bool with_user_message = false);

// How a delete names the node it asks about, from the fields it read.
using DeleteLabel = std::function<std::string(const kinnet_business::Node& read)>;
// The name read, in its text form whatever it holds (null as "None"), or the id when the node
// holds no name.
std::string name_or_id(const kinnet_business::Node& read);

// Reads `node` with `fields` (get_api() first) and names it by `label`; unless `force`, asks
// "Delete KIND 'LABEL' (ID)?WARNING"; deletes it and prints "Deleted KIND 'LABEL' (ID).". A failed
// request ends as one; the label is read also under `force`.
void delete_node(const Context& ctx, kinnet_business::Node& node, const std::string& kind,
                 const kinnet_business::Fields& fields, const DeleteLabel& label,
                 const std::string& warning, bool force);

// The largest JSON argument file read: specs are small, and "@/dev/zero" must not fill memory.
inline constexpr std::size_t MAX_JSON_FILE_BYTES = 10 * 1024 * 1024;

// The whole content of the JSON argument file at `path`, given with `flag`. A file that cannot be
// read, is larger than MAX_JSON_FILE_BYTES or is not UTF-8 text is a usage error.
std::string read_json_file(const Context& ctx, const std::string& path, const std::string& flag);

// A JSON argument: "@path" reads the file through read_json_file, anything else is the JSON text
// itself. Any JSON value is returned; unreadable or invalid input is a usage error reported under
// `flag`.
kinnet_business::Json load_json_arg(const Context& ctx, const std::string& value,
                                    const std::string& flag);

}  // namespace orvo::commands
