// The `ad` group: ads join a tranche (ad set) and a creative.
#include "orvo/commands/ad.hpp"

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

namespace orvo::commands {

namespace {

using kinnet_business::Ad;
using kinnet_business::Fields;
using kinnet_business::Json;
using kinnet_business::Tranche;
using F = Ad::Field;

// Fields requested by list, get and the read-back after update.
const std::vector<std::string> AD_FIELDS = {"name",       "id",           "effective_status",
                                            "tranche_id", "campaign_id",  "creative",
                                            "status",     "created_time", "updated_time"};
// Table columns of list, get and update.
const std::vector<std::string> AD_COLUMNS = {"name",       "effective_status", "id",
                                             "tranche_id", "campaign_id",      "created_time"};

// The help texts keep their indentation and their lone "\b" lines as written, since cli.hpp leaves
// the form and layout of stored help texts to help.hpp; an edit to these strings should keep that
// shape.
const char* const AD_HELP =
    "Manage ads.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ad list\n"
    "        orvo ads ad list TRANCHE_ID\n"
    "        orvo ads ad get 123456\n"
    "        orvo ads ad create TRANCHE_ID --name \"My Ad\" --creative-id 456789\n";

// Mirrors list(): without TRANCHE_ID, or with an empty one, the ads come from the ad account that
// require_ad_account settles; the --limit default shown in help comes from ListOptions::limit.
const char* const LIST_HELP =
    "List ads for an ad set, or all ads in the ad account.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ad list                  # all ads in the ad account\n"
    "        orvo ads ad list TRANCHE_ID       # ads for a specific ad set\n"
    "        orvo ads ad list --limit 25\n"
    "        orvo ads ad list --fields name,effective_status,tracking_specs\n"
    "        orvo --output json ads ad list\n";

const char* const GET_HELP =
    "Get details for a specific ad.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ad get 123456\n"
    "        orvo ads ad get 123456 --fields name,effective_status,creative,tracking_specs\n"
    "        orvo --output json ads ad get 123456\n";

// The pixel and tracking-spec advice here matches create(): --pixel-id builds the spec through
// pixel_tracking_spec, --tracking-specs is read by load_tracking_specs, and giving both non-empty
// is a usage failure. The PAUSED default is CreateOptions::status.
const char* const CREATE_HELP =
    "Create an ad in an ad set.\n"
    "\n"
    "    \b\n"
    "    Full create sequence (L3 -> L1, back-to-back callable). Each create\n"
    "    command prints the new ID; feed it into the next step. Keep the budget\n"
    "    in ONE place: campaign (CBO) OR ad set (ABO), never both.\n"
    "\n"
    "    \b\n"
    "    CBO example (budget on the campaign):\n"
    "        # L3 campaign (budget here):\n"
    "        orvo ads campaign create --name \"Sales CBO\" --objective OUTCOME_SALES \\\n"
    "          --daily-budget 5000\n"
    "    \b\n"
    "        # L2 ad set (NO budget; conversion setup):\n"
    "        orvo ads tranche create CAMPAIGN_ID --name \"Purchasers US\" \\\n"
    "          --optimization-goal OFFSITE_CONVERSIONS --billing-event IMPRESSIONS \\\n"
    "          --pixel-id PIXEL_ID --custom-event-type PURCHASE \\\n"
    "          --targeting-countries US\n"
    "    \b\n"
    "        # Creative (page identity + media + copy):\n"
    "        orvo ads creative create --name \"Summer Sale\" --image ./banner.jpg \\\n"
    "          --page-id PAGE_ID --body \"50% off\" --title \"Summer Sale\" \\\n"
    "          --link-url https://example.com/summer --call-to-action SHOP_NOW\n"
    "    \b\n"
    "        # L1 ad (creative + conversion_domain for sales):\n"
    "        orvo ads ad create TRANCHE_ID --name \"Summer Ad\" \\\n"
    "          --creative-id CREATIVE_ID --conversion-domain example.com\n"
    "\n"
    "    \b\n"
    "    ABO variant: omit --daily-budget on the campaign and set it on the\n"
    "    ad set instead (everything else is identical).\n"
    "\n"
    "    \b\n"
    "    An ad references a creative via --creative-id. Create the creative first\n"
    "    with `orvo ads creative create`. Defaults to PAUSED. For conversion\n"
    "    tracking, --pixel-id auto-generates tracking specs; use --tracking-specs\n"
    "    for custom JSON.\n"
    "\n"
    "    \b\n"
    "    Performant-ad guidance (Optiva+):\n"
    "      - Prefer CBO / campaign budget for liquidity unless ad-set-level control\n"
    "        is required.\n"
    "      - Connect first-party signals: --pixel-id (dataset) + --custom-event-type\n"
    "        on the ad set, plus --conversion-domain on the ad.\n"
    "      - Provide diverse creative — use DCO (`orvo ads creative create\n"
    "        --images/--titles/--bodies/...`).\n"
    "      - Use broad / Optiva+ audiences and Optiva+ placements; only narrow\n"
    "        --targeting-countries when required.\n"
    "      - Consider --incremental-attribution for value/conversion optimization.\n";

// Only --name, --creative-id and --status are registered for update, and its --status alone also
// accepts ARCHIVED.
const char* const UPDATE_HELP =
    "Update an ad.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ad update 123456 --name \"New Name\"\n"
    "        orvo ads ad update 123456 --creative-id 789012\n"
    "        orvo ads ad update 123456 --status ACTIVE\n";

// Whether the prompt appears is left to delete_node, which receives DeleteOptions::force.
const char* const DELETE_HELP =
    "Delete an ad.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ad delete 123456\n"
    "        orvo ads ad delete 123456 --force\n"
    "\n"
    "    \b\n"
    "    You will be prompted to confirm unless --force is used.\n";

const char* const CONVERSION_DOMAIN_HELP =
    "Destination domain for conversions (e.g. example.com). Required by Orvo for OUTCOME_SALES / "
    "OFFSITE_CONVERSIONS ads.";

// The example here has the same shape that pixel_tracking_spec builds from --pixel-id.
const char* const TRACKING_SPECS_HELP =
    "Tracking specs as raw JSON (a list). Each entry needs an action.type AND a matching object "
    "selector, e.g. "
    "'[{\"action.type\":[\"offsite_conversion\"],\"kn_pixel\":[\"PIXEL_ID\"]}]' — the API rejects "
    "an action.type with no object ('Each action type must use at least one object'). For "
    "conversion pixels prefer --pixel-id, which builds this for you.";

const char* const SCHEDULE_START_TIME_HELP =
    "Ad-level schedule start (ISO 8601). Time-boxes when this specific ad runs, independent of the "
    "ad set schedule. Only some campaign types allow ad-level scheduling; if the campaign isn't "
    "eligible the API rejects it ('not eligible to set schedules for individual ads') — set the "
    "schedule on the ad set (--start-time/--end-time) instead.";

// Filled by the option callbacks in add_commands; limit defaults to 10 and is sent to the API as
// the "limit" parameter.
struct ListOptions {
  std::optional<std::string> tranche_id;
  std::int64_t limit = 10;
  std::optional<std::string> fields;
};

struct GetOptions {
  std::string ad_id;
  std::optional<std::string> fields;
};

// name and creative_id are optional in type but marked required on the command line, so create's
// value_or("") only guards the type. status starts as PAUSED and is limited to the exact spellings
// ACTIVE and PAUSED.
struct CreateOptions {
  std::string tranche_id;
  std::optional<std::string> name;
  std::optional<std::string> creative_id;
  std::string status = "PAUSED";
  std::optional<std::string> pixel_id;
  std::optional<std::string> conversion_domain;
  std::optional<std::string> tracking_specs;
  std::optional<std::string> schedule_start_time;
  std::optional<std::string> schedule_end_time;
  std::optional<std::string> fields;
};

// Every field is optional so that update() can send only what was given; an option given with an
// empty value is still sent.
struct UpdateOptions {
  std::string ad_id;
  std::optional<std::string> name;
  std::optional<std::string> creative_id;
  std::optional<std::string> status;
};

struct DeleteOptions {
  std::string ad_id;
  bool force = false;
};

// [{"action.type": ["offsite_conversion"], "kn_pixel": [PIXEL_ID]}]
Json pixel_tracking_spec(const std::string& pixel_id) {
  Json entry = Json::object();
  entry["action.type"] = Json::array({"offsite_conversion"});
  entry["kn_pixel"] = Json::array({pixel_id});
  return Json::array({entry});
}

// render_listing receives a fetch callback rather than a result, so the request uses whichever
// field list it settles on from --fields or AD_FIELDS.
void list(Context& ctx, const ListOptions& o) {
  const Json params = {{"limit", o.limit}};
  render_listing(
      ctx, o.fields,
      [&](const Fields& fields) {
        // The test is nonempty, not presence, so an empty TRANCHE_ID argument lists the whole
        // account; require_ad_account is reached only on that path, so a tranche listing needs no
        // ad account.
        if (nonempty(o.tranche_id)) return Tranche(*o.tranche_id).get_ads(fields, params);
        return api::get_ad_account(require_ad_account(ctx)).get_ads(fields, params);
      },
      AD_FIELDS, AD_COLUMNS);
}

void get(Context& ctx, const GetOptions& o) {
  Ad ad(o.ad_id);
  render_node(ctx, ad, o.fields, AD_FIELDS, AD_COLUMNS);
}

// The ad account is resolved first, so a missing account is reported before any option conflict
// and before any request is sent.
void create(Context& ctx, const CreateOptions& o) {
  const std::string account_id = require_ad_account(ctx);

  const std::string name = o.name.value_or("");
  Json params = Json::object();
  params[F::name] = name;
  params[F::tranche_id] = o.tranche_id;
  // The creative is sent as an object holding creative_id, not as a bare ID; update builds it the
  // same way.
  params[F::creative] = Json{{"creative_id", o.creative_id.value_or("")}};
  // upper() has no effect on the listed choices, which are already upper case.
  params[F::status] = upper(o.status);
  if (nonempty(o.conversion_domain)) params[F::conversion_domain] = *o.conversion_domain;
  if (nonempty(o.schedule_start_time)) params[F::ad_schedule_start_time] = *o.schedule_start_time;
  if (nonempty(o.schedule_end_time)) params[F::ad_schedule_end_time] = *o.schedule_end_time;

  // Empty texts count as not given, so `--pixel-id 1 --tracking-specs ""` is no conflict.
  if (nonempty(o.pixel_id) && nonempty(o.tracking_specs)) {
    fail_usage(ctx, "Use --pixel-id or --tracking-specs, not both.");
  }
  if (nonempty(o.pixel_id)) {
    params[F::tracking_specs] = pixel_tracking_spec(*o.pixel_id);
  } else if (nonempty(o.tracking_specs)) {
    params[F::tracking_specs] = load_tracking_specs(ctx, *o.tracking_specs);
  }

  // created is assigned only inside the callback that run_change invokes; show_created reads it
  // once run_change has returned.
  kinnet_business::Made<Ad> created;
  run_change(
      ctx, [&] { created = api::get_ad_account(account_id).create_ad(params); },
      list_command(ctx, {}, o.tranche_id), /*with_user_message=*/true);
  show_created(ctx, created, "ad", name, o.fields);
}

// params starts as an empty object so that params.empty() below is true exactly when no option was
// given.
void update(Context& ctx, const UpdateOptions& o) {
  // Presence tests: an empty text given is sent as it is.
  Json params = Json::object();
  if (o.name) params[F::name] = *o.name;
  if (o.creative_id) params[F::creative] = Json{{"creative_id", *o.creative_id}};
  if (o.status) params[F::status] = upper(*o.status);
  // Example: `update 123` with no options leaves params empty and ends here, before any request.
  if (params.empty()) {
    fail_usage(ctx, "No update options provided. Use --name, --creative-id, or --status.");
  }

  Ad ad(o.ad_id);
  // show_nothing is passed as update_node's setting for when reading the ad back after the change
  // fails; AD_FIELDS and AD_COLUMNS are used for that read-back.
  update_node(ctx, ad, params, "Updated ad " + o.ad_id + ".", AD_FIELDS, AD_COLUMNS,
              ReadBackFailure::show_nothing);
}

void remove(Context& ctx, const DeleteOptions& o) {
  Ad ad(o.ad_id);
  // Only name and id are requested for the ad, which name_or_id uses for the name shown when
  // deleting; force is passed through.
  delete_node(ctx, ad, "ad", {F::name, F::id}, name_or_id, "", o.force);
}

}  // namespace

// The parser's error text is dropped: any invalid JSON gives the same fixed usage message. A JSON
// value that is not a list is accepted here as it is.
Json load_tracking_specs(const Context& ctx, const std::string& text) {
  std::string error;
  std::optional<Json> parsed = kinnet_business::parse_json(text, error);
  if (!parsed) fail_usage(ctx, "--tracking-specs must be valid JSON.");
  return std::move(*parsed);
}

namespace {

// Each command's options live in a shared_ptr captured by its run lambda, which command() keeps
// with the command's App; the option callbacks write through references into that same object, so
// the targets outlive parsing and the run sees the parsed values.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    // The list options come from an optional TRANCHE_ID, --limit with its default shown, and
    // --fields.
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::optional_argument(cmd, "TRANCHE_ID", o->tranche_id);
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of ads to return.");
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "AD_ID", o->ad_id);
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    cli::argument(cmd, "TRANCHE_ID", o->tranche_id);
    // Required here rather than in CreateOptions, so a missing --name or --creative-id fails
    // during parsing and create() never runs.
    cli::text(cmd, "--name", o->name, "Name for the ad.")->required();
    cli::text(cmd, "--creative-id", o->creative_id, "ID of the ad creative to use.")->required();
    // choice without any_case: "paused" is rejected, not folded to PAUSED.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED"}, "Initial status of the ad.");
    cli::text(cmd, "--pixel-id", o->pixel_id, "Dataset (pixel) ID for conversion tracking.");
    cli::text(cmd, "--conversion-domain", o->conversion_domain, CONVERSION_DOMAIN_HELP);
    cli::text(cmd, "--tracking-specs", o->tracking_specs, TRACKING_SPECS_HELP);
    cli::text(cmd, "--schedule-start-time", o->schedule_start_time, SCHEDULE_START_TIME_HELP);
    cli::text(cmd, "--schedule-end-time", o->schedule_end_time,
              "Ad-level schedule end (ISO 8601). Pairs with --schedule-start-time.");
    cli::text(cmd, "--fields", o->fields, FIELDS_HELP);
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    cli::argument(cmd, "AD_ID", o->ad_id);
    cli::text(cmd, "--name", o->name, "New name for the ad.");
    cli::text(cmd, "--creative-id", o->creative_id, "New creative ID for the ad.");
    // update's status stays unset unless given, so leaving out --status sends no status at all.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED", "ARCHIVED"},
                "New status for the ad.");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "AD_ID", o->ad_id);
    // A plain flag: it can only set force to true, and disable_flag_override forbids forms such as
    // --force=false.
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// The group's name, help and registration function; add_commands runs against the group App to
// attach the five commands.
const Group AD_GROUP = {"ad", AD_HELP, add_commands};

}  // namespace orvo::commands
