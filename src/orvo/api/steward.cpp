/*
 * Lists a business's pages and a user's ad accounts through one shared Api. A Steward holds that
 * Api and the "me" user node built on it. list_pages reads the owned pages, then the client pages,
 * both under the same bound, and merges records that share an id. list_ad_accounts reads to the
 * end the cursor that ad_accounts returns.
 */
#include "orvo/api/steward.hpp"

#include <map>
#include <utility>

#include "orvo/api/client.hpp"

namespace orvo::api {

using kinnet_business::Business;
using kinnet_business::Json;
using kinnet_business::Ledger;
using kinnet_business::Page;
using kinnet_business::User;

// These fields are asked for on each page, the page's access token included.
const kinnet_business::Fields PAGE_FIELDS = {Page::Field::id, Page::Field::name,
                                             Page::Field::category, Page::Field::access_token};
const kinnet_business::Fields AD_ACCOUNT_FIELDS = {
    Ledger::Field::id,       Ledger::Field::name,          Ledger::Field::account_status,
    Ledger::Field::currency, Ledger::Field::timezone_name, Ledger::Field::amount_spent};

// Takes the invocation's shared object, which get_api also makes the SDK default.
Steward::Steward() : Steward(get_api()) {}

// user_ is given api_, not the moved-from parameter, so the node shares the stored object.
Steward::Steward(std::shared_ptr<kinnet_business::Api> api)
    : api_(std::move(api)), user_("me", api_) {}

std::vector<Json> Steward::list_pages(const std::string& business_id, std::int64_t limit,
                                      kinnet_business::HeldBound& bound) const {
  Business business(business_id, api_);
  // Both edges get the same params.
  const Json params = {{"limit", limit}};
  kinnet_business::Cursor owned = business.get_owned_pages(PAGE_FIELDS, params);
  kinnet_business::Cursor client = business.get_client_pages(PAGE_FIELDS, params);
  // Owned pages are read first, so on a tie they hold the earlier places.
  std::vector<Json> pages = owned.read_all(bound);
  for (Json& page : client.read_all(bound)) pages.push_back(std::move(page));

  // A page met again keeps its first place and takes the later record. Ids are keyed by their JSON
  // text, so 1 and "1" stay apart; a page without an id is kept on its own rather than dropped.
  std::vector<Json> merged;
  std::map<std::string, std::size_t> position;
  for (Json& page : pages) {
    // A record that is not an object, or lacks an id, counts as having none.
    const Json id = page.is_object() ? page.value("id", Json()) : Json();
    if (id.is_null()) {
      merged.push_back(std::move(page));
      continue;
    }
    auto [at, first] =
        position.emplace(id.dump(-1, ' ', false, Json::error_handler_t::replace), merged.size());
    if (first) {
      merged.push_back(std::move(page));
    } else {
      merged[at->second] = std::move(page);
    }
  }
  return merged;
}

std::vector<Json> Steward::list_ad_accounts(std::int64_t limit,
                                            kinnet_business::HeldBound& bound) const {
  // Reads every page the cursor yields, under `bound`.
  return ad_accounts(limit).read_all(bound);
}

kinnet_business::Cursor Steward::ad_accounts(std::int64_t limit) const {
  return user_.get_ad_accounts(AD_ACCOUNT_FIELDS, Json{{"limit", limit}});
}

}  // namespace orvo::api
