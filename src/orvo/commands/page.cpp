// The `page` group: the Kinnet pages of the caller's business, and one page.
#include <cstdint>
#include <memory>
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

namespace orvo::commands {

namespace {

using api::PAGE_FIELDS;
using kinnet_business::Json;
using kinnet_business::Page;

const char* const NO_BUSINESS_ERROR =
    "No business ID available.\n"
    "Use --business-id, set BUSINESS_ID, or configure an ad account\n"
    "with --ad-account-id / AD_ACCOUNT_ID so the business can be resolved.";

const std::vector<std::string> PAGE_COLUMNS = {"id", "name", "category"};

const char* const PAGE_HELP =
    "Manage Kinnet Pages.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads page list\n"
    "        orvo ads page get 123456\n"
    "        orvo --output json ads page list\n";

const char* const LIST_HELP =
    "List Kinnet Pages you have access to.\n"
    "\n"
    "    \b\n"
    "    Shows all pages the authenticated user or system user can manage.\n"
    "    Use the page ID from this list with --page-id in creative commands.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads page list\n"
    "        orvo ads page list --limit 50\n"
    "        orvo --output json ads page list\n";

const char* const GET_HELP =
    "Get details for a specific Kinnet Page.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads page get 123456\n"
    "        orvo --output json ads page get 123456\n";

struct ListOptions {
  std::int64_t limit = 25;
};

struct GetOptions {
  std::string page_id;
};

// A page's access token is a secret: it never reaches any output.
void drop_access_tokens(std::vector<Json>& records) {
  for (Json& record : records) {
    if (record.is_object()) record.erase(Page::Field::access_token);
  }
}

void list(Context& ctx, const ListOptions& o) {
  std::string business_id;
  // With neither a business id nor an ad account nothing is set up: the missing business is what
  // is reported. Reading the account's business fails like any other request.
  if (nonempty(ctx.business_id) || nonempty(ctx.ad_account_id))
    run_reads(ctx,
              [&] { business_id = api::resolve_business_id(ctx.business_id, ctx.ad_account_id); });
  if (business_id.empty()) fail_usage(ctx, NO_BUSINESS_ERROR);
  // Both kinds of page count toward one bound, as one listing's pages do.
  render_whole_listing(
      ctx,
      [&](kinnet_business::HeldBound& bound) {
        std::vector<Json> records = api::Steward().list_pages(business_id, o.limit, bound);
        drop_access_tokens(records);
        return records;
      },
      PAGE_COLUMNS, NARROW_WITH_LIMIT);
}

void get(Context& ctx, const GetOptions& o) {
  Page page(o.page_id);
  std::vector<Json> records = {read_node(ctx, page, PAGE_FIELDS)};
  drop_access_tokens(records);
  render(ctx, records, ctx.output_format(), PAGE_COLUMNS);
}

void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of pages to return.");
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "PAGE_ID", o->page_id);
  }
}

}  // namespace

const Group PAGE_GROUP = {"page", PAGE_HELP, add_commands};

}  // namespace orvo::commands
