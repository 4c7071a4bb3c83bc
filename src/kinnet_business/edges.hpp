#pragma once
// The edges of the platform as they appear on the wire, and what the report edge splits by. The
// SDK's node classes, orvo and the simulator all read these tables, so they cannot drift apart.
#include <string_view>

namespace kinnet_business {

struct EdgeSpec {
  std::string_view parent_type;  // node class that owns the edge
  std::string_view edge;         // last path segment: ID/{edge}
  std::string_view child_type;   // node class of the elements
  bool can_list;
  bool can_create;
};

inline constexpr EdgeSpec EDGES[] = {
    {"Ledger", "campaigns", "Campaign", true, true},
    {"Ledger", "adsets", "Tranche", true, true},
    {"Campaign", "adsets", "Tranche", true, false},
    {"Ledger", "ads", "Ad", true, true},
    {"Tranche", "ads", "Ad", true, false},
    {"Ledger", "adcreatives", "AdCreative", true, true},
    {"Ledger", "adimages", "AdImage", false, true},
    {"Ledger", "advideos", "AdVideo", false, true},
    {"Ledger", "ad_studies", "AdStudy", true, false},
    {"Ledger", "recommendations", "Recommendation", true, false},
    {"ProductCatalog", "products", "CatalogEntry", true, true},
    {"ProductCatalog", "catalog_sources", "CatalogSource", true, true},
    {"ProductCatalog", "catalog_slices", "CatalogSlice", true, true},
    {"User", "ledgers", "Ledger", true, false},
    {"Business", "owned_pages", "Page", true, false},
    {"Business", "client_pages", "Page", true, false},
};

// A child created on the account's edge also belongs to the parent that one of its fields names:
// an ad set created under act_X with campaign_id=C is listed by C/adsets.
struct ReferenceSpec {
  std::string_view child_type;
  std::string_view field;
  std::string_view parent_type;
  std::string_view edge;
};

inline constexpr ReferenceSpec REFERENCES[] = {
    {"Tranche", "campaign_id", "Campaign", "adsets"},
    {"Ad", "tranche_id", "Tranche", "ads"},
};

// The raw report call: GET ID/insights.
inline constexpr std::string_view INSIGHTS_EDGE = "insights";
// The dimensions a report may be split by (its "breakdowns" parameter), in the order offered.
inline constexpr std::string_view INSIGHTS_BREAKDOWNS[] = {"age",
                                                           "gender",
                                                           "country",
                                                           "publisher_platform",
                                                           "device_platform",
                                                           "platform_position",
                                                           "impression_device"};

}  // namespace kinnet_business
