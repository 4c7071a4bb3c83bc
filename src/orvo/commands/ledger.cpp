// The `ledger` group: the ad accounts the caller can use, one account, and the selected one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/api/client.hpp"
#include "orvo/api/steward.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"

namespace orvo::commands {

namespace {

using api::AD_ACCOUNT_FIELDS;
using kinnet_business::Json;
using kinnet_business::Ledger;

// amount_spent is requested but not a column.
const std::vector<std::string> AD_ACCOUNT_COLUMNS = {"id", "name", "account_status", "currency",
                                                     "timezone_name"};

const char* const LEDGER_HELP =
    "Manage ad accounts.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ledger list\n"
    "        orvo ads ledger get act_123456\n"
    "        orvo ads ledger current\n";

const char* const LIST_HELP =
    "List ad accounts you have access to.\n"
    "\n"
    "    \b\n"
    "    Shows all ad accounts the authenticated user or system user can manage.\n"
    "    Use an account ID from this list with --ad-account-id or AD_ACCOUNT_ID.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ledger list\n"
    "        orvo ads ledger list --limit 50\n"
    "        orvo --output json ads ledger list\n";

const char* const GET_HELP =
    "Get details for a specific ad account.\n"
    "\n"
    "    \b\n"
    "    If ACCOUNT_ID is omitted, uses the currently configured ad account\n"
    "    (--ad-account-id or AD_ACCOUNT_ID).\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ledger get act_123456\n"
    "        orvo ads ledger get                       # uses configured ad account\n"
    "        orvo --output json ads ledger get act_123456\n";

const char* const CURRENT_HELP =
    "Show the currently configured ad account.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads ledger current\n";

const char* const NO_ACCOUNT_SPECIFIED =
    "No ad account specified.\nPass an account ID (e.g., act_123456) or set --ad-account-id / "
    "AD_ACCOUNT_ID.";

// Options for `ledger list`, filled in by the command-line parser before the callback runs.
struct ListOptions {
  // Defaults to 25 and is handed unchanged to Steward::ad_accounts as the listing's bound.
  std::int64_t limit = 25;
};

struct GetOptions {
  // Stays unset when ACCOUNT_ID is omitted; an empty argument is treated the same way by get.
  std::optional<std::string> account_id;
};

void list(Context& ctx, const ListOptions& o) {
  // The cursor is opened inside render_listing's reads, so a refused listing request is reported
  // as a failed request, and only the columns are kept of each page.
  render_listing(
      ctx, [&] { return api::Steward().ad_accounts(o.limit); }, AD_ACCOUNT_COLUMNS,
      NARROW_WITH_LIMIT);
}

void get(Context& ctx, const GetOptions& o) {
  // The argument wins only when it is non-empty: `ledger get ""` falls back to the configured
  // account, the same as giving no argument at all.
  const std::optional<std::string> account_id =
      nonempty(o.account_id) ? o.account_id : ctx.ad_account_id;
  // With no id from either source, the usage error comes before any request is made.
  if (!nonempty(account_id)) fail_usage(ctx, NO_ACCOUNT_SPECIFIED);
  Ledger ledger(api::with_act_prefix(*account_id));
  // render_node reads the fields through read_node, which shows any warning from the platform,
  // then prints one record in the context's output format.
  render_node(ctx, ledger, AD_ACCOUNT_FIELDS, AD_ACCOUNT_COLUMNS);
}

// Informational only: no account is not an error here.
void current(Context& ctx) {
  // No request is made: only the value already in the context is shown.
  if (nonempty(ctx.ad_account_id)) {
    // The variable is shown as any other value is: a line break in it cannot start a line.
    echo(ctx, "Ad Account ID: " + escape_controls(*ctx.ad_account_id, false));
    return;
  }
  // Both lines go to the error stream and the command still ends normally.
  echo(ctx, "No ad account configured.", /*err=*/true);
  echo(ctx, "Set one with --ad-account-id or AD_ACCOUNT_ID.", /*err=*/true);
}

void add_commands(CLI::App& grp) {
  {
    // Held by a shared pointer that the callback captures, so the parsed limit outlives
    // add_commands and is read when the command runs.
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of ad accounts to return.");
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    // Optional, so an omitted ACCOUNT_ID leaves account_id unset for get to fall back on.
    cli::optional_argument(cmd, "ACCOUNT_ID", o->account_id);
  }
  cli::command(grp, "current", CURRENT_HELP, [](Context& ctx) { current(ctx); });
}

}  // namespace

// Registers the group under "ledger" with its help text and the function that adds list, get and
// current.
const Group LEDGER_GROUP = {"ledger", LEDGER_HELP, add_commands};

}  // namespace orvo::commands
