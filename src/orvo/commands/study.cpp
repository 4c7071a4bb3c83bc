// The `study` group: the ad studies (experiments and lift studies) that affect the ad account.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::Json;

// Requested and shown when --fields names nothing.
const std::vector<std::string> STUDY_DEFAULT_FIELDS = {"id", "name", "type", "start_time",
                                                       "end_time"};
// The accepted values of --study-types. validate_choices compares each value upper-cased, so
// "lift" passes and is sent as "LIFT"; an error message lists these exactly as written here.
const std::vector<std::string> STUDY_TYPES = {"BACKEND_AB_TESTING", "CONTINUOUS_LIFT_CONFIG",
                                              "GEO_LIFT",           "LIFT",
                                              "SPLIT_TEST",         "SPLIT_TEST_V2"};
// The choices of --study-status, given to cli::choice; list upper-cases the chosen value before it
// is sent as study_status.
const std::vector<std::string> STUDY_STATUSES = {
    "ALL", "PLANNED", "ACTIVE", "PLANNED_AND_ACTIVE", "FINISHED", "CANCELED", "DRAFT", "ON"};
// Checked for --objective-types the same way STUDY_TYPES is checked for --study-types: compared
// upper-cased, sent upper-cased.
const std::vector<std::string> OBJECTIVE_TYPES = {
    "SALES",   "NONSALES",  "MAE",   "TELCO",          "QVR",        "MAI",
    "PARTNER", "BRANDLIFT", "BRAND", "MPC_CONVERSION", "CONVERSIONS"};
// Tried in this order; none takes a zone or fractions of a second.
const std::vector<std::string> DATE_FORMATS = {"%Y-%m-%d", "%Y-%m-%dT%H:%M:%S",
                                               "%Y-%m-%d %H:%M:%S"};

const char* const STUDY_HELP =
    "Manage ad studies (experiments / lift studies).\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads study list\n"
    "        orvo ads study list --study-types LIFT,SPLIT_TEST\n"
    "        orvo ads study list --max-creation-time 2025-01-15\n";

// "Interpreted as UTC" matches to_unix, which sends the parsed time's seconds since the epoch with
// no zone shift.
const char* const LIST_HELP =
    "List ad studies impacting the configured ad account.\n"
    "\n"
    "    Time flags accept either a date\n"
    "    (YYYY-MM-DD) or an ISO datetime, interpreted as UTC, and are sent as\n"
    "    unix timestamps.\n"
    "\n"
    "    Examples:\n"
    "        orvo ads study list\n"
    "        orvo ads study list --study-types LIFT,SPLIT_TEST\n"
    "        orvo ads study list --study-status ACTIVE --name-query \"Q3 lift\"\n"
    "        orvo ads study list --objective-types CONVERSIONS,BRANDLIFT\n"
    "        orvo ads study list --max-creation-time 2025-01-15\n"
    "        orvo ads study list --min-cooldown-start-time \"2025-01-15T12:00:00\"\n";

// Appended to the help of each of the three date-time options, after their own sentence.
const char* const TIME_FORMS = " Accepts YYYY-MM-DD or ISO datetime.";

using Time = std::optional<std::chrono::sys_seconds>;

// Held in a shared_ptr that the list callback captures, so the values the CLI writes at parse time
// are the ones list() reads when the command runs.
struct ListOptions {
  std::optional<std::string> fields_arg;
  // Always sent as the "limit" parameter, even when the user leaves it at 25.
  std::int64_t limit = 25;
  std::optional<std::string> study_types_arg;
  std::optional<std::string> study_status;
  std::optional<std::string> name_query;
  std::optional<std::string> objective_types_arg;
  Time max_creation_time;
  Time min_cooldown_start_time;
  Time max_observation_end_time;
};

// An unset or empty value gives the default list; one made only of commas and blanks, none.
std::vector<std::string> parse_study_fields(const std::optional<std::string>& fields_arg) {
  // Absent and "" both give the default fields. A value such as "," passes nonempty, but
  // parse_fields drops its empty items, so it yields {} and no fields are named.
  if (!nonempty(fields_arg)) return STUDY_DEFAULT_FIELDS;
  return parse_fields(fields_arg);
}

// Reports every value outside `allowed` (compared upper-cased, shown as typed) as a usage error.
void validate_choices(const Context& ctx, const std::vector<std::string>& values,
                      const std::vector<std::string>& allowed, const std::string& flag) {
  // Every bad value is gathered before reporting, so one error names them all: {"lift","foo"}
  // gives "Invalid --study-types value(s): foo. Valid: ...".
  std::vector<std::string> failed;
  for (const auto& v : values) {
    if (std::find(allowed.begin(), allowed.end(), upper(v)) == allowed.end()) failed.push_back(v);
  }
  if (!failed.empty()) {
    fail_usage(ctx, "Invalid " + flag + " value(s): " + join(failed, ",") +
                        ". Valid: " + join(allowed, ",") + ".");
  }
}

// The values of a comma list, checked and upper-cased; none when the option yields nothing.
std::vector<std::string> parse_choice_list(const Context& ctx,
                                           const std::optional<std::string>& raw,
                                           const std::vector<std::string>& allowed,
                                           const std::string& flag) {
  // Blanks and empty items are dropped, so " lift , split_test" becomes {"lift","split_test"}.
  std::vector<std::string> values = parse_fields(raw);
  // An option that is empty or absent skips validation, and the caller then leaves its parameter
  // out.
  if (values.empty()) return values;
  validate_choices(ctx, values, allowed, flag);
  // Upper-casing happens only after validation, so the error above shows values as the user typed
  // them.
  for (auto& v : values) v = upper(v);
  return values;
}

// Whole seconds since 1970-01-01 00:00:00 UTC; the option values are UTC already.
std::optional<std::int64_t> to_unix(const Time& dt) {
  // Options that were not given stay absent, and list leaves their parameters out.
  if (!dt) return std::nullopt;
  // sys_seconds counts whole seconds, so 2025-01-15 00:00:00 gives 1736899200.
  return static_cast<std::int64_t>(dt->time_since_epoch().count());
}

// Checks run in this order: the account first, then the fields, then the two choice lists. A
// missing account is reported before a bad --study-types value.
void list(Context& ctx, const ListOptions& o) {
  const std::string account_id = require_ad_account(ctx);
  const std::vector<std::string> fields = parse_study_fields(o.fields_arg);
  const std::vector<std::string> study_types =
      parse_choice_list(ctx, o.study_types_arg, STUDY_TYPES, "--study-types");
  const std::vector<std::string> objective_types =
      parse_choice_list(ctx, o.objective_types_arg, OBJECTIVE_TYPES, "--objective-types");

  // Only limit is always sent. Each filter is added only when it yields something, so an empty
  // --name-query or an empty choice list sends nothing.
  Json params = Json::object();
  params["limit"] = o.limit;
  if (!study_types.empty()) params["study_types"] = study_types;
  if (nonempty(o.study_status)) params["study_status"] = upper(*o.study_status);
  if (nonempty(o.name_query)) params["study_name_query_string"] = *o.name_query;
  if (!objective_types.empty()) params["objective_types"] = objective_types;
  // to_unix returns nothing for an unset option, so the if-initializer adds the parameter only for
  // a given time.
  if (auto t = to_unix(o.max_creation_time)) params["max_creation_time"] = *t;
  if (auto t = to_unix(o.min_cooldown_start_time)) params["min_cooldown_start_time"] = *t;
  if (auto t = to_unix(o.max_observation_end_time)) params["max_observation_end_time"] = *t;

  // The fields requested also serve as the table columns. The lambda captures by reference and is
  // called from inside render_listing, while account_id, fields and params are still alive.
  render_listing(
      ctx, [&] { return api::get_ad_account(account_id).get_impacting_ad_studies(fields, params); },
      fields, NARROW_WITH_LIMIT_OR_FIELDS);
}

void add_commands(CLI::App& grp) {
  // The options object is shared between the option bindings and the command callback, which keeps
  // it alive after add_commands returns.
  auto o = std::make_shared<ListOptions>();
  CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
  cli::text(
      cmd, "--fields", o->fields_arg,
      "Comma-separated list of fields to return. Default: " + join(STUDY_DEFAULT_FIELDS, ","));
  cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of studies to return.");
  cli::text(cmd, "--study-types", o->study_types_arg,
            "Comma-separated AdStudy types. Choices: " + join(STUDY_TYPES, ",") + ".");
  cli::choice(cmd, "--study-status", o->study_status, STUDY_STATUSES, "AdStudy status filter.");
  cli::text(cmd, "--name-query", o->name_query,
            "Substring match on study name (study_name_query_string).");
  cli::text(
      cmd, "--objective-types", o->objective_types_arg,
      "Comma-separated AdStudy objective types. Choices: " + join(OBJECTIVE_TYPES, ",") + ".");
  cli::date_time(cmd, "--max-creation-time", o->max_creation_time, DATE_FORMATS,
                 std::string("Upper bound on study creation time (UTC).") + TIME_FORMS);
  cli::date_time(cmd, "--min-cooldown-start-time", o->min_cooldown_start_time, DATE_FORMATS,
                 std::string("Lower bound on cooldown start time (UTC).") + TIME_FORMS);
  cli::date_time(cmd, "--max-observation-end-time", o->max_observation_end_time, DATE_FORMATS,
                 std::string("Upper bound on observation end time (UTC).") + TIME_FORMS);
}

}  // namespace

// Registers add_commands under the "study" group name with its help text.
const Group STUDY_GROUP = {"study", STUDY_HELP, add_commands};

}  // namespace orvo::commands
