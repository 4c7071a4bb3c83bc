// Product set management commands: the `catalog-slice` group.
//
// The filter is JSON text that goes to the platform exactly as typed: only the platform judges it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "orvo/values.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::CatalogSlice;
using kinnet_business::Json;
using kinnet_business::ProductCatalog;
using F = CatalogSlice::Field;

// Fields requested by list, get and the read-back after update.
const std::vector<std::string> CATALOG_SLICE_FIELDS = {
    "id", "name", "filter", "product_catalog", "product_count", "retailer_id", "auto_creation_url"};
// Table columns of list, get and update.
const std::vector<std::string> CATALOG_SLICE_COLUMNS = {"name", "id", "product_count",
                                                        "retailer_id"};

// The group's help, handed to CATALOG_SLICE_GROUP below; its first line is the summary that the
// `ads` help shows for this group.
const char* const CATALOG_SLICE_HELP =
    "Manage product sets within a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-slice list --catalog-id 123456\n"
    "        orvo ads catalog-slice get 789\n"
    "        orvo ads catalog-slice create --catalog-id 123456 --name \"Sale Items\"\n"
    "        orvo ads catalog-slice update 789 --name \"Renamed Set\"\n"
    "        orvo ads catalog-slice delete 789\n";

// Help for `list`; each example uses only flags that add_commands registers on that subcommand.
const char* const LIST_HELP =
    "List product sets for a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-slice list --catalog-id 123456\n"
    "        orvo ads catalog-slice list --catalog-id 123456 --limit 50\n"
    "        orvo --output json ads catalog-slice list --catalog-id 123456\n";

const char* const GET_HELP =
    "Get details for a specific product set.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-slice get 789\n"
    "        orvo --output json ads catalog-slice get 789\n";

// The second example wraps the filter in single quotes so the shell hands its JSON over as one
// argument.
const char* const CREATE_HELP =
    "Create a product set inside a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-slice create --catalog-id 123456 --name \"Sale Items\"\n"
    "        orvo ads catalog-slice create --catalog-id 123456 --name \"In Stock\" \\\n"
    "            --filter '{\"availability\":{\"eq\":\"in stock\"}}'\n";

const char* const UPDATE_HELP =
    "Update a product set.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-slice update 789 --name \"Renamed Set\"\n"
    "        orvo ads catalog-slice update 789 --filter '{\"brand\":{\"eq\":\"Acme\"}}'\n";

const char* const DELETE_HELP =
    "Delete a product set.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-slice delete 789\n"
    "        orvo ads catalog-slice delete 789 --force\n"
    "\n"
    "    \b\n"
    "    You will be prompted to confirm unless --force is used.\n";

// Filled by the parser before list runs; the shared pointer made in add_commands keeps it alive
// for the callback.
struct ListOptions {
  // Registered as required, so after a successful parse it holds the typed ID and value_or("") in
  // list only satisfies the optional type.
  std::optional<std::string> catalog_id;
  // Sent as the "limit" request parameter; 25 when -l/--limit is not given.
  std::int64_t limit = 25;
};

struct GetOptions {
  std::string catalog_slice_id;
};

// filter_ and retailer_id stay empty optionals unless their flags appear, which is what the
// presence tests in create check.
struct CreateOptions {
  std::optional<std::string> catalog_id;
  std::optional<std::string> name;
  std::optional<std::string> filter_;
  std::optional<std::string> retailer_id;
};

struct UpdateOptions {
  std::string catalog_slice_id;
  std::optional<std::string> name;
  std::optional<std::string> filter_;
  std::optional<std::string> retailer_id;
};

struct DeleteOptions {
  std::string catalog_slice_id;
  bool force = false;
};

// render_listing receives the request as a callable, so the request is made inside render_listing
// rather than here.
void list(Context& ctx, const ListOptions& o) {
  render_listing(
      ctx,
      [&] {
        // A fresh catalog handle for each call, asking for CATALOG_SLICE_FIELDS with o.limit under
        // "limit".
        return ProductCatalog(o.catalog_id.value_or(""))
            .get_catalog_slices(CATALOG_SLICE_FIELDS, Json{{"limit", o.limit}});
      },
      CATALOG_SLICE_COLUMNS, NARROW_WITH_LIMIT);
}

// Reads CATALOG_SLICE_FIELDS for the given ID and renders them with CATALOG_SLICE_COLUMNS as the
// table columns.
void get(Context& ctx, const GetOptions& o) {
  CatalogSlice slice(o.catalog_slice_id);
  render_node(ctx, slice, CATALOG_SLICE_FIELDS, CATALOG_SLICE_COLUMNS);
}

void create(Context& ctx, const CreateOptions& o) {
  const std::string name = o.name.value_or("");
  Json params = Json::object();
  // The name is always in the request; --name is required, so it is the typed text, which may be
  // empty.
  params[F::name] = name;
  // Presence tests: an empty text given on the command line is sent.
  if (o.filter_) params[F::filter] = *o.filter_;
  if (o.retailer_id) params[F::retailer_id] = *o.retailer_id;

  // Default-constructed until the lambda inside run_change assigns it; show_created reads it
  // afterwards.
  kinnet_business::Made<CatalogSlice> created;
  // The third argument is the list command for the same --catalog-id, built before the request is
  // sent.
  run_change(
      ctx,
      [&] { created = ProductCatalog(o.catalog_id.value_or("")).create_catalog_slice(params); },
      list_command(ctx, {{"--catalog-id", o.catalog_id.value_or("")}}), /*with_user_message=*/true);
  // Shows the new set under the label "product set" with the name that was sent.
  show_created(ctx, created, "product set", name, std::nullopt);
}

void update(Context& ctx, const UpdateOptions& o) {
  // An empty name is never sent and an empty filter or retailer id alone is not an update, but
  // beside a real change an empty filter or retailer id is sent.
  if (!nonempty(o.name) && !nonempty(o.filter_) && !nonempty(o.retailer_id)) {
    // Example: --name "" --retailer-id "" makes all three tests false and ends in this usage
    // failure.
    fail_usage(ctx, "No fields to update. Provide --name, --filter, or --retailer-id.");
  }
  Json params = Json::object();
  // nonempty here but presence tests below: --name "" --filter '{}' sends only the filter.
  if (nonempty(o.name)) params[F::name] = *o.name;
  if (o.filter_) params[F::filter] = *o.filter_;
  if (o.retailer_id) params[F::retailer_id] = *o.retailer_id;

  CatalogSlice slice(o.catalog_slice_id);
  // The message names the set by the ID from the command line; the set is then read back with
  // CATALOG_SLICE_FIELDS.
  update_node(ctx, slice, params, "Updated product set '" + o.catalog_slice_id + "'.",
              CATALOG_SLICE_FIELDS, CATALOG_SLICE_COLUMNS, ReadBackFailure::show_sent,
              /*with_user_message=*/true);
}

void remove(Context& ctx, const DeleteOptions& o) {
  CatalogSlice slice(o.catalog_slice_id);
  // Passes the name and id fields and name_or_id along with the label "product set"; o.force
  // decides whether the confirmation prompt is skipped.
  delete_node(ctx, slice, "product set", {F::name, F::id}, name_or_id, "", o.force);
}

// Each block gives one subcommand its own options object; the callback captures the shared pointer
// by value, so the object outlives this function and the parser writes into it before the callback
// runs.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    // required() makes the parser reject a `list` without --catalog-id before list is called.
    cli::text(cmd, "--catalog-id", o->catalog_id, "Product catalog ID to list product sets from.")
        ->required();
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of product sets to return.");
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    // Positional argument bound straight into the ID that get hands to CatalogSlice.
    cli::argument(cmd, "CATALOG_SLICE_ID", o->catalog_slice_id);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    cli::text(cmd, "--catalog-id", o->catalog_id,
              "Product catalog ID under which to create the set.")
        ->required();
    cli::text(cmd, "--name", o->name, "Name for the product set.")->required();
    cli::text(cmd, "--filter", o->filter_,
              "JSON-encoded filter expression (e.g. "
              "'{\"availability\":{\"eq\":\"in stock\"}}').");
    cli::text(cmd, "--retailer-id", o->retailer_id,
              "Optional retailer-defined ID for the product set.");
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    cli::argument(cmd, "CATALOG_SLICE_ID", o->catalog_slice_id);
    // Optional on update; the no-fields test in update decides whether at least one change was
    // given.
    cli::text(cmd, "--name", o->name, "New name for the product set.");
    cli::text(cmd, "--filter", o->filter_,
              "New JSON-encoded filter expression for the product set.");
    cli::text(cmd, "--retailer-id", o->retailer_id, "New retailer-defined ID for the product set.");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "CATALOG_SLICE_ID", o->catalog_slice_id);
    // Written into force, which remove passes to delete_node.
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// The group record for the `catalog-slice` word; commands.hpp declares it extern so the host can
// list it.
const Group CATALOG_SLICE_GROUP = {"catalog-slice", CATALOG_SLICE_HELP, add_commands};

}  // namespace orvo::commands
