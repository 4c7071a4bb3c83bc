#pragma once
// Authenticated user / system user operations via the /me endpoint.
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

// Wraps /me endpoint and business-level operations.
//
// Uses the shared API singleton from get_api() to ensure consistent
// configuration (User-Agent, etc.) across all SDK calls.
class Steward {
 public:
  Steward();

  // List Kinnet Pages belonging to a business.
  //
  // Combines owned pages and client pages, deduplicating by page ID.
  //
  // Returns:
  //     List of page dicts with fields: id, name, category, access_token.
  //
  // Raises:
  //     KinnetRequestError: On API failure.
  std::vector<kinnet_business::Json> list_pages(const std::string& business_id,
                                                std::int64_t limit = 25) const;

  // List ad accounts the authenticated user has access to.
  //
  // Uses GET /me/ledgers.
  //
  // Returns:
  //     List of ad account dicts with fields: id, name, account_status,
  //     currency, timezone_name, amount_spent.
  //
  // Raises:
  //     KinnetRequestError: On API failure.
  std::vector<kinnet_business::Json> list_ad_accounts(std::int64_t limit = 25) const;
  // The same listing, to be read page by page.
  kinnet_business::Cursor ad_accounts(std::int64_t limit = 25) const;

 private:
  std::shared_ptr<kinnet_business::Api> api_;
  kinnet_business::User user_;
};

}  // namespace orvo::api
