#pragma once
// The report that GET ID/insights answers for an ad account, campaign, ad set or ad: numbers made
// up from the node's id and the day, so that the same question always gets the same answer.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

// The kinds of record that have a report, from the account down.
inline constexpr const char* REPORTED_TYPES[] = {"Ledger", "Campaign", "Tranche", "Ad"};
// "Ledger, Campaign, Tranche or Ad".
std::string reported_types_text();
// The dimensions a report splits by: "age, gender, ...".
std::string breakdowns_text();

// A stored node as the report needs it.
struct ReportNode {
  std::string type;    // "Ledger", "Campaign", "Tranche", "Ad", ...
  std::string parent;  // the id it was stored under, if any
  Json fields;
};

// The stored node of an id, or std::nullopt.
using FindNode = std::function<std::optional<ReportNode>(const std::string& id)>;

struct Report {
  std::vector<Json> rows;     // sorted as asked, not yet paged
  std::optional<Json> error;  // an error body, answered with status 400
};

// The report of `id`, a stored node, for the decoded query `query`: rows for the dates asked
// (date_preset or time_range), one per period of time_increment, holding the node's ids and names
// and the metrics named by fields, in the order that sort asks. `now` (seconds since 1970, UTC)
// says which day is today. `seeded`, when not null, holds rows served in place of made ones.
Report insights_report(const std::string& id, const std::map<std::string, std::string>& query,
                       std::int64_t now, const FindNode& find, const Json* seeded);

// What is wrong with a seed node's "insights" member, or the empty text when nothing is.
std::string seeded_insights_problem(const std::string& type, const Json& rows);

}  // namespace sim
