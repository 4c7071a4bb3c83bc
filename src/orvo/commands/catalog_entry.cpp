// The `catalog-entry` group: list, get, create, update and delete the product items of a catalog.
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

using kinnet_business::CatalogEntry;
using kinnet_business::Json;
using kinnet_business::Node;
using kinnet_business::ProductCatalog;
using F = CatalogEntry::Field;

// Fields requested by list, get and the read-back after update.
const std::vector<std::string> CATALOG_ENTRY_FIELDS = {
    "id",    "retailer_id", "name",         "description", "url",   "image_url",
    "brand", "category",    "availability", "condition",   "price", "currency"};
// Table columns of list, get and update.
const std::vector<std::string> CATALOG_ENTRY_COLUMNS = {"name",         "id",    "retailer_id",
                                                        "availability", "price", "currency"};

// Matched in any letter case; the platform takes them as listed (lower case).
const std::vector<std::string> AVAILABILITY_CHOICES = {
    "in stock",     "out of stock", "preorder",    "available for order",
    "discontinued", "pending",      "mark_as_sold"};
// Matched in any letter case and lower-cased by create and update before sending, as with
// AVAILABILITY_CHOICES.
const std::vector<std::string> CONDITION_CHOICES = {
    "new", "refurbished", "used", "used_like_new", "used_good", "used_fair", "cpo", "open_box_new"};

// Help text of the group, stored in CATALOG_ENTRY_GROUP.
const char* const CATALOG_ENTRY_HELP =
    "Manage product items within a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-entry list --catalog-id 123456\n"
    "        orvo ads catalog-entry get 789\n"
    "        orvo ads catalog-entry create --catalog-id 123456 \\\n"
    "            --retailer-id sku_1 --name \"Sneaker\" --url https://example.com/sneaker \\\n"
    "            --image-url https://example.com/sneaker.jpg --price \"2999\" --currency \"USD\"\n"
    "        orvo ads catalog-entry update 789 --name \"New Name\"\n"
    "        orvo ads catalog-entry delete 789\n";

const char* const LIST_HELP =
    "List product items in a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-entry list --catalog-id 123456\n"
    "        orvo ads catalog-entry list --catalog-id 123456 --limit 50\n"
    "        orvo --output json ads catalog-entry list --catalog-id 123456\n";

const char* const GET_HELP =
    "Get details for a specific product item.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-entry get 789\n"
    "        orvo --output json ads catalog-entry get 789\n";

const char* const CREATE_HELP =
    "Create a product item inside a catalog.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-entry create --catalog-id 123456 \\\n"
    "            --retailer-id sku_1 --name \"Sneaker\" \\\n"
    "            --url https://example.com/sneaker --image-url https://example.com/sneaker.jpg \\\n"
    "            --price 2999 --currency \"USD\"\n";

const char* const UPDATE_HELP =
    "Update a product item.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-entry update 789 --name \"Renamed\"\n"
    "        orvo ads catalog-entry update 789 --availability \"out of stock\"\n"
    "        orvo ads catalog-entry update 789 --price 1999 --currency \"USD\"\n";

const char* const DELETE_HELP =
    "Delete a product item.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads catalog-entry delete 789\n"
    "        orvo ads catalog-entry delete 789 --force\n"
    "\n"
    "    \b\n"
    "    You will be prompted to confirm unless --force is used.\n";

// catalog_id is required by the parser; limit defaults to 25 and is sent as the "limit" request
// parameter.
struct ListOptions {
  std::optional<std::string> catalog_id;
  std::int64_t limit = 25;
};

// The positional id; get has no --fields option and always asks for CATALOG_ENTRY_FIELDS.
struct GetOptions {
  std::string catalog_entry_id;
};

// availability and condition have defaults, so they are always sent. description, brand and
// category are sent only when given.
struct CreateOptions {
  std::optional<std::string> catalog_id;
  std::optional<std::string> retailer_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::string> image_url;
  std::optional<std::string> brand;
  std::optional<std::string> category;
  std::string availability = "in stock";
  std::string condition = "new";
  std::optional<std::int64_t> price;
  std::optional<std::string> currency;
};

// Every field is optional, but price and currency must come together, and at least one field must
// be given.
struct UpdateOptions {
  std::string catalog_entry_id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::string> image_url;
  std::optional<std::string> brand;
  std::optional<std::string> category;
  std::optional<std::string> availability;
  std::optional<std::string> condition;
  std::optional<std::int64_t> price;
  std::optional<std::string> currency;
};

struct DeleteOptions {
  std::string catalog_entry_id;
  bool force = false;
};

void list(Context& ctx, const ListOptions& o) {
  // Unlike campaign list, there is no --fields option: the lambda always asks for
  // CATALOG_ENTRY_FIELDS, and NARROW_WITH_LIMIT is passed on to render_listing.
  render_listing(
      ctx,
      [&] {
        // value_or("") only covers a missing value; --catalog-id is required by the parser.
        return ProductCatalog(o.catalog_id.value_or(""))
            .get_products(CATALOG_ENTRY_FIELDS, Json{{"limit", o.limit}});
      },
      CATALOG_ENTRY_COLUMNS, NARROW_WITH_LIMIT);
}

void get(Context& ctx, const GetOptions& o) {
  CatalogEntry entry(o.catalog_entry_id);
  render_node(ctx, entry, CATALOG_ENTRY_FIELDS, CATALOG_ENTRY_COLUMNS);
}

void create(Context& ctx, const CreateOptions& o) {
  // Kept in a local because it is sent and also used as the label in show_created.
  const std::string name = o.name.value_or("");
  Json params = Json::object();
  params[F::retailer_id] = o.retailer_id.value_or("");
  params[F::name] = name;
  params[F::url] = o.url.value_or("");
  params[F::image_url] = o.image_url.value_or("");
  // Lower-cased because any letter case passes the choice check; "In Stock" is sent as "in stock".
  params[F::availability] = lower(o.availability);
  params[F::condition] = lower(o.condition);
  // --price is required, so the 0 fallback only covers a missing value.
  params[F::price] = o.price.value_or(0);
  params[F::currency] = o.currency.value_or("");
  // Presence tests: an empty text given on the command line is sent.
  if (o.description) params[F::description] = *o.description;
  if (o.brand) params[F::brand] = *o.brand;
  if (o.category) params[F::category] = *o.category;

  kinnet_business::Made<CatalogEntry> created;
  // The list command handed to run_change carries the same --catalog-id that the product was
  // created under.
  run_change(
      ctx, [&] { created = ProductCatalog(o.catalog_id.value_or("")).create_product(params); },
      list_command(ctx, {{"--catalog-id", o.catalog_id.value_or("")}}), /*with_user_message=*/true);
  // nullopt: create has no --fields option.
  show_created(ctx, created, "product item", name, std::nullopt);
}

void update(Context& ctx, const UpdateOptions& o) {
  // Fails when exactly one of the two is given. For example, --price 1999 alone fails, both given
  // passes, and neither given passes this test.
  if (o.price.has_value() != o.currency.has_value()) {
    fail_usage(ctx, "--price and --currency must be provided together.");
  }
  // Presence tests: an empty text given on the command line is sent.
  Json params = Json::object();
  if (o.name) params[F::name] = *o.name;
  if (o.description) params[F::description] = *o.description;
  if (o.url) params[F::url] = *o.url;
  if (o.image_url) params[F::image_url] = *o.image_url;
  if (o.brand) params[F::brand] = *o.brand;
  if (o.category) params[F::category] = *o.category;
  if (o.availability) params[F::availability] = lower(*o.availability);
  if (o.condition) params[F::condition] = lower(*o.condition);
  if (o.price) params[F::price] = *o.price;
  if (o.currency) params[F::currency] = *o.currency;
  // Only the positional id with no field is a usage error; any single field, even an empty text,
  // makes the request nonempty.
  if (params.empty()) {
    fail_usage(ctx,
               "No fields to update. Provide one of --name, --description, --url, --image-url, "
               "--brand, --category, --availability, --condition, --price/--currency.");
  }

  CatalogEntry entry(o.catalog_entry_id);
  // Unlike campaign update, a failed read-back shows what was sent (show_sent), and the
  // user-message flag is on.
  update_node(ctx, entry, params, "Updated product item '" + o.catalog_entry_id + "'.",
              CATALOG_ENTRY_FIELDS, CATALOG_ENTRY_COLUMNS, ReadBackFailure::show_sent,
              /*with_user_message=*/true);
}

void remove(Context& ctx, const DeleteOptions& o) {
  // Truth tests: an empty name gives way to the retailer id, an empty retailer id to the id.
  const auto label = [&o](const Node& read) {
    for (const char* key : {F::name, F::retailer_id}) {
      const Json value = read.get(key);
      if (truthy(value)) return text_of(value);
    }
    return o.catalog_entry_id;
  };
  CatalogEntry entry(o.catalog_entry_id);
  // Reads name, id and retailer_id for the label, and passes an empty suffix because no child
  // warning applies.
  delete_node(ctx, entry, "product item", {F::name, F::id, F::retailer_id}, label, "", o.force);
}

// As in the campaign group, each command owns its options through a shared_ptr captured by its
// callback, which the parser fills before the callback runs.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::text(cmd, "--catalog-id", o->catalog_id, "Product catalog ID to list product items from.")
        ->required();
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of product items to return.");
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "CATALOG_ENTRY_ID", o->catalog_entry_id);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    cli::text(cmd, "--catalog-id", o->catalog_id,
              "Product catalog ID under which to create the product item.")
        ->required();
    cli::text(cmd, "--retailer-id", o->retailer_id, "Retailer-defined unique product ID (SKU).")
        ->required();
    cli::text(cmd, "--name", o->name, "Product name.")->required();
    cli::text(cmd, "--description", o->description, "Product description.");
    cli::text(cmd, "--url", o->url, "Landing page URL for the product.")->required();
    cli::text(cmd, "--image-url", o->image_url, "Primary image URL for the product.")->required();
    cli::text(cmd, "--brand", o->brand, "Brand name.");
    cli::text(cmd, "--category", o->category, "Product category string.");
    cli::choice(cmd, "--availability", o->availability, AVAILABILITY_CHOICES, "Availability state.",
                /*any_case=*/true);
    cli::choice(cmd, "--condition", o->condition, CONDITION_CHOICES, "Product condition.",
                /*any_case=*/true);
    // Required on create and parsed as a whole number of minor units; update's --price is optional
    // but paired with --currency.
    cli::integer(cmd, "--price", o->price, "Price in minor units (e.g. cents), e.g. 999 for $9.99.")
        ->required();
    cli::text(cmd, "--currency", o->currency, "ISO 4217 currency code, e.g. 'USD'.")->required();
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    cli::argument(cmd, "CATALOG_ENTRY_ID", o->catalog_entry_id);
    cli::text(cmd, "--name", o->name, "New product name.");
    cli::text(cmd, "--description", o->description, "New product description.");
    cli::text(cmd, "--url", o->url, "New product landing URL.");
    cli::text(cmd, "--image-url", o->image_url, "New primary image URL.");
    cli::text(cmd, "--brand", o->brand, "New brand.");
    cli::text(cmd, "--category", o->category, "New category.");
    cli::choice(cmd, "--availability", o->availability, AVAILABILITY_CHOICES,
                "New availability state.", /*any_case=*/true);
    cli::choice(cmd, "--condition", o->condition, CONDITION_CHOICES, "New condition.",
                /*any_case=*/true);
    cli::integer(cmd, "--price", o->price,
                 "New price in minor units (e.g. cents), e.g. 999 for $9.99.");
    cli::text(cmd, "--currency", o->currency, "New ISO 4217 currency code, e.g. 'USD'.");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "CATALOG_ENTRY_ID", o->catalog_entry_id);
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// Binds the "catalog-entry" name, its help and add_commands, which registers the five commands.
const Group CATALOG_ENTRY_GROUP = {"catalog-entry", CATALOG_ENTRY_HELP, add_commands};

}  // namespace orvo::commands
