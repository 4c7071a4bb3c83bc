// The `campaign` group: list, get, create, update and delete campaigns.
#include <algorithm>
#include <cctype>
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

using kinnet_business::Campaign;
using kinnet_business::Fields;
using kinnet_business::Json;
using F = Campaign::Field;

// Fields requested by list, get and the read-back after update.
const std::vector<std::string> CAMPAIGN_FIELDS = {
    "name",         "id",           "effective_status",
    "objective",    "daily_budget", "lifetime_budget",
    "bid_strategy", "start_time",   "stop_time"};
// Table columns of list, get and update.
const std::vector<std::string> CAMPAIGN_COLUMNS = {
    "name",         "effective_status", "id",           "objective",
    "daily_budget", "lifetime_budget",  "bid_strategy", "start_time"};

// Choices for create's --objective; create_params upper-cases the value before sending it, and an
// absent objective would be sent as an empty string.
const std::vector<std::string> OBJECTIVES = {"OUTCOME_APP_PROMOTION", "OUTCOME_AWARENESS",
                                             "OUTCOME_ENGAGEMENT",    "OUTCOME_LEADS",
                                             "OUTCOME_SALES",         "OUTCOME_TRAFFIC"};
// Shared by create's and update's --bid-strategy options; both upper-case the chosen value before
// sending it.
const std::vector<std::string> BID_STRATEGIES = {
    "COST_CAP", "LOWEST_COST_WITHOUT_CAP", "LOWEST_COST_WITH_BID_CAP", "LOWEST_COST_WITH_MIN_ROAS"};
// check_create upper-cases --buying-type before comparing it with "RESERVED", so the sharing
// conflict is caught whatever case the value holds.
const std::vector<std::string> BUYING_TYPES = {"AUCTION", "RESERVED"};
// Registered with any_case on create; the value is lower-cased both for the no_pacing check and
// for the one-element array that is sent.
const std::vector<std::string> PACING_TYPES = {"standard", "no_pacing"};
// The single choice for --smart-promotion-type, upper-cased before it is sent.
const std::vector<std::string> SMART_PROMOTION_TYPES = {"GUIDED_CREATION"};
// Checked by parse_special_ad_categories, not by the option parser: "NONE" is accepted beside them.
const std::vector<std::string> SPECIAL_AD_CATEGORIES = {"CREDIT",
                                                        "EMPLOYMENT",
                                                        "FINANCIAL_PRODUCTS_SERVICES",
                                                        "HOUSING",
                                                        "ISSUES_ELECTIONS_POLITICS",
                                                        "ONLINE_GAMBLING_AND_GAMING"};

// Supplied by bid_strategy_of when a CBO or flex campaign gets no --bid-strategy. Because
// check_create asks bid_strategy_of, this default also counts against no_pacing: --daily-budget
// 5000 --pacing-type no_pacing fails.
const char* const DEFAULT_BID_STRATEGY = "LOWEST_COST_WITHOUT_CAP";

// Help text of the whole group, stored in CAMPAIGN_GROUP beside the group name.
const char* const CAMPAIGN_HELP =
    "Manage campaigns.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign list\n"
    "        orvo ads campaign get 123456\n"
    "        orvo ads campaign create --name \"My Campaign\"\n";

const char* const LIST_HELP =
    "List campaigns in the ad account.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign list\n"
    "        orvo ads campaign list --limit 25\n"
    "        orvo ads campaign list --fields name,objective,spend_cap,buying_type\n"
    "        orvo --output json ads campaign list\n";

const char* const GET_HELP =
    "Get details for a specific campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign get 123456\n"
    "        orvo ads campaign get 123456 --fields name,objective,spend_cap,budget_remaining\n"
    "        orvo --output json ads campaign get 123456\n";

// The budget, bid-strategy and pacing placement rules listed here are the ones check_create turns
// into usage errors; the defaults it names come from CreateOptions::status and bid_strategy_of.
const char* const CREATE_HELP =
    "Create a campaign.\n"
    "\n"
    "    \b\n"
    "    Budget modes — pick exactly ONE (they are mutually exclusive):\n"
    "      1. CBO / campaign budget (recommended for liquidity):\n"
    "         set --daily-budget OR --lifetime-budget HERE and do NOT set a\n"
    "         budget on any ad set.\n"
    "      2. ABO / ad set budget:\n"
    "         omit the campaign budget; set --daily-budget/--lifetime-budget on\n"
    "         each ad set instead.\n"
    "      3. Ad set budget sharing (flex):\n"
    "         omit the campaign budget, pass --tranche-budget-sharing, and set a\n"
    "         --daily-budget on each ad set (lifetime budgets are not supported).\n"
    "\n"
    "    \b\n"
    "    Bid strategy & pacing placement (frequent failures):\n"
    "      - --bid-strategy is for CBO and flex campaigns; for CBO/flex the CLI\n"
    "        defaults it to LOWEST_COST_WITHOUT_CAP if you don't pick one. For plain\n"
    "        ABO, OMIT it here and pass --bid-strategy on the ad set.\n"
    "      - --pacing-type is campaign-level only with a campaign budget (CBO); for\n"
    "        ABO/flex set pacing on the ad set.\n"
    "    A budgetless campaign is created as plain ABO automatically (no extra flags\n"
    "    needed); add --tranche-budget-sharing only for flex.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        # 1. CBO sales campaign (budget on the campaign):\n"
    "        orvo ads campaign create --name \"Sales CBO\" --objective OUTCOME_SALES \\\n"
    "          --daily-budget 5000\n"
    "    \b\n"
    "        # 2. ABO campaign (budget lives on the ad sets):\n"
    "        orvo ads campaign create --name \"Sales ABO\" --objective OUTCOME_SALES\n"
    "    \b\n"
    "        # 3. Ad set budget sharing campaign (no campaign budget):\n"
    "        orvo ads campaign create --name \"Sales Flex\" --objective OUTCOME_SALES \\\n"
    "          --tranche-budget-sharing\n"
    "\n"
    "    \b\n"
    "    Budgets are in cents (5000 = $50.00). Defaults to PAUSED.\n"
    "    For conversions: use --objective OUTCOME_SALES, then create an ad set with\n"
    "    --pixel-id + --custom-event-type, and an ad with --conversion-domain.\n"
    "    For regulated ads pass --special-ad-categories. See\n"
    "    `orvo ads ad create --help` for the full campaign -> tranche -> creative -> ad\n"
    "    sequence.\n"
    "\n"
    "    \b\n"
    "    Notes (Optiva+):\n"
    "      - Prefer CBO / campaign budget unless ad-set-level control\n"
    "        is required.\n"
    "      - Connect first-party signals: --pixel-id (dataset) + --custom-event-type\n"
    "        on the ad set, plus --conversion-domain on the ad.\n"
    "      - Provide diverse creative — use DCO (`orvo ads creative create\n"
    "        --images/--titles/--bodies/...`).\n"
    "      - Use broad / Optiva+ audiences and Optiva+ placements; only narrow\n"
    "        --targeting-countries when required.\n"
    "      - Consider --incremental-attribution for value/conversion optimization.\n";

// Only the five options checked in update can be changed; any other change needs a different
// command.
const char* const UPDATE_HELP =
    "Update a campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign update 123456 --name \"New Name\"\n"
    "        orvo ads campaign update 123456 --status ACTIVE\n"
    "        orvo ads campaign update 123456 --daily-budget 10000\n"
    "        orvo ads campaign update 123456 --bid-strategy COST_CAP\n";

// delete_node is also given its own suffix about child ad sets and ads, so the confirmation prompt
// repeats this warning.
const char* const DELETE_HELP =
    "Delete a campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign delete 123456\n"
    "        orvo ads campaign delete 123456 --force\n"
    "\n"
    "    \b\n"
    "    This will delete the campaign and all its child ad sets and ads.\n"
    "    You will be prompted to confirm unless --force is used.\n";

// Help for create's --bid-strategy; the ABO rejection it describes is check_create's third test,
// and the default is bid_strategy_of's.
const char* const BID_STRATEGY_HELP =
    "Campaign-level bid strategy for CBO (budgeted) and ad set budget sharing (flex) campaigns. "
    "For a plain ABO campaign, OMIT this and pass --bid-strategy on the ad set instead. For "
    "CBO/flex the CLI defaults to LOWEST_COST_WITHOUT_CAP (fully automated) when you don't pick "
    "one (flex requires a bid strategy). COST_CAP / LOWEST_COST_WITH_BID_CAP / "
    "LOWEST_COST_WITH_MIN_ROAS require a bid/ROAS input on the ad set.";

// Help for the on/off pair whose unset state is kept apart from off in
// CreateOptions::tranche_budget_sharing.
const char* const TRANCHE_BUDGET_SHARING_HELP =
    "Ad set budget sharing (flex). Budget stays on the ad sets and up to 20% is shared across "
    "them. Requires NO campaign budget and a daily ad set budget. Leave unset for plain CBO or "
    "ABO.";

// Help for create's --pacing-type; check_create rejects it without a campaign budget and rejects
// no_pacing with any other bid strategy.
const char* const PACING_TYPE_HELP =
    "Budget delivery pacing. 'standard' (even delivery, recommended); 'no_pacing' for accelerated "
    "delivery (only allowed with --bid-strategy LOWEST_COST_WITH_BID_CAP). Campaign-level pacing "
    "requires a campaign budget (CBO); for ABO/flex set --pacing-type on the ad set.";

// Filled by the list command's parser; limit is sent as the "limit" request parameter, and fields
// is passed to render_listing with the default fields and columns.
struct ListOptions {
  std::int64_t limit = 10;
  std::optional<std::string> fields;
};

// campaign_id is the positional CAMPAIGN_ID; fields is handed to render_node with the defaults.
struct GetOptions {
  std::string campaign_id;
  std::optional<std::string> fields;
};

// Every value create may send. Unset optionals and zero budgets or caps are left out of the
// request.
struct CreateOptions {
  std::optional<std::string> name;
  std::optional<std::string> objective;
  std::optional<std::int64_t> daily_budget;
  std::optional<std::int64_t> lifetime_budget;
  // Default for --status; create_params sends it upper-cased, so a campaign starts PAUSED unless
  // ACTIVE is chosen.
  std::string status = "PAUSED";
  std::optional<std::string> bid_strategy;
  std::optional<std::string> buying_type;
  std::optional<std::int64_t> spend_cap;
  std::optional<std::string> start_time;
  std::optional<std::string> stop_time;
  std::optional<std::string> special_ad_categories;
  // Sent only when true; the default false is never written to the request.
  bool is_skadnetwork_attribution = false;
  // Three states: unset, explicit on, explicit off. create_params treats unset differently from
  // off, so a plain bool would lose that.
  std::optional<bool> tranche_budget_sharing;
  std::optional<std::string> smart_promotion_type;
  std::optional<std::string> pacing_type;
  std::optional<std::string> fields;
};

// All changes are optional, but update fails unless at least one of them is given.
struct UpdateOptions {
  std::string campaign_id;
  std::optional<std::string> name;
  std::optional<std::string> status;
  std::optional<std::int64_t> daily_budget;
  std::optional<std::int64_t> lifetime_budget;
  std::optional<std::string> bid_strategy;
};

// force skips the confirmation prompt inside delete_node.
struct DeleteOptions {
  std::string campaign_id;
  bool force = false;
};

// "housing, employment" -> ["HOUSING", "EMPLOYMENT"]; "NONE" and empty items are dropped.
std::vector<std::string> parse_special_ad_categories(const Context& ctx,
                                                     const std::optional<std::string>& raw) {
  // Stays empty for an absent or empty option; create_params still sends it, as an empty array.
  std::vector<std::string> categories;
  // An absent option and an empty text both give no categories, so the value "" and leaving the
  // option out mean the same.
  if (!raw || raw->empty()) return categories;
  // Each piece is trimmed and upper-cased before the test. For example, " housing ,none,,credit"
  // gives "HOUSING", a skipped "NONE", a skipped empty item and "CREDIT".
  for (const std::string& typed : split(*raw, ',')) {
    const std::string piece = upper(trim(typed));
    // "NONE" is skipped, never kept, so "NONE,HOUSING" sends only HOUSING. Duplicates are not
    // removed.
    if (piece.empty() || piece == "NONE") continue;
    if (std::find(SPECIAL_AD_CATEGORIES.begin(), SPECIAL_AD_CATEGORIES.end(), piece) ==
        SPECIAL_AD_CATEGORIES.end()) {
      // Builds the list shown in the error: each category followed by ", ", and then "NONE" at the
      // end.
      std::string valid;
      for (const auto& c : SPECIAL_AD_CATEGORIES) valid += c + ", ";
      fail_usage(ctx, "Invalid special ad category '" + piece + "'.\nValid: " + valid + "NONE");
    }
    categories.push_back(piece);
  }
  return categories;
}

// Either budget counts only when nonzero, so --daily-budget 0 alone still makes a budgetless (ABO
// or flex) campaign.
bool has_campaign_budget(const CreateOptions& o) {
  return nonzero(o.daily_budget) || nonzero(o.lifetime_budget);
}

// Only an explicit --tranche-budget-sharing counts; off and unset differ only in what is sent.
bool shares_budget(const CreateOptions& o) {
  // Comparing the optional with true is false both for unset and for --no-tranche-budget-sharing.
  return o.tranche_budget_sharing == true;
}

// The bid strategy given, else the automated one for a CBO or flex campaign, which needs one.
std::optional<std::string> bid_strategy_of(const CreateOptions& o) {
  // An explicit choice is returned as given; check_create has already rejected it for a plain ABO
  // campaign.
  if (o.bid_strategy) return o.bid_strategy;
  // For example, --daily-budget 5000 alone yields LOWEST_COST_WITHOUT_CAP, while a budgetless
  // campaign without sharing yields nothing and sends no bid_strategy.
  if (has_campaign_budget(o) || shares_budget(o)) return DEFAULT_BID_STRATEGY;
  return std::nullopt;
}

// The budget, bidding and pacing conflicts, in the order they are reported.
void check_create(const Context& ctx, const CreateOptions& o) {
  // Both budgets present and nonzero is the first conflict checked. A zero one is ignored, so
  // "--daily-budget 0 --lifetime-budget 100" passes.
  if (nonzero(o.daily_budget) && nonzero(o.lifetime_budget)) {
    fail_usage(ctx,
               "Specify either --daily-budget or --lifetime-budget for the campaign, not both.");
  }
  // Computed once and reused by the sharing, bid-strategy and pacing tests below.
  const bool budget = has_campaign_budget(o);
  const bool sharing = shares_budget(o);
  if (sharing && budget) {
    fail_usage(
        ctx,
        "Conflicting budget setup: --tranche-budget-sharing keeps the budget on the ad sets, so "
        "the campaign must NOT have a budget.\nEither drop --daily-budget/--lifetime-budget here "
        "and set a --daily-budget on each ad set, or keep the campaign budget (CBO) and omit "
        "--tranche-budget-sharing.");
  }
  // Only tested when sharing is on; RESERVED without sharing passes.
  if (sharing && o.buying_type && upper(*o.buying_type) == "RESERVED") {
    fail_usage(ctx, "--tranche-budget-sharing is not supported with --buying-type RESERVED.");
  }
  // Tests the given --bid-strategy, not bid_strategy_of, so the automatic default can never trip
  // this check.
  if (o.bid_strategy && !budget && !sharing) {
    fail_usage(
        ctx,
        "--bid-strategy is a campaign-level setting for CBO or ad set budget sharing (flex) "
        "campaigns.\nFor a plain ABO campaign, omit it here and pass --bid-strategy on `orvo ads "
        "tranche create` instead.");
  }
  // Flex counts as budgetless here, so --tranche-budget-sharing with --pacing-type is rejected
  // too.
  if (o.pacing_type && !budget) {
    fail_usage(
        ctx,
        "--pacing-type is a campaign-level setting that requires a campaign budget (CBO). For an "
        "ABO or flex campaign, set --pacing-type on `orvo ads tranche create` instead.");
  }
  // Goes through bid_strategy_of, so the CBO default counts. With no strategy the value is "",
  // which never matches, but that case has already failed the budget test above.
  if (o.pacing_type && lower(*o.pacing_type) == "no_pacing" &&
      upper(bid_strategy_of(o).value_or("")) != "LOWEST_COST_WITH_BID_CAP") {
    fail_usage(ctx,
               "--pacing-type no_pacing (accelerated delivery) is only allowed with --bid-strategy "
               "LOWEST_COST_WITH_BID_CAP. Use 'standard' pacing, or set --bid-strategy "
               "LOWEST_COST_WITH_BID_CAP (with a --bid-amount on the ad set).");
  }
}

// The create request's parameters, in the order the platform receives them.
Json create_params(const Context& ctx, const CreateOptions& o) {
  // Resolved once, so the default applies to the request exactly as check_create judged it.
  const std::optional<std::string> bid_strategy = bid_strategy_of(o);
  Json params = Json::object();
  // --name and --objective are required by the parser; value_or("") only covers a missing value.
  params[F::name] = o.name.value_or("");
  params[F::objective] = upper(o.objective.value_or(""));
  params[F::status] = upper(o.status);
  // Category parsing, and its usage error, happens here, after check_create's conflicts have
  // passed. The key is always present, even as an empty array.
  params[F::special_ad_categories] = parse_special_ad_categories(ctx, o.special_ad_categories);
  // Zero budgets and a zero spend cap are dropped, matching has_campaign_budget.
  if (nonzero(o.daily_budget)) params[F::daily_budget] = *o.daily_budget;
  if (nonzero(o.lifetime_budget)) params[F::lifetime_budget] = *o.lifetime_budget;
  if (bid_strategy) params[F::bid_strategy] = upper(*bid_strategy);
  if (o.buying_type) params[F::buying_type] = upper(*o.buying_type);
  if (nonzero(o.spend_cap)) params[F::spend_cap] = *o.spend_cap;
  // Start and stop times go through only when nonempty and are sent unchanged, with no format
  // check here.
  if (nonempty(o.start_time)) params[F::start_time] = *o.start_time;
  if (nonempty(o.stop_time)) params[F::stop_time] = *o.stop_time;
  if (o.is_skadnetwork_attribution) params[F::is_skadnetwork_attribution] = true;
  // Plain ABO says false explicitly; a CBO campaign leaves the key out unless --no-... was given.
  if (o.tranche_budget_sharing.has_value()) {
    params[F::is_tranche_budget_sharing_enabled] = *o.tranche_budget_sharing;
  } else if (!has_campaign_budget(o)) {
    params[F::is_tranche_budget_sharing_enabled] = false;
  }
  if (o.smart_promotion_type) params[F::smart_promotion_type] = upper(*o.smart_promotion_type);
  // Sent as a one-element array holding the lower-cased pacing, for example ["standard"].
  if (o.pacing_type) params[F::pacing_type] = Json::array({lower(*o.pacing_type)});
  return params;
}

void list(Context& ctx, const ListOptions& o) {
  // Fails before any request when no ad account is available to list under.
  const std::string account_id = require_ad_account(ctx);
  render_listing(
      ctx, o.fields,
      [&](const Fields& fields) {
        // The lambda receives the fields render_listing settled on, from --fields or
        // CAMPAIGN_FIELDS, and adds the limit as a request parameter.
        return api::get_ad_account(account_id).get_campaigns(fields, Json{{"limit", o.limit}});
      },
      CAMPAIGN_FIELDS, CAMPAIGN_COLUMNS);
}

void get(Context& ctx, const GetOptions& o) {
  // Addressed by id alone, with no ad account lookup, unlike list and create.
  Campaign campaign(o.campaign_id);
  render_node(ctx, campaign, o.fields, CAMPAIGN_FIELDS, CAMPAIGN_COLUMNS);
}

void create(Context& ctx, const CreateOptions& o) {
  // The ad account is resolved first, then the options are checked and the parameters built, so
  // every usage error happens before run_change sends anything.
  const std::string account_id = require_ad_account(ctx);
  check_create(ctx, o);
  const Json params = create_params(ctx, o);

  // Default-constructed so the lambda can assign it inside run_change; show_created reads it
  // afterwards.
  kinnet_business::Made<Campaign> created;
  run_change(
      ctx, [&] { created = api::get_ad_account(account_id).create_campaign(params); },
      list_command(ctx), /*with_user_message=*/true);
  show_created(ctx, created, "campaign", o.name.value_or(""), o.fields);
}

void update(Context& ctx, const UpdateOptions& o) {
  // Presence tests here: a budget of 0 is sent, and two budgets of 0 still conflict.
  if (o.daily_budget && o.lifetime_budget) {
    fail_usage(ctx, "Specify either --daily-budget or --lifetime-budget, not both.");
  }
  Json params = Json::object();
  if (o.name) params[F::name] = *o.name;
  if (o.status) params[F::status] = upper(*o.status);
  if (o.daily_budget) params[F::daily_budget] = *o.daily_budget;
  if (o.lifetime_budget) params[F::lifetime_budget] = *o.lifetime_budget;
  if (o.bid_strategy) params[F::bid_strategy] = upper(*o.bid_strategy);
  // Reached only after the budget conflict test; a bare CAMPAIGN_ID with no change is a usage
  // error.
  if (params.empty()) {
    fail_usage(
        ctx,
        "No update options provided. Use --name, --status, --daily-budget, --lifetime-budget, or "
        "--bid-strategy.");
  }

  Campaign campaign(o.campaign_id);
  // The read-back uses the same fields and columns as get, and with show_nothing a failed
  // read-back does not show the sent values.
  update_node(ctx, campaign, params, "Updated campaign " + o.campaign_id + ".", CAMPAIGN_FIELDS,
              CAMPAIGN_COLUMNS, ReadBackFailure::show_nothing);
}

void remove(Context& ctx, const DeleteOptions& o) {
  Campaign campaign(o.campaign_id);
  // Only name and id are read for the prompt; name_or_id picks the label, and the suffix adds the
  // child warning.
  delete_node(ctx, campaign, "campaign", {F::name, F::id}, name_or_id,
              " This will also delete its ad sets and ads.", o.force);
}

// Each command owns its options through a shared_ptr captured by its callback, so the struct
// outlives add_commands while the parser writes into its members.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of campaigns to return.");
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "CAMPAIGN_ID", o->campaign_id);
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    // Both --name and --objective are required, so create_params never falls back to its empty
    // defaults after a normal parse.
    cli::text(cmd, "--name", o->name, "Name for the campaign.")->required();
    cli::choice(cmd, "--objective", o->objective, OBJECTIVES,
                "Campaign objective (UREK). Use OUTCOME_SALES for conversions.")
        ->required();
    cli::integer(cmd, "--daily-budget", o->daily_budget,
                 "Campaign daily budget in cents (CBO). Mutually exclusive with --lifetime-budget "
                 "AND with any ad set budget.");
    cli::integer(cmd, "--lifetime-budget", o->lifetime_budget,
                 "Campaign lifetime budget in cents (CBO). Mutually exclusive with --daily-budget "
                 "AND with any ad set budget.");
    // Overwrites the PAUSED default only when given; ARCHIVED is not offered on create.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED"},
                "Initial status of the campaign.");
    cli::choice(cmd, "--bid-strategy", o->bid_strategy, BID_STRATEGIES, BID_STRATEGY_HELP);
    cli::choice(cmd, "--buying-type", o->buying_type, BUYING_TYPES,
                "Buying type. AUCTION (default) for most campaigns; RESERVED for reach & "
                "frequency. RESERVED does not support --tranche-budget-sharing.");
    cli::integer(cmd, "--spend-cap", o->spend_cap,
                 "Lifetime spending limit for the whole campaign, in cents.");
    cli::text(cmd, "--start-time", o->start_time,
              "Campaign start time (ISO 8601, e.g., 2024-06-01T00:00:00-0700).");
    cli::text(cmd, "--stop-time", o->stop_time, "Campaign stop time (ISO 8601).");
    cli::text(cmd, "--special-ad-categories", o->special_ad_categories,
              "Comma-separated regulated categories required for regulated ads (HOUSING, "
              "EMPLOYMENT, CREDIT, FINANCIAL_PRODUCTS_SERVICES, ISSUES_ELECTIONS_POLITICS, "
              "ONLINE_GAMBLING_AND_GAMING). Omit for none.");
    cli::flag(cmd, "--is-skadnetwork-attribution", o->is_skadnetwork_attribution,
              "Enable SKAdNetwork attribution (iOS 14+ app promotion campaigns).");
    // The pair fills one optional bool: --tranche-budget-sharing sets true,
    // --no-tranche-budget-sharing sets false, and neither leaves it unset.
    cli::on_off(cmd, "--tranche-budget-sharing", "--no-tranche-budget-sharing",
                o->tranche_budget_sharing, TRANCHE_BUDGET_SHARING_HELP);
    cli::choice(cmd, "--smart-promotion-type", o->smart_promotion_type, SMART_PROMOTION_TYPES,
                "Smart promotion type for guided campaign flows. GUIDED_CREATION is the standard "
                "guided flow.");
    // The only case-insensitive choice in this group; any_case lets "NO_PACING" reach the
    // lower-casing in check_create and create_params.
    cli::choice(cmd, "--pacing-type", o->pacing_type, PACING_TYPES, PACING_TYPE_HELP,
                /*any_case=*/true);
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    cli::argument(cmd, "CAMPAIGN_ID", o->campaign_id);
    cli::text(cmd, "--name", o->name, "New name for the campaign.");
    // Update also allows ARCHIVED, which create does not.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED", "ARCHIVED"},
                "New status for the campaign.");
    // No budget or bid-strategy placement rules are checked on update, only the two-budget
    // conflict.
    cli::integer(cmd, "--daily-budget", o->daily_budget, "New daily budget in cents.");
    cli::integer(cmd, "--lifetime-budget", o->lifetime_budget, "New lifetime budget in cents.");
    cli::choice(cmd, "--bid-strategy", o->bid_strategy, BID_STRATEGIES,
                "Bid strategy for the campaign.");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "CAMPAIGN_ID", o->campaign_id);
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// Binds the group name, its help and add_commands, which registers the five commands.
const Group CAMPAIGN_GROUP = {"campaign", CAMPAIGN_HELP, add_commands};

}  // namespace orvo::commands
