// The `insights` group: performance reports, printed as the platform sent them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/edges.hpp"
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

const std::vector<std::string> DATE_PRESETS = {"today",    "yesterday",  "last_3d",
                                               "last_7d",  "last_14d",   "last_30d",
                                               "last_90d", "this_month", "last_month"};
const std::vector<std::string> BREAKDOWN_CHOICES(std::begin(kinnet_business::INSIGHTS_BREAKDOWNS),
                                                 std::end(kinnet_business::INSIGHTS_BREAKDOWNS));
// Every value is text, also the two that look like numbers.
const std::vector<std::pair<std::string, std::string>> TIME_INCREMENT_MAP = {
    {"daily", "1"}, {"weekly", "7"}, {"monthly", "monthly"}, {"all_days", "all_days"}};
// One comma-separated text, split like a typed value.
const char* const DEFAULT_FIELDS = "spend,impressions,clicks,ctr,cpc,reach";

const char* const INSIGHTS_HELP = "Query ad performance insights.";
const char* const GET_HELP = "Query ad performance insights. Prints the raw Plexa API response.";

struct GetOptions {
  std::string date_preset = "last_30d";
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::string time_increment = "all_days";
  std::vector<std::string> breakdown;
  std::optional<std::string> fields;
  std::optional<std::string> campaign_id;
  std::optional<std::string> tranche_id;
  std::optional<std::string> ad_id;
  std::optional<std::string> sort;
  std::int64_t limit = 50;
};

std::vector<std::string> time_increment_keys() {
  std::vector<std::string> keys;
  for (const auto& [key, value] : TIME_INCREMENT_MAP) keys.push_back(key);
  return keys;
}

// The request parameters without `fields`; a complete date pair wins over any preset.
Json build_params(const std::string& level, const std::optional<std::string>& date_preset,
                  const std::optional<std::string>& since, const std::optional<std::string>& until,
                  const std::string& time_increment, const std::vector<std::string>& breakdowns,
                  const std::optional<std::string>& sort, std::int64_t limit) {
  Json params = Json::object();
  params["level"] = level;
  params["limit"] = limit;
  if (nonempty(since) && nonempty(until)) {
    params["time_range"] = Json{{"since", *since}, {"until", *until}};
  } else if (nonempty(date_preset)) {
    params["date_preset"] = *date_preset;
  }
  std::string increment = "all_days";
  for (const auto& [key, value] : TIME_INCREMENT_MAP) {
    if (key == time_increment) increment = value;
  }
  params["time_increment"] = increment;
  if (!breakdowns.empty()) params["breakdowns"] = breakdowns;
  if (nonempty(sort)) params["sort"] = Json::array({*sort});
  return params;
}

// GET /{node_id}/insights and print the body as it came, whatever the output format, with our
// token masked. On a terminal the platform's bytes must not drive it: they are escaped as an error
// report is (line breaks kept); C1 controls and direction marks become \uNNNN, the same text inside
// a JSON string.
void call_insights(const Context& ctx, const std::string& node_id,
                   const std::vector<std::string>& fields, const Json& params) {
  std::shared_ptr<kinnet_business::Api> api = api::get_api();
  Json query = params;
  query["fields"] = join(fields, ",");
  const kinnet_business::Response response = api->call("GET", {node_id, "insights"}, query);
  show_warning(ctx, response.warning());
  // A report is saved and shared: our token, which a paging address may carry, is masked in it.
  const std::string report =
      kinnet_business::without_token(response.body(), api->settings().access_token);
  if (ctx.io->out_is_terminal) {
    echo(ctx, escape_controls(report, true));
  } else {
    echo(ctx, report);
  }
}

void get(Context& ctx, const GetOptions& o) {
  const std::string account_id = require_ad_account(ctx);
  if (nonempty(o.since) != nonempty(o.until)) {
    fail_usage(ctx, "--since and --until must be used together.");
  }
  const std::vector<std::string> fields = parse_fields(o.fields.value_or(DEFAULT_FIELDS));

  std::string node_id;
  std::string level;
  if (nonempty(o.ad_id)) {
    node_id = *o.ad_id;
    level = "ad";
  } else if (nonempty(o.tranche_id)) {
    node_id = *o.tranche_id;
    level = "tranche";
  } else if (nonempty(o.campaign_id)) {
    node_id = *o.campaign_id;
    level = "campaign";
  } else {
    node_id = api::with_act_prefix(account_id);
    level = "account";
  }

  std::optional<std::string> date_preset;
  if (!(nonempty(o.since) && nonempty(o.until))) date_preset = o.date_preset;
  const Json params = build_params(level, date_preset, o.since, o.until, o.time_increment,
                                   o.breakdown, o.sort, o.limit);
  run_reads(
      ctx, [&] { call_insights(ctx, node_id, fields, params); }, /*with_user_message=*/true);
}

void add_commands(CLI::App& grp) {
  auto o = std::make_shared<GetOptions>();
  CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
  cli::choice(cmd, "--date-preset", o->date_preset, DATE_PRESETS, "Predefined date range.",
              /*any_case=*/true);
  cli::text(cmd, "--since", o->since, "Start date (YYYY-MM-DD). Overrides --date-preset.");
  cli::text(cmd, "--until", o->until, "End date (YYYY-MM-DD). Overrides --date-preset.");
  cli::choice(cmd, "--time-increment", o->time_increment, time_increment_keys(),
              "Time granularity for results.", /*any_case=*/true);
  cli::choices(cmd, "--breakdown", o->breakdown, BREAKDOWN_CHOICES,
               "Add a breakdown dimension (repeatable).", /*any_case=*/true);
  cli::text(cmd, "--fields", o->fields, "Comma-separated list of metrics to include.")
      ->default_str(DEFAULT_FIELDS);
  cli::text(cmd, "--campaign-id", o->campaign_id, "Filter to a specific campaign.");
  cli::text(cmd, "--tranche-id", o->tranche_id, "Filter to a specific ad set.");
  cli::text(cmd, "--ad-id", o->ad_id, "Filter to a specific ad.");
  cli::text(cmd, "--sort", o->sort,
            "Sort order (e.g. \"spend_descending\", \"impressions_ascending\").");
  cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of rows to return.");
}

}  // namespace

const Group INSIGHTS_GROUP = {"insights", INSIGHTS_HELP, add_commands};

}  // namespace orvo::commands
