// The `tranche` group: list, get, create, update and delete ad sets (the platform's word for
// tranches) under a campaign.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/json.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"
#include "orvo/values.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::Campaign;
using kinnet_business::Fields;
using kinnet_business::Json;
using kinnet_business::Tranche;
using F = Tranche::Field;

// Fields requested by list, get and the read-back after update.
const std::vector<std::string> TRANCHE_FIELDS = {
    "name",          "id",           "effective_status", "campaign_id", "optimization_goal",
    "billing_event", "daily_budget", "lifetime_budget",  "targeting",   "start_time",
    "end_time"};
// Table columns of list, get and update.
const std::vector<std::string> TRANCHE_COLUMNS = {
    "name",         "effective_status", "id",        "optimization_goal", "billing_event",
    "daily_budget", "lifetime_budget",  "start_time"};

// The choices of the required --optimization-goal; create_params upper-cases the chosen value
// before sending it.
const std::vector<std::string> OPTIMIZATION_GOALS = {"APP_INSTALLS",
                                                     "CONVERSATIONS",
                                                     "EVENT_RESPONSES",
                                                     "IMPRESSIONS",
                                                     "LANDING_PAGE_VIEWS",
                                                     "LEAD_GENERATION",
                                                     "LINK_CLICKS",
                                                     "OFFSITE_CONVERSIONS",
                                                     "PAGE_LIKES",
                                                     "POST_ENGAGEMENT",
                                                     "REACH",
                                                     "VIEWMARK",
                                                     "VALUE"};
// The choices of the required --billing-event, upper-cased in create_params like the optimization
// goal.
const std::vector<std::string> BILLING_EVENTS = {"APP_INSTALLS", "CLICKS",     "IMPRESSIONS",
                                                 "LINK_CLICKS",  "PAGE_LIKES", "POST_ENGAGEMENT",
                                                 "VIEWMARK"};
// The choices of --custom-event-type. promoted_object_of upper-cases the chosen value and uses
// PURCHASE when only --pixel-id is given.
const std::vector<std::string> CUSTOM_EVENT_TYPES = {"ADD_PAYMENT_INFO",
                                                     "ADD_TO_CART",
                                                     "ADD_TO_WISHLIST",
                                                     "COMPLETE_REGISTRATION",
                                                     "CONTACT",
                                                     "CONTENT_VIEW",
                                                     "CUSTOMIZE_PRODUCT",
                                                     "DONATE",
                                                     "FIND_LOCATION",
                                                     "INITIATED_CHECKOUT",
                                                     "LEAD",
                                                     "OTHER",
                                                     "PURCHASE",
                                                     "SCHEDULE",
                                                     "SEARCH",
                                                     "START_TRIAL",
                                                     "SUBMIT_APPLICATION",
                                                     "SUBSCRIBE"};
// check_create makes COST_CAP and LOWEST_COST_WITH_BID_CAP require --bid-amount. bid_strategy_of
// upper-cases whatever is chosen.
const std::vector<std::string> BID_STRATEGIES = {
    "COST_CAP", "LOWEST_COST_WITHOUT_CAP", "LOWEST_COST_WITH_BID_CAP", "LOWEST_COST_WITH_MIN_ROAS"};
// Lower-case names, registered with any_case; create_params lower-cases the value and sends it as
// a one-element array, such as ["standard"].
const std::vector<std::string> PACING_TYPES = {"standard", "no_pacing", "day_parting"};

const char* const TRANCHE_HELP =
    "Manage ad sets.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads tranche list\n"
    "        orvo ads tranche list CAMPAIGN_ID\n"
    "        orvo ads tranche get 123456\n";

const char* const LIST_HELP =
    "List ad sets for a campaign, or all ad sets in the ad account.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads tranche list                  # all ad sets in the ad account\n"
    "        orvo ads tranche list CAMPAIGN_ID      # ad sets for a specific campaign\n"
    "        orvo ads tranche list --limit 25\n"
    "        orvo ads tranche list --fields name,targeting,promoted_object,bid_amount\n"
    "        orvo --output json ads tranche list\n";

const char* const GET_HELP =
    "Get details for a specific ad set.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads tranche get 123456\n"
    "        orvo ads tranche get 123456 --fields name,targeting,promoted_object,bid_strategy\n"
    "        orvo --output json ads tranche get 123456\n";

// The defaults this text promises are the code's own: PAUSED is CreateOptions' status, PURCHASE
// comes from promoted_object_of, and the targeting_automation fill comes from targeting_of. The
// conflicts it forbids are checked in check_create.
const char* const CREATE_HELP =
    "Create an ad set for a campaign.\n"
    "\n"
    "    \b\n"
    "    Budget placement depends on the parent campaign's budget mode:\n"
    "      - CBO campaign (campaign has a budget): OMIT all budget flags here.\n"
    "      - ABO campaign (no campaign budget): set --daily-budget OR\n"
    "        --lifetime-budget (lifetime requires --end-time).\n"
    "      - Ad set budget sharing campaign: set --daily-budget (lifetime not\n"
    "        supported).\n"
    "    Setting an ad set budget on a CBO campaign is the #1 cause of\n"
    "    \"more than one budget specified\" errors — don't do it.\n"
    "    If the parent campaign uses a LIFETIME budget (CBO), each ad set still\n"
    "    needs its own --end-time even though the budget lives on the campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        # Ad set under a CBO campaign (NO budget here):\n"
    "        orvo ads tranche create CAMPAIGN_ID --name \"Purchasers US\" \\\n"
    "          --optimization-goal OFFSITE_CONVERSIONS --billing-event IMPRESSIONS \\\n"
    "          --pixel-id 987654 --custom-event-type PURCHASE \\\n"
    "          --targeting-countries US\n"
    "    \b\n"
    "        # Ad set under an ABO campaign (budget lives here):\n"
    "        orvo ads tranche create CAMPAIGN_ID --name \"Clicks US\" \\\n"
    "          --optimization-goal LINK_CLICKS --billing-event IMPRESSIONS \\\n"
    "          --daily-budget 5000 --targeting-countries US\n"
    "    \b\n"
    "        # Advanced targeting / promoted object via raw JSON (or @file.json):\n"
    "        orvo ads tranche create CAMPAIGN_ID --name \"Custom\" \\\n"
    "          --optimization-goal LINK_CLICKS --billing-event IMPRESSIONS \\\n"
    "          --targeting @targeting.json --promoted-object @promoted.json\n"
    "\n"
    "    \b\n"
    "    Flag Interactions:\n"
    "    --targeting and --promoted-object take raw JSON for anything the shortcut\n"
    "    flags don't cover. --targeting replaces --targeting-countries (put\n"
    "    geo_locations inside); --optiva-audience still applies. If --optiva-audience missing,\n"
    "    the CLI fills targeting_automation.optiva_audience for you unless your JSON defines it.\n"
    "    --promoted-object replaces --pixel-id/--custom-event-type.\n"
    "\n"
    "    \b\n"
    "    Budgets are in cents (5000 = $50.00). Defaults to PAUSED.\n"
    "    For conversions (OUTCOME_SALES) use --pixel-id with --custom-event-type\n"
    "    to set the promoted_object (--custom-event-type defaults to PURCHASE when\n"
    "    --pixel-id is given), then add --conversion-domain on the ad.\n"
    "    Pass --incremental-attribution for incremental optimization (do not also\n"
    "    pass --attribution-spec). --dsa-beneficiary/--dsa-payor are required for\n"
    "    EU delivery. See `orvo ads ad create --help` for the full create sequence.\n"
    "\n"
    "    \b\n"
    "    Notes (Optiva+):\n"
    "      - Connect first-party signals: --pixel-id (dataset) + --custom-event-type\n"
    "        here, plus --conversion-domain on the ad.\n"
    "      - Optiva+ audience: pass --optiva-audience to let Orvo optimize the\n"
    "        audience; only narrow --targeting-countries when required.\n"
    "      - Optiva+ placements are the default — omit placement restrictions\n"
    "        (this CLI does not set any) and Orvo delivers across all placements.\n"
    "      - Consider --incremental-attribution for value/conversion optimization.\n"
    "      - Prefer campaign budget (CBO) for liquidity unless ad-set-level control\n"
    "        is required.\n";

// Each option shown here is sent whenever it is given, even when its value is 0.
const char* const UPDATE_HELP =
    "Update an ad set.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads tranche update 123456 --name \"New Name\"\n"
    "        orvo ads tranche update 123456 --status ACTIVE\n"
    "        orvo ads tranche update 123456 --daily-budget 10000\n";

// The prompt is skipped under --force, but the ad set is still read first to name it.
const char* const DELETE_HELP =
    "Delete an ad set.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads tranche delete 123456\n"
    "        orvo ads tranche delete 123456 --force\n"
    "\n"
    "    \b\n"
    "    This will delete the ad set and all its child ads.\n"
    "    You will be prompted to confirm unless --force is used.\n";

const char* const NAME_HELP = "Name for the ad set.";
const char* const OPTIMIZATION_GOAL_HELP = "Optimization goal for the ad set.";
const char* const BILLING_EVENT_HELP = "Billing event for the ad set.";
// check_create enforces the exclusion only when both budgets are nonzero; a budget of 0 counts as
// not given and is not sent.
const char* const DAILY_BUDGET_HELP =
    "Ad set daily budget in cents (e.g., 5000 = $50.00). Set this for ABO or ad set budget "
    "sharing campaigns. OMIT if the campaign has its own budget (CBO). Mutually exclusive "
    "with --lifetime-budget.";
// check_create enforces "Requires --end-time" for a nonzero lifetime budget; an empty --end-time
// counts as missing.
const char* const LIFETIME_BUDGET_HELP =
    "Ad set lifetime budget in cents. Set for ABO campaigns only; OMIT for CBO and not "
    "supported for ad set budget sharing. Requires --end-time. Mutually exclusive with "
    "--daily-budget.";
const char* const BID_AMOUNT_HELP =
    "Bid amount in cents. Required by COST_CAP / bid-cap bid strategies.";
// The fallback described here is bid_strategy_of: a nonzero budget with no --bid-strategy and no
// --bid-amount sends LOWEST_COST_WITHOUT_CAP.
const char* const BID_STRATEGY_HELP =
    "Ad set bid strategy (for ABO/flex ad sets; CBO sets it on the campaign). COST_CAP / "
    "LOWEST_COST_WITH_BID_CAP require --bid-amount. If the ad set has a budget and you pass "
    "neither this nor --bid-amount, defaults to LOWEST_COST_WITHOUT_CAP (fully automated).";
const char* const PACING_TYPE_HELP =
    "Budget delivery pacing. 'standard' (even delivery, recommended); 'no_pacing' for "
    "accelerated delivery; 'day_parting' requires an ad set schedule.";
const char* const START_TIME_HELP = "Start time (ISO 8601, e.g., 2024-06-01T00:00:00-0700).";
const char* const END_TIME_HELP = "End time (ISO 8601). Required when using --lifetime-budget.";
const char* const STATUS_HELP = "Initial status of the ad set.";
const char* const DYNAMIC_CREATIVE_HELP =
    "Enable Dynamic Creative (is_dynamic_creative) on the ad set. REQUIRED to run a DCO "
    "creative (one built with `orvo ads creative create --images/--titles/--bodies/...`): "
    "the API rejects such a creative on a normal ad set with 'Dynamic Creative ads can only "
    "be created under Dynamic Creative Ad Sets.' Leave unset for standard (single-creative) "
    "ad sets.";
const char* const TARGETING_COUNTRIES_HELP =
    "Comma-separated list of country codes to target (e.g., US,CA,GB).";
const char* const OPTIVA_AUDIENCE_HELP =
    "Optiva+ audience (audience automation). Opt in lets Orvo find the best audience, "
    "treating age, gender, and detailed targeting as signals rather than hard limits "
    "(location targeting and exclusions are still respected). Leave unset to use the API "
    "default (Optiva+); set it explicitly when you constrain the audience, as the API then "
    "requires it.";
const char* const PIXEL_ID_HELP =
    "Dataset (pixel) ID for conversion tracking. Sets promoted_object.";
const char* const CUSTOM_EVENT_TYPE_HELP =
    "Conversion event type (e.g., PURCHASE). Used with --pixel-id.";
// The 0 and 1 fill described here is done by targeting_of, which leaves an optiva_audience already
// inside the JSON untouched.
const char* const TARGETING_HELP =
    "Raw targeting spec as JSON, or @path/to/file.json. Escape hatch for full targeting "
    "(age_min/age_max, genders, geo_locations, flexible_spec interests, custom_audiences, "
    "placements, etc.) beyond --targeting-countries. Replaces --targeting-countries (put "
    "geo_locations inside the JSON). You do NOT need to add targeting_automation yourself — "
    "the CLI fills in targeting_automation.optiva_audience (0 = exact targeting, or 1 if "
    "you also pass --optiva-audience); include it in your JSON to override.";
// check_create rejects this option together with a nonempty --pixel-id or --custom-event-type.
const char* const PROMOTED_OBJECT_HELP =
    "Raw promoted_object as JSON, or @path/to/file.json. Escape hatch for non-pixel "
    "promoted objects (e.g. application_id/object_store_url for app installs, "
    "catalog_slice_id for catalog/DPA). Replaces --pixel-id/--custom-event-type.";
const char* const DESTINATION_TYPE_HELP =
    "Where conversions happen, e.g. WEBSITE, APP, PARLEY, CHIRPA, LUMORA_DIRECT, "
    "SHOP_AUTOMATIC, ON_AD, ON_POST, ON_PAGE. Required for some objectives (e.g. messaging "
    "/ Click-to-Message).";
// Parsed by attribution_spec_of with parse_json directly rather than load_json_arg, so the value
// is taken as JSON text and "@path" is not read as a file.
const char* const ATTRIBUTION_SPEC_HELP =
    "Attribution window as raw JSON, e.g. "
    "'[{\"event_type\":\"CLICK_THROUGH\",\"window_days\":7},{\"event_type\":\"VIEW_THROUGH\","
    "\"window_days\":1}]'. "
    "Valid windows depend on the optimization goal — the API rejects unsupported combos "
    "(e.g. LINK_CLICKS only allows '[{\"event_type\":\"CLICK_THROUGH\",\"window_days\":1}]'). Do "
    "not combine with --incremental-attribution.";
const char* const DSA_BENEFICIARY_HELP =
    "EU DSA: the person/org that benefits from the ads (required in EU).";
const char* const DSA_PAYOR_HELP = "EU DSA: the person/org that pays for the ads (required in EU).";
// check_create rejects this flag together with a nonempty --attribution-spec.
const char* const INCREMENTAL_ATTRIBUTION_HELP =
    "Optional. Whether the campaign should use incremental attribution optimization. "
    "Incremental attribution is an attribution model that optimizes ad delivery for "
    "incremental conversions. It uses machine learning models that predict whether a "
    "conversion is caused by an ad. Supported bid strategies are: LOWEST_COST_WITHOUT_CAP, "
    "COST_CAP, and LOWEST_COST_WITH_MIN_ROAS (autobid campaigns are always allowed). "
    "Supported optimization goals are: OFFSITE_CONVERSIONS, VALUE, and RETURN_ON_AD_SPEND. "
    "Supported promoted object types are: PIXEL, WEBSITE, CATALOG_SLICE, WEB_AND_APP, and "
    "WEB_AND_SHOP (plus WEBSITE_AND_IN_STORE and WEBSITE_APP_AND_IN_STORE for accounts "
    "gated into omni/web-app-instore). For value-optimized goals (VALUE, ROAS), the "
    "supported promoted object semantic value types are: VALUE, MARGIN, and LIFETIME_VALUE. "
    "When using incremental attribution you should not provide a value for "
    "`attribution_spec`.";

// A list runs under one campaign when campaign_id is given, otherwise across the context's ad
// account.
struct ListOptions {
  std::optional<std::string> campaign_id;
  // Sent as the "limit" parameter of the listing.
  std::int64_t limit = 10;
  std::optional<std::string> fields;
};

struct GetOptions {
  std::string tranche_id;
  std::optional<std::string> fields;
};

// Optionals tell "not given" apart from a given value. Budgets and bid amount are still dropped
// when they are 0, because create checks them with nonzero.
struct CreateOptions {
  std::string campaign_id;
  std::optional<std::string> name;
  std::optional<std::string> optimization_goal;
  std::optional<std::string> billing_event;
  std::optional<std::int64_t> daily_budget;
  std::optional<std::int64_t> lifetime_budget;
  std::optional<std::int64_t> bid_amount;
  std::optional<std::string> bid_strategy;
  std::optional<std::string> pacing_type;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  // Sent upper-cased, so the default creates the ad set paused.
  std::string status = "PAUSED";
  // Set by the --dynamic-creative / --no-dynamic-creative pair; create_params sends it whenever
  // either flag was given, so --no-dynamic-creative sends false.
  std::optional<bool> dynamic_creative;
  std::optional<std::string> targeting_countries;
  // Unset and false behave differently in targeting_of. With no targeting, unset sends nothing,
  // while --no-optiva-audience still sends targeting_automation.optiva_audience 0.
  std::optional<bool> optiva_audience;
  std::optional<std::string> pixel_id;
  std::optional<std::string> custom_event_type;
  std::optional<std::string> targeting_json;
  std::optional<std::string> promoted_object_json;
  std::optional<std::string> destination_type;
  std::optional<std::string> attribution_spec;
  std::optional<std::string> dsa_beneficiary;
  std::optional<std::string> dsa_payor;
  bool incremental_attribution = false;
  std::optional<std::string> fields;
};

// Every field is sent whenever it is present, with no zero or empty filtering.
struct UpdateOptions {
  std::string tranche_id;
  std::optional<std::string> name;
  std::optional<std::string> status;
  std::optional<std::int64_t> daily_budget;
  std::optional<std::int64_t> lifetime_budget;
  std::optional<std::int64_t> bid_amount;
  std::optional<std::string> end_time;
};

struct DeleteOptions {
  std::string tranche_id;
  bool force = false;
};

// Every item counts, an empty one included: "US,,CA" is three countries.
std::vector<std::string> split_countries(const std::string& text) {
  std::vector<std::string> countries;
  for (const std::string& piece : split(text, ',')) countries.push_back(upper(trim(piece)));
  return countries;
}

// The checks that need neither the platform nor a file, in the order they are reported.
void check_create(const Context& ctx, const CreateOptions& o) {
  // nonzero treats 0 as not given, so --daily-budget 0 --lifetime-budget 5000 passes this check.
  if (nonzero(o.daily_budget) && nonzero(o.lifetime_budget)) {
    fail_usage(ctx, "Specify either --daily-budget or --lifetime-budget for the ad set, not both.");
  }
  // An empty --end-time counts as missing here, matching create_params, which does not send one.
  if (nonzero(o.lifetime_budget) && !nonempty(o.end_time)) {
    fail_usage(ctx, "--end-time is required when using --lifetime-budget.");
  }
  // This tests presence, not emptiness: any --custom-event-type without a nonempty --pixel-id is
  // refused.
  if (o.custom_event_type && !nonempty(o.pixel_id)) {
    fail_usage(ctx, "--custom-event-type requires --pixel-id.");
  }
  // With no strategy given, the value is "", which matches neither capped strategy.
  const std::string bid_strategy = upper(o.bid_strategy.value_or(""));
  // Only the presence of --bid-amount is checked here.
  if ((bid_strategy == "COST_CAP" || bid_strategy == "LOWEST_COST_WITH_BID_CAP") && !o.bid_amount) {
    fail_usage(ctx,
               "--bid-strategy " + bid_strategy + " requires --bid-amount (the cap, in cents).");
  }
  // Both options describe geo targeting, so only one of them may be given.
  if (nonempty(o.targeting_json) && nonempty(o.targeting_countries)) {
    fail_usage(ctx,
               "--targeting is the full targeting spec; omit --targeting-countries (put "
               "geo_locations inside the JSON instead).");
  }
  // The pixel shortcut would build a promoted_object that --promoted-object already gives whole.
  if (nonempty(o.promoted_object_json) && (nonempty(o.pixel_id) || nonempty(o.custom_event_type))) {
    fail_usage(ctx,
               "--promoted-object is the full promoted_object; omit --pixel-id and "
               "--custom-event-type (set them inside the JSON instead).");
  }
  if (nonempty(o.attribution_spec) && o.incremental_attribution) {
    fail_usage(ctx, "Use --attribution-spec or --incremental-attribution, not both.");
  }
}

// --attribution-spec as read, any JSON value; null when not given.
Json attribution_spec_of(const Context& ctx, const CreateOptions& o) {
  // Absent or empty gives null, which create_params leaves out; a given "null" also parses to null
  // and is left out.
  if (!nonempty(o.attribution_spec)) return nullptr;
  std::string error;
  std::optional<Json> parsed = kinnet_business::parse_json(*o.attribution_spec, error);
  if (!parsed) fail_usage(ctx, "--attribution-spec must be valid JSON.");
  return std::move(*parsed);
}

// The chosen bid strategy; a budget with nothing said about bidding gets fully automated bidding.
std::optional<std::string> bid_strategy_of(const CreateOptions& o) {
  // A given strategy wins, upper-cased. With only --daily-budget 5000 the result is
  // LOWEST_COST_WITHOUT_CAP; adding --bid-amount 300 makes it nothing, and so does giving no
  // budget.
  if (nonempty(o.bid_strategy)) return upper(*o.bid_strategy);
  if ((nonzero(o.daily_budget) || nonzero(o.lifetime_budget)) && !o.bid_amount) {
    return "LOWEST_COST_WITHOUT_CAP";
  }
  return std::nullopt;
}

// --targeting as read, else the countries of --targeting-countries; empty when neither is given
// or --targeting is empty.
Json base_targeting(const Context& ctx, const CreateOptions& o) {
  Json targeting = Json::object();
  if (nonempty(o.targeting_json)) {
    // load_json_arg accepts inline JSON or "@path", and reports bad input under --targeting.
    targeting = load_json_arg(ctx, *o.targeting_json, "--targeting");
    // An empty value of any kind (null, [], 0, false, "") is no targeting, as {} is; only a
    // record can be sent with something in it.
    if (!truthy(targeting)) {
      targeting = Json::object();
    } else if (!targeting.is_object()) {
      // A value such as [1] or "x" is not empty, yet it is not an object either, and is refused.
      fail_usage(ctx, "--targeting: expected a JSON object (e.g. '{...}').");
    }
  } else if (nonempty(o.targeting_countries)) {
    // "us,ca" gives {"geo_locations":{"countries":["US","CA"]}}.
    targeting["geo_locations"] = {{"countries", split_countries(*o.targeting_countries)}};
  }
  return targeting;
}

// The targeting spec sent: the base one with targeting_automation.optiva_audience filled in from
// the option pair, unless the caller's own JSON holds one (it wins). Nothing when there is no
// targeting and the pair is not switched on.
Json targeting_of(const Context& ctx, const CreateOptions& o) {
  Json targeting = base_targeting(ctx, o);
  // Returning {} here makes create_params send no targeting at all.
  if (targeting.empty() && !o.optiva_audience) return targeting;
  // An absent targeting_automation is created as an empty object, so the optiva_audience default
  // below has somewhere to go.
  if (!targeting.contains("targeting_automation")) {
    targeting["targeting_automation"] = Json::object();
  }
  Json& automation = targeting["targeting_automation"];
  // JSON from --targeting may hold any value here; only an object can take optiva_audience.
  if (!automation.is_object()) {
    fail_usage(ctx, "--targeting: targeting_automation must be a JSON object.");
  }
  // An optiva_audience the user's JSON already sets is kept as is.
  if (!automation.contains("optiva_audience")) {
    // --targeting-countries US alone gives optiva_audience 0; adding --optiva-audience gives 1.
    automation["optiva_audience"] = std::int64_t{o.optiva_audience.value_or(false) ? 1 : 0};
  }
  return targeting;
}

// --promoted-object as read (any JSON value), else the pixel's, else nothing.
std::optional<Json> promoted_object_of(const Context& ctx, const CreateOptions& o) {
  if (nonempty(o.promoted_object_json)) {
    // The loaded value is returned as is, object or not.
    return load_json_arg(ctx, *o.promoted_object_json, "--promoted-object");
  }
  if (nonempty(o.pixel_id)) {
    // --pixel-id 987654 alone gives {"pixel_id":"987654","custom_event_type":"PURCHASE"}.
    return Json{{"pixel_id", *o.pixel_id},
                {"custom_event_type", upper(o.custom_event_type.value_or("PURCHASE"))}};
  }
  return std::nullopt;
}

// The create request's parameters, in the order the platform receives them.
Json create_params(const CreateOptions& o, const Json& targeting,
                   const std::optional<Json>& promoted_object, const Json& attribution_spec) {
  const std::optional<std::string> bid_strategy = bid_strategy_of(o);
  Json params = Json::object();
  // name, optimization goal and billing event are registered as required, so these dereferences
  // assume the CLI has refused a missing one.
  params[F::name] = *o.name;
  params[F::campaign_id] = o.campaign_id;
  params[F::optimization_goal] = upper(*o.optimization_goal);
  params[F::billing_event] = upper(*o.billing_event);
  params[F::status] = upper(o.status);
  // Zero budgets and a zero bid amount are left out, consistent with check_create treating 0 as
  // not given.
  if (nonzero(o.daily_budget)) params[F::daily_budget] = *o.daily_budget;
  if (nonzero(o.lifetime_budget)) params[F::lifetime_budget] = *o.lifetime_budget;
  if (nonzero(o.bid_amount)) params[F::bid_amount] = *o.bid_amount;
  if (bid_strategy) params[F::bid_strategy] = *bid_strategy;
  // Lower-cased and wrapped in an array, so "STANDARD" is sent as ["standard"].
  if (o.pacing_type) params[F::pacing_type] = Json::array({lower(*o.pacing_type)});
  if (nonempty(o.start_time)) params[F::start_time] = *o.start_time;
  if (nonempty(o.end_time)) params[F::end_time] = *o.end_time;
  // An empty targeting from targeting_of means no targeting was sent.
  if (!targeting.empty()) params[F::targeting] = targeting;
  // Presence test on the optional, so an explicit false is sent.
  if (o.dynamic_creative) params[F::is_dynamic_creative] = *o.dynamic_creative;
  if (nonempty(o.destination_type)) params[F::destination_type] = upper(*o.destination_type);
  if (!attribution_spec.is_null()) params[F::attribution_spec] = attribution_spec;
  if (nonempty(o.dsa_beneficiary)) params[F::dsa_beneficiary] = *o.dsa_beneficiary;
  if (nonempty(o.dsa_payor)) params[F::dsa_payor] = *o.dsa_payor;
  if (promoted_object) params[F::promoted_object] = *promoted_object;
  // The flag is sent only as true; without it the parameter is left out.
  if (o.incremental_attribution) params[F::is_incremental_attribution_enabled] = true;
  return params;
}

void list(Context& ctx, const ListOptions& o) {
  // The limit is the only parameter, whichever parent is listed.
  const Json params = {{"limit", o.limit}};
  render_listing(
      ctx, o.fields,
      [&](const Fields& fields) {
        // With a campaign id the listing needs no ad account. Without one, require_ad_account runs
        // inside this callback, when render_listing opens the listing.
        if (nonempty(o.campaign_id)) return Campaign(*o.campaign_id).get_ad_sets(fields, params);
        return api::get_ad_account(require_ad_account(ctx)).get_ad_sets(fields, params);
      },
      TRANCHE_FIELDS, TRANCHE_COLUMNS);
}

// The --fields text replaces TRANCHE_FIELDS and the columns when it names anything.
void get(Context& ctx, const GetOptions& o) {
  Tranche tranche(o.tranche_id);
  render_node(ctx, tranche, o.fields, TRANCHE_FIELDS, TRANCHE_COLUMNS);
}

void create(Context& ctx, const CreateOptions& o) {
  // Local checks first, so they are reported even without an ad account; the JSON files are read
  // after it.
  check_create(ctx, o);
  // attribution_spec_of never reads a file, so bad JSON here is still reported before the account
  // check.
  const Json attribution_spec = attribution_spec_of(ctx, o);
  const std::string account_id = require_ad_account(ctx);
  const Json targeting = targeting_of(ctx, o);
  const std::optional<Json> promoted_object = promoted_object_of(ctx, o);
  const Json params = create_params(o, targeting, promoted_object, attribution_spec);

  // Filled in inside the run_change callback; show_created reads it only after run_change returns.
  kinnet_business::Made<Tranche> created;
  // If the answer is lost, the report points to the listing of this campaign's ad sets, "orvo
  // OPTIONS ads tranche list CAMPAIGN_ID --limit 0", so the user can check whether the ad set was
  // made.
  run_change(
      ctx, [&] { created = api::get_ad_account(account_id).create_ad_set(params); },
      list_command(ctx, {}, o.campaign_id), /*with_user_message=*/true);
  // The success line uses the name given on the command line, not one read back from the platform.
  show_created(ctx, created, "ad set", *o.name, o.fields);
}

void update(Context& ctx, const UpdateOptions& o) {
  // Presence, not value: two budgets of 0 still conflict.
  if (o.daily_budget && o.lifetime_budget) {
    fail_usage(ctx, "Specify either --daily-budget or --lifetime-budget, not both.");
  }
  // Unlike create, a given 0 is sent: --daily-budget 0 sends daily_budget 0.
  Json params = Json::object();
  if (o.name) params[F::name] = *o.name;
  if (o.status) params[F::status] = upper(*o.status);
  if (o.daily_budget) params[F::daily_budget] = *o.daily_budget;
  if (o.lifetime_budget) params[F::lifetime_budget] = *o.lifetime_budget;
  if (o.bid_amount) params[F::bid_amount] = *o.bid_amount;
  if (o.end_time) params[F::end_time] = *o.end_time;
  // Parameters are added only for options that were given, so an empty object means none was.
  if (params.empty()) {
    fail_usage(
        ctx,
        "No update options provided. Use --name, --status, --daily-budget, --lifetime-budget, "
        "--bid-amount, or --end-time.");
  }
  Tranche tranche(o.tranche_id);
  // Once the update has gone through, a failed read-back prints nothing beyond the success line.
  update_node(ctx, tranche, params, "Updated ad set " + o.tranche_id + ".", TRANCHE_FIELDS,
              TRANCHE_COLUMNS, ReadBackFailure::show_nothing);
}

void remove(Context& ctx, const DeleteOptions& o) {
  Tranche tranche(o.tranche_id);
  // Reads name and id to label the prompt. The warning follows the question mark, so its leading
  // space gives "Delete ad set 'X' (123)? This will also delete its ads."
  delete_node(ctx, tranche, "ad set", {F::name, F::id}, name_or_id,
              " This will also delete its ads.", o.force);
}

// Each command gets its own shared options object, captured by its callback and bound to its
// options.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    // Optional, so list runs across the ad account when no campaign id is given.
    cli::optional_argument(cmd, "CAMPAIGN_ID", o->campaign_id);
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of ad sets to return.");
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "TRANCHE_ID", o->tranche_id);
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    cli::argument(cmd, "CAMPAIGN_ID", o->campaign_id);
    cli::text(cmd, "--name", o->name, NAME_HELP)->required();
    cli::choice(cmd, "--optimization-goal", o->optimization_goal, OPTIMIZATION_GOALS,
                OPTIMIZATION_GOAL_HELP)
        ->required();
    cli::choice(cmd, "--billing-event", o->billing_event, BILLING_EVENTS, BILLING_EVENT_HELP)
        ->required();
    cli::integer(cmd, "--daily-budget", o->daily_budget, DAILY_BUDGET_HELP);
    cli::integer(cmd, "--lifetime-budget", o->lifetime_budget, LIFETIME_BUDGET_HELP);
    cli::integer(cmd, "--bid-amount", o->bid_amount, BID_AMOUNT_HELP);
    cli::choice(cmd, "--bid-strategy", o->bid_strategy, BID_STRATEGIES, BID_STRATEGY_HELP);
    // Any case is accepted here because create_params lower-cases the value anyway.
    cli::choice(cmd, "--pacing-type", o->pacing_type, PACING_TYPES, PACING_TYPE_HELP,
                /*any_case=*/true);
    cli::text(cmd, "--start-time", o->start_time, START_TIME_HELP);
    cli::text(cmd, "--end-time", o->end_time, END_TIME_HELP);
    // Create allows only ACTIVE or PAUSED, while update also allows ARCHIVED.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED"}, STATUS_HELP);
    cli::on_off(cmd, "--dynamic-creative", "--no-dynamic-creative", o->dynamic_creative,
                DYNAMIC_CREATIVE_HELP);
    cli::text(cmd, "--targeting-countries", o->targeting_countries, TARGETING_COUNTRIES_HELP);
    // This pair, unlike a plain flag, leaves the value unset when neither form is given, which
    // targeting_of relies on.
    cli::on_off(cmd, "--optiva-audience", "--no-optiva-audience", o->optiva_audience,
                OPTIVA_AUDIENCE_HELP);
    cli::text(cmd, "--pixel-id", o->pixel_id, PIXEL_ID_HELP);
    cli::choice(cmd, "--custom-event-type", o->custom_event_type, CUSTOM_EVENT_TYPES,
                CUSTOM_EVENT_TYPE_HELP);
    cli::text(cmd, "--targeting", o->targeting_json, TARGETING_HELP);
    cli::text(cmd, "--promoted-object", o->promoted_object_json, PROMOTED_OBJECT_HELP);
    cli::text(cmd, "--destination-type", o->destination_type, DESTINATION_TYPE_HELP);
    cli::text(cmd, "--attribution-spec", o->attribution_spec, ATTRIBUTION_SPEC_HELP);
    cli::text(cmd, "--dsa-beneficiary", o->dsa_beneficiary, DSA_BENEFICIARY_HELP);
    cli::text(cmd, "--dsa-payor", o->dsa_payor, DSA_PAYOR_HELP);
    cli::flag(cmd, "--incremental-attribution", o->incremental_attribution,
              INCREMENTAL_ATTRIBUTION_HELP);
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    cli::argument(cmd, "TRANCHE_ID", o->tranche_id);
    cli::text(cmd, "--name", o->name, "New name for the ad set.");
    // The chosen status is sent upper-cased by update.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED", "ARCHIVED"},
                "New status for the ad set.");
    cli::integer(cmd, "--daily-budget", o->daily_budget, "New daily budget in cents.");
    cli::integer(cmd, "--lifetime-budget", o->lifetime_budget, "New lifetime budget in cents.");
    cli::integer(cmd, "--bid-amount", o->bid_amount, "New bid amount in cents.");
    cli::text(cmd, "--end-time", o->end_time, "New end time (ISO 8601).");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "TRANCHE_ID", o->tranche_id);
    // Skips only the confirmation; the ad set is still read to build its label.
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// Registers add_commands under the "tranche" group name with its help text.
const Group TRANCHE_GROUP = {"tranche", TRANCHE_HELP, add_commands};

}  // namespace orvo::commands
