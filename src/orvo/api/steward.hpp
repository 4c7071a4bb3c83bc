#pragma once
// The caller's own view of the platform: its ad accounts and its business's pages.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/json.hpp"
#include "kinnet_business/objects.hpp"

namespace orvo::api {

// Requested for every page. The access token is a secret: callers drop it before printing.
extern const kinnet_business::Fields PAGE_FIELDS;
extern const kinnet_business::Fields AD_ACCOUNT_FIELDS;

// What the caller (a user or a system user) can reach: its ad accounts through /me, and a
// business's pages. Sends through the shared API object from get_api(), as every command does.
class Steward {
 public:
  Steward();
  // The same through `api`.
  explicit Steward(std::shared_ptr<kinnet_business::Api> api);

  // The business's owned pages, then its client pages, each read with PAGE_FIELDS (the access
  // token among them) and at most `limit` of each kind. A page listed twice keeps its first place
  // and takes the later record. Throws KinnetRequestError when a request fails, and the failure
  // of `bound` when what both listings hold together passes it.
  std::vector<kinnet_business::Json> list_pages(const std::string& business_id, std::int64_t limit,
                                                kinnet_business::HeldBound& bound) const;

  // The ad accounts the caller can reach (GET me/ledgers), at most `limit`, each read with
  // AD_ACCOUNT_FIELDS. Throws KinnetRequestError when a request fails, and the failure of `bound`
  // when what the listing holds passes it.
  std::vector<kinnet_business::Json> list_ad_accounts(std::int64_t limit,
                                                      kinnet_business::HeldBound& bound) const;
  // The same listing, to be read page by page.
  kinnet_business::Cursor ad_accounts(std::int64_t limit = 25) const;

 private:
  std::shared_ptr<kinnet_business::Api> api_;
  kinnet_business::User user_;
};

}  // namespace orvo::api
