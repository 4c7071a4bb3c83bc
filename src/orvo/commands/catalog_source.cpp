// Product feed management commands: the `catalog-source` group.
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
#include "orvo/text.hpp"
#include "orvo/values.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::CatalogSource;
using kinnet_business::Json;
using kinnet_business::ProductCatalog;
using F = CatalogSource::Field;

// Fields requested by list, get and the read-back after update.
const std::vector<std::string> CATALOG_SOURCE_FIELDS = {
    "id",        "name",          "country",  "created_time", "default_currency", "encoding",
    "file_name", "product_count", "schedule", "feed_type",    "item_sub_type"};
// Table columns of list, get and update.
const std::vector<std::string> CATALOG_SOURCE_COLUMNS = {
    "name", "id", "feed_type", "country", "default_currency", "product_count"};

// Both lists take their values in exact letter case.
const std::vector<std::string> FEED_TYPES = {
    "PRODUCTS",     "AUTOMOTIVE_MODEL", "DESTINATION", "FLIGHT", "HOME_LISTING",       "HOTEL",
    "HOTEL_ROOM",   "LOCAL_INVENTORY",  "MEDIA_TITLE", "OFFER",  "TRANSACTABLE_ITEMS", "VEHICLES",
    "VEHICLE_OFFER"};
// Choices for --encoding on create and update; both still upper-case the chosen value before
// sending it.
const std::vector<std::string> ENCODING_CHOICES = {"AUTODETECT", "UTF8",    "LATIN1", "UTF16BE",
                                                   "UTF16LE",    "UTF32BE", "UTF32LE"};

// Group help for CATALOG_SOURCE_GROUP; its first line is the summary the `ads` help shows for this
// group.
const char* const CATALOG_SOURCE_HELP =
    "Manage product feeds within a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-source list --catalog-id 123456\n"
    "        orvo ads catalog-source get 789\n"
    "        orvo ads catalog-source create --catalog-id 123456 --name \"Daily Feed\"\n"
    "        orvo ads catalog-source update 789 --name \"Renamed Feed\"\n"
    "        orvo ads catalog-source delete 789\n";

const char* const LIST_HELP =
    "List product feeds for a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-source list --catalog-id 123456\n"
    "        orvo ads catalog-source list --catalog-id 123456 --limit 50\n"
    "        orvo --output json ads catalog-source list --catalog-id 123456\n";

const char* const GET_HELP =
    "Get details for a specific product feed.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-source get 789\n"
    "        orvo --output json ads catalog-source get 789\n";

// The second example sets --feed-type and --default-currency, replacing the PRODUCTS default and
// adding an optional field.
const char* const CREATE_HELP =
    "Create a product feed inside a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-source create --catalog-id 123456 --name \"Daily Feed\"\n"
    "        orvo ads catalog-source create --catalog-id 123456 --name \"Hotels Feed\" \\\n"
    "            --feed-type HOTEL --default-currency USD\n";

const char* const UPDATE_HELP =
    "Update a product feed.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-source update 789 --name \"Renamed Feed\"\n"
    "        orvo ads catalog-source update 789 --default-currency EUR\n";

// Its note about the prompt matches the --force flag that add_commands registers for delete.
const char* const DELETE_HELP =
    "Delete a product feed.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-source delete 789\n"
    "        orvo ads catalog-source delete 789 --force\n"
    "\n"
    "    \b\n"
    "    You will be prompted to confirm unless --force is used.\n";

// Same shape as the catalog-slice list options: the catalog ID is required at parse time and limit
// is 25 unless -l/--limit is given.
struct ListOptions {
  std::optional<std::string> catalog_id;
  std::int64_t limit = 25;
};

struct GetOptions {
  std::string catalog_source_id;
};

// Only catalog_id and name are required; feed_type holds a value even when --feed-type is absent,
// and the other optionals are sent only when their flags appear.
struct CreateOptions {
  std::optional<std::string> catalog_id;
  std::optional<std::string> name;
  // The value used when --feed-type is not given, so every create request carries a feed type.
  std::string feed_type = "PRODUCTS";
  std::optional<std::string> default_currency;
  std::optional<std::string> country;
  std::optional<std::string> encoding;
  std::optional<std::string> file_name;
};

// No feed_type here: update registers no flag for it, so an update never sends a feed type.
struct UpdateOptions {
  std::string catalog_source_id;
  std::optional<std::string> name;
  std::optional<std::string> default_currency;
  std::optional<std::string> country;
  std::optional<std::string> encoding;
  std::optional<std::string> file_name;
};

struct DeleteOptions {
  std::string catalog_source_id;
  bool force = false;
};

// The request runs inside render_listing through the callable, asking the catalog for
// CATALOG_SOURCE_FIELDS with o.limit under "limit".
void list(Context& ctx, const ListOptions& o) {
  render_listing(
      ctx,
      [&] {
        return ProductCatalog(o.catalog_id.value_or(""))
            .get_catalog_sources(CATALOG_SOURCE_FIELDS, Json{{"limit", o.limit}});
      },
      CATALOG_SOURCE_COLUMNS, NARROW_WITH_LIMIT);
}

// Reads and renders the one feed by its ID with the shared field and column lists.
void get(Context& ctx, const GetOptions& o) {
  CatalogSource source(o.catalog_source_id);
  render_node(ctx, source, CATALOG_SOURCE_FIELDS, CATALOG_SOURCE_COLUMNS);
}

void create(Context& ctx, const CreateOptions& o) {
  const std::string name = o.name.value_or("");
  Json params = Json::object();
  // Always sent; --name is required, so this is the typed text, possibly empty.
  params[F::name] = name;
  // Upper-cased before sending; every value in FEED_TYPES is already upper case, so HOTEL goes out
  // as HOTEL.
  params[F::feed_type] = upper(o.feed_type);
  // Presence tests: an empty text given on the command line is sent.
  if (o.default_currency) params[F::default_currency] = *o.default_currency;
  if (o.country) params[F::country] = *o.country;
  // Upper-cased like the feed type; UTF8 is sent as UTF8.
  if (o.encoding) params[F::encoding] = upper(*o.encoding);
  if (o.file_name) params[F::file_name] = *o.file_name;

  // Assigned inside the run_change lambda and read by show_created once run_change returns.
  kinnet_business::Made<CatalogSource> created;
  // The list command passed along carries the same --catalog-id as the create.
  run_change(
      ctx,
      [&] { created = ProductCatalog(o.catalog_id.value_or("")).create_catalog_source(params); },
      list_command(ctx, {{"--catalog-id", o.catalog_id.value_or("")}}), /*with_user_message=*/true);
  // The label is "product feed" and the name is the one sent in the request.
  show_created(ctx, created, "product feed", name, std::nullopt);
}

void update(Context& ctx, const UpdateOptions& o) {
  // Presence tests: an empty text given on the command line is sent.
  Json params = Json::object();
  // A presence test, so `update 789 --name ""` puts an empty name into params and passes the empty
  // check below.
  if (o.name) params[F::name] = *o.name;
  if (o.default_currency) params[F::default_currency] = *o.default_currency;
  if (o.country) params[F::country] = *o.country;
  // Unlike the other fields, encoding is tested with nonempty, so an empty encoding is left out of
  // params.
  if (nonempty(o.encoding)) params[F::encoding] = upper(*o.encoding);
  if (o.file_name) params[F::file_name] = *o.file_name;
  // Checked after params is built, so the test counts what will actually be sent: only flags that
  // added a key make this an update.
  if (params.empty()) {
    fail_usage(
        ctx,
        "No fields to update. Provide one of --name, --default-currency, --country, --encoding, "
        "--file-name.");
  }

  CatalogSource source(o.catalog_source_id);
  // The message names the feed by its command-line ID; afterwards the feed is read back with
  // CATALOG_SOURCE_FIELDS.
  update_node(ctx, source, params, "Updated product feed '" + o.catalog_source_id + "'.",
              CATALOG_SOURCE_FIELDS, CATALOG_SOURCE_COLUMNS, ReadBackFailure::show_sent,
              /*with_user_message=*/true);
}

void remove(Context& ctx, const DeleteOptions& o) {
  CatalogSource source(o.catalog_source_id);
  // Passes the name and id fields and name_or_id with the label "product feed"; o.force controls
  // the confirmation prompt.
  delete_node(ctx, source, "product feed", {F::name, F::id}, name_or_id, "", o.force);
}

// Each subcommand gets its own shared options object; the callback lambda captures the pointer,
// keeping the object alive for the parser to fill before the callback runs.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::text(cmd, "--catalog-id", o->catalog_id, "Product catalog ID to list product feeds from.")
        ->required();
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of product feeds to return.");
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "CATALOG_SOURCE_ID", o->catalog_source_id);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    cli::text(cmd, "--catalog-id", o->catalog_id,
              "Product catalog ID under which to create the feed.")
        ->required();
    cli::text(cmd, "--name", o->name, "Name for the product feed.")->required();
    // A choice over FEED_TYPES written into a plain string, so leaving the flag out keeps
    // "PRODUCTS".
    cli::choice(cmd, "--feed-type", o->feed_type, FEED_TYPES, "Feed type.");
    cli::text(cmd, "--default-currency", o->default_currency,
              "Default ISO currency code (e.g. USD).");
    cli::text(cmd, "--country", o->country, "Two-letter country code for the feed (e.g. US).");
    // The same choice helper written into an optional, so leaving --encoding out leaves the field
    // unsent.
    cli::choice(cmd, "--encoding", o->encoding, ENCODING_CHOICES, "Feed file encoding.");
    cli::text(cmd, "--file-name", o->file_name, "Source file name to ingest.");
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    // Positional ID read into catalog_source_id, which update uses both for the request and in the
    // success message.
    cli::argument(cmd, "CATALOG_SOURCE_ID", o->catalog_source_id);
    cli::text(cmd, "--name", o->name, "New name for the product feed.");
    cli::text(cmd, "--default-currency", o->default_currency,
              "New default ISO currency code (e.g. USD).");
    cli::text(cmd, "--country", o->country, "New two-letter country code for the feed.");
    // Same choice list as create; update upper-cases the value before sending it.
    cli::choice(cmd, "--encoding", o->encoding, ENCODING_CHOICES, "New feed file encoding.");
    cli::text(cmd, "--file-name", o->file_name, "New source file name to ingest.");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "CATALOG_SOURCE_ID", o->catalog_source_id);
    // Written into force, which remove hands to delete_node.
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// The group record for `catalog-source`, declared extern in commands.hpp for the host to list.
const Group CATALOG_SOURCE_GROUP = {"catalog-source", CATALOG_SOURCE_HELP, add_commands};

}  // namespace orvo::commands
