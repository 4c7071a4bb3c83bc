// The `guidance` group: the account's recommendations, one flat row per recommendation.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/output.hpp"
#include "orvo/values.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::Json;

const std::vector<std::string> RECOMMENDATION_COLUMNS = {
    "type", "recommendation_stage", "opportunity_score_lift", "lift_estimate", "body"};

const char* const GUIDANCE_HELP =
    "Get ad recommendations and guidance.\n"
    "\n"
    "    \b\n"
    "    Surfaces SGW (Sagewell) recommendations for the\n"
    "    configured ad account. Designed to read pre-flight and mid-flight\n"
    "    guidance before or after creating campaigns, ad sets, and ads.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads guidance list\n"
    "        orvo --output json ads guidance list\n";

const char* const LIST_HELP =
    "List account-level ad recommendations.\n"
    "\n"
    "    Examples:\n"
    "        orvo ads guidance list\n"
    "        orvo --output json ads guidance list\n";

// The recommendation's fields with its "recommendation_content" lifted to the top level: a content
// key the recommendation already holds takes the content's value in the recommendation's place.
// Taken by value and moved from: a listing's trees are not held twice.
Json flatten(Json row) {
  // Only mappings have fields to lift; anything else is passed on as it came.
  if (!row.is_object()) return row;
  Json content;
  if (auto it = row.find("recommendation_content"); it != row.end()) {
    content = std::move(*it);
    row.erase(it);
  }
  if (!truthy(content)) return row;
  if (!content.is_object()) {
    // Not a mapping of fields: kept under its own key rather than lost.
    row["recommendation_content"] = std::move(content);
    return row;
  }
  for (auto it = content.begin(); it != content.end(); ++it) row[it.key()] = std::move(it.value());
  return row;
}

// One row per recommendation of a wrapper of the listing, added to `rows`: a wrapper holding none
// adds nothing to what is printed.
void add_rows(Json wrapper, std::vector<Json>& rows) {
  if (!wrapper.is_object()) return;
  auto recommendations = wrapper.find("recommendations");
  if (recommendations == wrapper.end() || !truthy(*recommendations)) return;
  if (!recommendations->is_array()) {
    rows.push_back(flatten(std::move(*recommendations)));
    return;
  }
  for (Json& recommendation : *recommendations) rows.push_back(flatten(std::move(recommendation)));
}

void list(Context& ctx) {
  const std::string account_id = require_ad_account(ctx);
  render_whole_listing(
      ctx,
      [&](kinnet_business::HeldBound& bound) {
        return api::get_ad_account(account_id)
            .get_recommendations({"recommendations"})
            .read_all(bound, add_rows);
      },
      RECOMMENDATION_COLUMNS, "");
}

void add_commands(CLI::App& grp) {
  cli::command(grp, "list", LIST_HELP, [](Context& ctx) { list(ctx); });
}

}  // namespace

const Group GUIDANCE_GROUP = {"guidance", GUIDANCE_HELP, add_commands};

}  // namespace orvo::commands
