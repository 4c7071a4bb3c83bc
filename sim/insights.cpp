/*
 * Makes an insights report for one node without any stored data: each day's impressions, clicks,
 * spend and reach come from a hash of the node id and the date, so the same question always gets
 * the same numbers. insights_report checks the node, the sort, the fields, the dates,
 * time_increment and breakdowns in that order, answering the first problem as a refusal. Otherwise
 * it sums days into periods, splits each period over every combination of breakdown values by
 * weights hashed from the id, sorts with every metric present and keeps only the metrics asked.
 * When seeded rows are given, they are only sorted. Days are counted from 1970-01-01 in UTC
 * throughout.
 */
#include "insights.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <variant>

#include "errors.hpp"
#include "json.hpp"
#include "kinnet_business/edges.hpp"

namespace sim {

namespace {

namespace kb = kinnet_business;

// The dates that a report may reach back to: the platform keeps 37 months.
constexpr int KEPT_MONTHS = 37;
// The largest block time_increment may name. periods_of also stops reading digits once the count
// passes it, so a long run of digits cannot overflow the int.
constexpr int MAX_INCREMENT_DAYS = 90;

// Listed whole in date_preset's refusal; each name here is one that preset_range resolves.
const char* const PRESETS[] = {"today",
                               "yesterday",
                               "this_month",
                               "last_month",
                               "this_quarter",
                               "last_quarter",
                               "this_year",
                               "last_year",
                               "this_week_mon_today",
                               "this_week_sun_today",
                               "last_week_mon_sun",
                               "last_week_sun_sat",
                               "last_3d",
                               "last_7d",
                               "last_14d",
                               "last_28d",
                               "last_30d",
                               "last_90d",
                               "maximum"};

// The metrics metrics_of can fill in. Both the fields param and sort are checked against this
// table.
const char* const METRICS[] = {"spend", "impressions", "clicks", "reach",    "ctr",
                               "cpc",   "cpm",         "cpp",    "frequency"};

// These pass the fields check, but rows carry the identity and both dates whatever is asked, so
// naming them changes nothing.
const char* const IDENTITY[] = {"account_id", "account_name", "campaign_id", "campaign_name",
                                "adset_id",   "adset_name",   "ad_id",       "ad_name",
                                "date_start", "date_stop"};

template <std::size_t N>
bool listed(const char* const (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Builds a list of the table's names for sim::joined, separated by ", ", for the refusals' texts.
template <std::size_t N>
std::string joined(const char* const (&names)[N]) {
  return sim::joined({std::begin(names), std::end(names)}, ", ");
}

// A node has insights only when its type is in REPORTED_TYPES; identity_of and
// seeded_insights_problem both rely on this.
bool reported(const std::string& type) {
  return std::find(std::begin(REPORTED_TYPES), std::end(REPORTED_TYPES), type) !=
         std::end(REPORTED_TYPES);
}

// --- days, counted from 1970-01-01 (UTC) ---

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so the leap day falls at its end. January and February belong to
  // the year before.
  y -= m <= 2;
  // Splits time into 400-year eras of 146097 days; subtracting 399 first makes the division round
  // down for years before 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: (153 * month + 2) / 5 gives the summed month lengths. For
  // example, March gives 0, April 31 and January (month 10) 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // Day of the era, adding a leap day every 4 years but not every 100.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The offset makes 1970-01-01 day 0. For example, 2000-03-01 is era 5, year and day of era 0, so
  // 5 * 146097 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t y;
  unsigned m;
  unsigned d;
};

// The inverse of days_from_civil; for example, 11017 gives 2000-03-01.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Year of the era, taking out leap days at 4, 100 and 400 years. The era's last day (doe 146096)
  // stays in year 399 instead of starting year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back into 1 to 12; the + (m <= 2) below moves January and February
  // into the next year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  // m must be 1 to 12, since LENGTHS is indexed with m - 1; parse_date checks the month before
  // calling this.
  static const unsigned LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : LENGTHS[m - 1];
}

// Year padded to four digits; for example, 11017 gives "2000-03-01".
std::string date_text(std::int64_t day) {
  const Civil c = civil_from_days(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
  return buf;
}

// YYYY-MM-DD, a day that exists.
std::optional<std::int64_t> parse_date(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string s = value.get<std::string>();
  // Only digits are allowed at these places, so the stoi calls below cannot throw, and signs or
  // spaces are refused.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  const int y = std::stoi(s.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(s.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(s.substr(8, 2)));
  // For example, 2023-02-29 is refused because 2023 is no leap year, while 2024-02-29 passes.
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  return days_from_civil(y, m, d);
}

// months is the total month count, floored into a year, so m0 may be negative or past 11. For
// example, y 2024 and m0 -1 give 24287, which is 2023-12-01.
std::int64_t first_of_month(std::int64_t y, std::int64_t m0) {  // m0 counted from 0, any value
  const std::int64_t months = y * 12 + m0;
  const std::int64_t fy = (months >= 0 ? months : months - 11) / 12;
  return days_from_civil(fy, static_cast<unsigned>(months - fy * 12) + 1, 1);
}

// The same day of the month, `months` earlier, clamped to that month's length. For example,
// 2024-03-31 less one month gives 2024-02-29.
std::int64_t months_before(std::int64_t day, int months) {
  const Civil c = civil_from_days(day);
  const Civil first =
      civil_from_days(first_of_month(c.y, static_cast<std::int64_t>(c.m) - 1 - months));
  return days_from_civil(first.y, first.m, std::min(c.d, days_in_month(first.y, first.m)));
}

// The remainder is never negative even for a negative a, as days before 1970 are, provided b is
// positive. For example, floor_mod(-1, 7) is 6.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  return ((a % b) + b) % b;
}

struct Range {
  std::int64_t first;
  std::int64_t last;
};

std::optional<Range> preset_range(const std::string& preset, std::int64_t today) {
  const Civil c = civil_from_days(today);
  const std::int64_t m0 = c.m - 1;
  const std::int64_t since_monday = floor_mod(today + 3, 7);  // 1970-01-01 was a Thursday
  // Thursday is 4 days after Sunday, so day 0 gives 4.
  const std::int64_t since_sunday = floor_mod(today + 4, 7);
  if (preset == "today") return Range{today, today};
  if (preset == "yesterday") return Range{today - 1, today - 1};
  if (preset == "this_month") return Range{first_of_month(c.y, m0), today};
  if (preset == "last_month")
    return Range{first_of_month(c.y, m0 - 1), first_of_month(c.y, m0) - 1};
  // m0 - m0 % 3 is the quarter's first month; for example, May (m0 4) gives 3, April.
  if (preset == "this_quarter") return Range{first_of_month(c.y, m0 - m0 % 3), today};
  // In January, m0 - 3 is -3, and first_of_month turns it into October of the year before.
  if (preset == "last_quarter")
    return Range{first_of_month(c.y, m0 - m0 % 3 - 3), first_of_month(c.y, m0 - m0 % 3) - 1};
  if (preset == "this_year") return Range{first_of_month(c.y, 0), today};
  if (preset == "last_year") return Range{first_of_month(c.y - 1, 0), first_of_month(c.y, 0) - 1};
  if (preset == "this_week_mon_today") return Range{today - since_monday, today};
  if (preset == "this_week_sun_today") return Range{today - since_sunday, today};
  // The seven days that end the day before this week's Monday.
  if (preset == "last_week_mon_sun")
    return Range{today - since_monday - 7, today - since_monday - 1};
  if (preset == "last_week_sun_sat")
    return Range{today - since_sunday - 7, today - since_sunday - 1};
  // Starts at the very day dates_asked takes as its earliest, so maximum is never refused for
  // reaching too far back.
  if (preset == "maximum") return Range{months_before(today, KEPT_MONTHS), today};
  // last_Nd: the N whole days before today.
  for (int n : {3, 7, 14, 28, 30, 90})
    if (preset == "last_" + std::to_string(n) + "d") return Range{today - n, today - 1};
  // An unknown preset gives nullopt, and dates_asked refuses it, listing PRESETS.
  return std::nullopt;
}

// --- numbers ---

std::uint64_t mix(std::uint64_t x) {
  // Spreads every input bit across the output, so texts that differ in one character, such as
  // consecutive dates, give unrelated numbers.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t hash_of(const std::string& text) {
  // A byte-by-byte xor and multiply, then mix. With no seed, the same text gives the same number
  // in every run.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return mix(h);
}

// Sums of one period's days, kept in whole cents and whole counts; shares splits them into cells
// afterwards.
struct Totals {
  std::int64_t impressions = 0;
  std::int64_t clicks = 0;
  std::int64_t spend_cents = 0;
  // These two feed reach(): the largest day counts whole and the rest count half. For example,
  // days of 100, 80 and 60 give 100 + 140 / 2 = 170.
  std::int64_t reach_sum = 0;
  std::int64_t reach_max = 0;

  // People seen on several days count once: a period's reach is less than the days' sum.
  std::int64_t reach() const { return reach_max + (reach_sum - reach_max) / 2; }
};

// What a row counts, of which the other metrics are ratios.
struct Counts {
  // One row's counts, after shares has split a period's Totals among the cells.
  std::int64_t impressions;
  std::int64_t clicks;
  std::int64_t spend_cents;
  std::int64_t reach;
};

// Each (id, day) pair has a hash of its own, so a day's numbers stay the same whichever range or
// increment takes it in.
void add_day(Totals& t, const std::string& id, std::int64_t day) {
  const std::uint64_t h = hash_of(id + "@" + date_text(day));
  // Impressions run from 800 to 4999 a day; each metric below takes its value from a different
  // shift of h.
  const std::int64_t impressions = 800 + static_cast<std::int64_t>(h % 4200);
  // Clicks are 5 to 30 per thousand impressions, rounded down; for example, 1000 impressions at 12
  // per thousand give 12 clicks.
  const std::int64_t clicks = impressions * (5 + static_cast<std::int64_t>((h >> 16) % 26)) / 1000;
  // Cost per click is 20 to 150 cents. Spend is clicks times this, so a day without clicks spends
  // nothing.
  const std::int64_t cpc_cents = 20 + static_cast<std::int64_t>((h >> 24) % 131);
  // Reach is 60 to 90 percent of impressions, rounded down.
  const std::int64_t reach = impressions * (60 + static_cast<std::int64_t>((h >> 40) % 31)) / 100;
  t.impressions += impressions;
  t.clicks += clicks;
  t.spend_cents += clicks * cpc_cents;
  t.reach_sum += reach;
  t.reach_max = std::max(t.reach_max, reach);
}

// Six decimals, then trailing zeros and a bare point are cut. For example, 1.5 gives "1.5", and
// 2.0 and 0.0 give "2" and "0".
std::string decimal(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// Whole cents shown as units with two decimals; for example, 12345 gives "123.45".
std::string money(std::int64_t cents) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return buf;
}

// Every metric, as the platform sends it (text); a ratio whose divisor is zero is left out.
Json metrics_of(const Counts& t) {
  const double spend = static_cast<double>(t.spend_cents) / 100;
  const double impressions = static_cast<double>(t.impressions);
  const double clicks = static_cast<double>(t.clicks);
  const double reach = static_cast<double>(t.reach);
  Json m = Json::object();
  // Counts are sent as text, and the ratios below come from the unrounded doubles.
  m["spend"] = money(t.spend_cents);
  m["impressions"] = std::to_string(t.impressions);
  m["clicks"] = std::to_string(t.clicks);
  m["reach"] = std::to_string(t.reach);
  // Clicks per hundred impressions; for example, 12 clicks of 1000 impressions give "1.2".
  if (t.impressions > 0) m["ctr"] = decimal(clicks / impressions * 100);
  if (t.clicks > 0) m["cpc"] = decimal(spend / clicks);
  // cpm is spend per thousand impressions, and cpp (next) is spend per thousand people reached.
  if (t.impressions > 0) m["cpm"] = decimal(spend / impressions * 1000);
  if (t.reach > 0) m["cpp"] = decimal(spend / reach * 1000);
  // Impressions per person reached.
  if (t.reach > 0) m["frequency"] = decimal(impressions / reach);
  return m;
}

// --- breakdowns ---

// The values of each dimension a report splits by (those orvo offers), in the order of their names
// in the SDK's table.
const std::vector<std::string_view> BREAKDOWN_VALUES[] = {
    {"18-24", "25-34", "35-44", "45-54", "55-64", "65+"},
    {"female", "male", "unknown"},
    {"US", "GB", "DE", "FR", "CA"},
    {"facebook", "instagram", "audience_network", "messenger"},
    {"mobile", "desktop"},
    {"feed", "story", "reels", "right_hand_column"},
    {"iphone", "android_smartphone", "ipad", "desktop"},
};
// BREAKDOWNS pairs these lists with the SDK's names by index, so the two tables must have the same
// length, and their orders must match, which this does not check.
static_assert(std::size(BREAKDOWN_VALUES) == std::size(kb::INSIGHTS_BREAKDOWNS));

// A dimension a report splits by and its values.
struct Dimension {
  std::string_view name;
  // Refers into BREAKDOWN_VALUES, a namespace-scope array, so the reference stays valid for the
  // whole run.
  const std::vector<std::string_view>& values;
};

// Built once at start-up and never changed, so insights_report can keep pointers into it.
const std::vector<Dimension> BREAKDOWNS = [] {
  std::vector<Dimension> all;
  for (std::size_t i = 0; i < std::size(BREAKDOWN_VALUES); ++i)
    all.push_back({kb::INSIGHTS_BREAKDOWNS[i], BREAKDOWN_VALUES[i]});
  return all;
}();

// One cell of a split: a value of each dimension asked, and its share of the row unsplit.
struct Cell {
  std::vector<std::pair<std::string_view, std::string_view>> values;
  // Starts at 1 so that cells_of can multiply in a factor from 1 to 9 for each dimension.
  std::uint64_t weight = 1;
};

// Every combination of the dimensions' values, weighted by the node's id: the same node splits
// the same way on every day.
std::vector<Cell> cells_of(const std::vector<const Dimension*>& dims, const std::string& id) {
  // One empty cell of weight 1, so with no dimensions each period gives one unsplit row.
  std::vector<Cell> cells(1);
  // Each dimension multiplies the number of cells by its count of values, and the last dimension
  // varies fastest. For example, age (6) then gender (3) give 18 cells.
  for (const Dimension* d : dims) {
    std::vector<Cell> next;
    for (const Cell& c : cells)
      for (std::string_view v : d->values) {
        Cell more = c;
        more.values.emplace_back(d->name, v);
        // The factor depends only on the id, the dimension and the value, not on the day, so every
        // period splits in the same proportions.
        more.weight *= 1 + hash_of(id + "/" + std::string(d->name) + "=" + std::string(v)) % 9;
        next.push_back(std::move(more));
      }
    cells = std::move(next);
  }
  return cells;
}

// `total` split by the cells' weights, each share rounded so that the shares add up to it.
std::vector<std::int64_t> shares(std::int64_t total, const std::vector<Cell>& cells) {
  // 128 bits, so that total times the running sum of weights cannot overflow.
  unsigned __int128 all = 0;
  for (const Cell& c : cells) all += c.weight;
  std::vector<std::int64_t> out;
  unsigned __int128 before = 0;
  std::int64_t given = 0;
  for (const Cell& c : cells) {
    before += c.weight;
    // Each cell gets the rounded-down running share minus what the earlier cells got, so the
    // shares add up to total exactly. For example, 10 over weights 1, 1, 1 gives running 3, 6, 10,
    // so shares 3, 3, 4.
    const auto upto =
        static_cast<std::int64_t>(static_cast<unsigned __int128>(total) * before / all);
    out.push_back(upto - given);
    given = upto;
  }
  return out;
}

// --- the node and those above it ---

// account_id, campaign_id and so on with their names, from the account down to the node.
std::optional<Json> identity_of(const std::string& id, const ReportNode& node,
                                const FindNode& find) {
  const std::string& type = node.type;
  // A type without insights gives nullopt, which insights_report refuses as a field the type does
  // not have.
  if (!reported(type)) return std::nullopt;
  std::optional<ReportNode> ad, adset, campaign;
  // Gives empty text for a missing node, a missing field or a null one, so the code below treats
  // all three alike.
  auto named = [](const std::optional<ReportNode>& n, const char* field) -> std::string {
    if (!n || !n->fields.contains(field) || n->fields[field].is_null()) return "";
    return text_of(n->fields[field]);
  };
  // The node fills the level of its own type, and the levels above it come from fields.
  if (type == "Ad") ad = node;
  if (type == "Tranche") adset = node;
  if (type == "Campaign") campaign = node;
  // An Ad names its tranche in tranche_id, and that tranche fills the adset level.
  std::string adset_id = type == "Tranche" ? id : named(ad, "tranche_id");
  if (!adset && !adset_id.empty()) adset = find(adset_id);
  // An Ad's own campaign_id comes first, then its tranche's; a Tranche reaches its campaign
  // through its own field this way.
  std::string campaign_id = type == "Campaign" ? id : named(ad, "campaign_id");
  if (campaign_id.empty()) campaign_id = named(adset, "campaign_id");
  if (!campaign && !campaign_id.empty()) campaign = find(campaign_id);

  std::string account = type == "Ledger" ? id : "";
  // A Ledger is its own account. Otherwise the account comes from the first of ad, tranche and
  // campaign that has an account_id, or else one whose parent starts with act_.
  for (const auto* n : {&ad, &adset, &campaign}) {
    if (!account.empty()) break;
    if (std::string a = named(*n, "account_id"); !a.empty())
      account = a;
    else if (*n && (*n)->parent.rfind("act_", 0) == 0)
      account = (*n)->parent;
  }
  // account_id is sent without act_, and the prefix is put back only to look up the ledger; for
  // example, act_42 gives "42".
  if (account.rfind("act_", 0) == 0) account = account.substr(4);

  Json out = Json::object();
  if (!account.empty()) {
    out["account_id"] = account;
    const std::optional<ReportNode> ledger = type == "Ledger" ? node : find("act_" + account);
    if (std::string name = named(ledger, "name"); !name.empty()) out["account_name"] = name;
  }
  // A level appears only when its id is known, and its name only when the node was found and has
  // one.
  auto add = [&](const std::string& key, const std::string& node_id,
                 const std::optional<ReportNode>& n) {
    if (node_id.empty()) return;
    out[key + "_id"] = node_id;
    if (std::string name = named(n, "name"); !name.empty()) out[key + "_name"] = name;
  };
  add("campaign", campaign_id, campaign);
  add("adset", adset_id, adset);
  // ad_id and ad_name appear only in an Ad's own report.
  if (type == "Ad") add("ad", id, ad);
  return out;
}

// --- the question ---

std::vector<std::string> fields_asked(const std::map<std::string, std::string>& query) {
  std::vector<std::string> out;
  auto f = query.find("fields");
  if (f == query.end()) return out;
  // Splits on commas and trims spaces and tabs; blank pieces are dropped, so "spend, ,clicks,"
  // gives spend and clicks.
  std::string_view rest = f->second;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    const std::size_t b = piece.find_first_not_of(" \t");
    if (b != std::string_view::npos) {
      piece = piece.substr(b, piece.find_last_not_of(" \t") - b + 1);
      out.emplace_back(piece);
    }
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 1);
  }
}

// A list parameter arrives as JSON text (["spend_descending"]) or as a bare value.
std::vector<std::string> list_param(const std::string& name, const std::string& text) {
  // Text that does not parse is taken below as one item, just as a JSON value that is neither a
  // list nor a string is; for example, spend_descending gives one item and ["a","b"] two.
  const Json parsed = read_json(text, name).value_or(Json::value_t::discarded);
  std::vector<std::string> out;
  if (parsed.is_array()) {
    for (const auto& v : parsed) out.push_back(text_of(v));
  } else if (parsed.is_string()) {
    out.push_back(parsed.get<std::string>());
  } else if (!text.empty()) {
    out.push_back(text);
  }
  return out;
}

// One sort key; keys apply in the order given, and a later key only breaks ties of the earlier
// ones.
struct SortKey {
  std::string field;
  bool descending;
};

// The number a row holds for `field`; NaN when it holds none.
double number_in(const Json& row, const std::string& field) {
  auto v = row.find(field);
  if (v == row.end()) return std::nan("");
  // Generated metrics are text, so a string counts as a number only when strtod takes all of it.
  // For example, "12.5" gives 12.5, while "12x" and "" give NaN.
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return std::nan("");
  const std::string s = v->get<std::string>();
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  return end != s.c_str() && *end == '\0' ? d : std::nan("");
}

// Sorted by the keys in turn; dates sort as text, other fields as numbers, and a row without the
// field comes last either way.
void sort_rows(std::vector<Json>& rows, const std::vector<SortKey>& keys) {
  // Stable, so rows that tie on every key keep their order of period, then cell; with no keys the
  // order is unchanged.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
    for (const auto& k : keys) {
      if (k.field == "date_start" || k.field == "date_stop") {
        const bool has_x = a.contains(k.field), has_y = b.contains(k.field);
        // A row with the date comes before one without it, in either direction.
        if (has_x != has_y) return has_x;
        // Fixed-width YYYY-MM-DD text sorts in day order.
        const std::string x = a.value(k.field, ""), y = b.value(k.field, "");
        if (x != y) return k.descending ? x > y : x < y;
        continue;
      }
      const double x = number_in(a, k.field), y = number_in(b, k.field);
      if (std::isnan(x) || std::isnan(y)) {
        // A row with a number comes before one without it; when both lack it, the next key
        // decides.
        if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
        continue;
      }
      if (x != y) return k.descending ? x > y : x < y;
    }
    return false;
  });
}

// Fills keys from the sort param and gives back a refusal for the first item that does not fit, or
// nullopt when sort is absent or every item fits.
std::optional<Json> sort_keys(const std::map<std::string, std::string>& query,
                              std::vector<SortKey>& keys) {
  auto s = query.find("sort");
  if (s == query.end()) return std::nullopt;
  for (const std::string& item : list_param("sort", s->second)) {
    bool ok = false;
    for (const auto& [suffix, descending] :
         {std::pair{std::string_view("_descending"), true}, {"_ascending", false}}) {
      // The suffix must follow at least one character, so "_descending" alone is refused.
      if (item.size() <= suffix.size() ||
          item.compare(item.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string field = item.substr(0, item.size() - suffix.size());
      // For example, reach_ascending is taken, while foo_descending leaves ok false and is
      // refused.
      if (!listed(METRICS, field) && field != "date_start" && field != "date_stop") continue;
      keys.push_back({field, descending});
      ok = true;
    }
    if (!ok)
      return refusal(
          "sort takes a metric or date_start followed by _ascending or "
          "_descending, such as spend_descending, not \"" +
          item + "\"");
  }
  return std::nullopt;
}

// The periods of the range that time_increment asks for, each a row of the report.
std::optional<std::vector<Range>> periods_of(const std::string& increment, const Range& range,
                                             std::int64_t today) {
  std::vector<Range> out;
  // Nothing is delivered after today, so no period starts later.
  const std::int64_t last_start = std::min(range.last, today);
  // With no increment, or all_days, the whole range is one row, or there are no rows when it
  // starts after today.
  if (increment.empty() || increment == "all_days") {
    if (range.first <= last_start) out.push_back(range);
    return out;
  }
  if (increment == "monthly") {
    // Cuts at the first of each month, so the first and last periods may be partial. For example,
    // 2024-01-15 to 2024-03-10 gives 01-15 to 01-31, 02-01 to 02-29 and 03-01 to 03-10.
    for (std::int64_t first = range.first; first <= last_start;) {
      const Civil c = civil_from_days(first);
      const std::int64_t next = first_of_month(c.y, c.m);
      out.push_back({first, std::min(range.last, next - 1)});
      first = next;
    }
    return out;
  }
  int days = 0;
  for (char c : increment) {
    // Only digits are taken, and the count is checked before each digit. For example, "0007" is 7,
    // "91" is refused below, and "1000" is refused here.
    if (c < '0' || c > '9' || days > MAX_INCREMENT_DAYS) return std::nullopt;
    days = days * 10 + (c - '0');
  }
  if (days < 1 || days > MAX_INCREMENT_DAYS) return std::nullopt;
  // Blocks of `days` counted from the range's first day, with the last block clipped to
  // range.last; for example, 10 days in blocks of 4 give 4, 4 and 2 days.
  for (std::int64_t first = range.first; first <= last_start; first += days)
    out.push_back({first, std::min(range.last, first + days - 1)});
  return out;
}

std::variant<Range, Json> dates_asked(const std::map<std::string, std::string>& query,
                                      std::int64_t today) {
  // The earliest start day allowed: the same day of the month, KEPT_MONTHS months back.
  const std::int64_t earliest = months_before(today, KEPT_MONTHS);
  Range range{};
  // time_range wins over date_preset when both are given; with neither, the range is last_30d.
  if (auto tr = query.find("time_range"); tr != query.end()) {
    // Text that is not JSON becomes null and is refused below like any other malformed range.
    const Json parsed = read_json(tr->second, "time_range").value_or(Json());
    std::optional<std::int64_t> since, until;
    if (parsed.is_object()) {
      since = parse_date(parsed.value("since", Json()));
      until = parse_date(parsed.value("until", Json()));
    }
    if (!since || !until)
      return refusal(
          "time_range must be {\"since\": \"YYYY-MM-DD\", \"until\": "
          "\"YYYY-MM-DD\"} with dates that exist, not " +
          tr->second);
    if (*since > *until)
      return refusal("time_range's since (" + date_text(*since) + ") is after its until (" +
                     date_text(*until) + ")");
    // since equal to until is a range of one day.
    range = {*since, *until};
  } else {
    auto p = query.find("date_preset");
    const std::string preset = p == query.end() ? "last_30d" : p->second;
    std::optional<Range> r = preset_range(preset, today);
    if (!r)
      return refusal("date_preset must be one of the following values: " + joined(PRESETS) +
                     "; not \"" + preset + "\"");
    range = *r;
  }
  // Only the start is checked; an until after today is accepted, and periods_of stops at today.
  // This refusal carries code 3018, not 100.
  if (range.first < earliest)
    return refusal("The start date of the time range cannot be beyond " +
                       std::to_string(KEPT_MONTHS) + " months from the current date (" +
                       date_text(range.first) + " is before " + date_text(earliest) + ")",
                   3018);
  return range;
}

}  // namespace

// Answers one insights question with rows or an error, never both; the node's own fields reach the
// rows only through identity_of.
Report insights_report(const std::string& id, const std::map<std::string, std::string>& query,
                       std::int64_t now, const FindNode& find, const Json* seeded) {
  Report report;
  const std::optional<ReportNode> node = find(id);
  // A node that is not found and a node whose type has no insights get the same refusal; the type
  // shows as unknown when the node is not found.
  const std::optional<Json> identity = node ? identity_of(id, *node, find) : std::nullopt;
  if (!identity) {
    report.error = refusal("Tried accessing nonexisting field (insights) on node type (" +
                           (node ? node->type : std::string("unknown")) + ")");
    return report;
  }
  std::vector<SortKey> keys;
  // The sort is checked before the seeded rows are used, so a bad sort is refused for seeded nodes
  // too.
  if (std::optional<Json> bad = sort_keys(query, keys)) {
    report.error = std::move(bad);
    return report;
  }
  // Seeded rows are sent whole and only sorted: fields, dates, increment and breakdowns have no
  // effect on them.
  if (seeded) {
    for (const auto& row : *seeded) report.rows.push_back(row);
    sort_rows(report.rows, keys);
    return report;
  }

  std::vector<std::string> fields = fields_asked(query);
  if (fields.empty()) fields = {"spend", "impressions"};
  for (const auto& f : fields) {
    // Every asked field must be a metric or an identity field, and the first one that is neither
    // is refused.
    if (listed(METRICS, f) || listed(IDENTITY, f)) continue;
    report.error = refusal(f + " is not valid for fields param. The fields a report " +
                           "holds: " + joined(METRICS) + ", " + joined(IDENTITY));
    return report;
  }
  // Rounds seconds down to days, also before 1970, so now -1 is day -1, not day 0.
  const std::int64_t today = now >= 0 ? now / 86400 : -((-now + 86399) / 86400);
  std::variant<Range, Json> dates = dates_asked(query, today);
  if (auto* bad = std::get_if<Json>(&dates)) {
    report.error = std::move(*bad);
    return report;
  }
  const Range range = std::get<Range>(dates);
  auto inc = query.find("time_increment");
  std::optional<std::vector<Range>> periods =
      periods_of(inc == query.end() ? "" : inc->second, range, today);
  // periods_of fails only for an increment that was given, so inc points at a real entry here.
  if (!periods) {
    report.error = refusal(
        "time_increment must be all_days, monthly or a number of days "
        "from 1 to " +
        std::to_string(MAX_INCREMENT_DAYS) + ", not \"" + inc->second + "\"");
    return report;
  }

  std::vector<const Dimension*> dims;
  if (auto b = query.find("breakdowns"); b != query.end()) {
    // An unknown name is refused, and a name given twice counts once. Dimensions keep the order
    // asked, which sets the order in which cells vary.
    for (const std::string& name : list_param("breakdowns", b->second)) {
      const Dimension* d = nullptr;
      for (const Dimension& known : BREAKDOWNS)
        if (known.name == name) d = &known;
      if (!d) {
        report.error = refusal("breakdowns takes " + breakdowns_text() + ", not \"" + name + "\"");
        return report;
      }
      if (std::find(dims.begin(), dims.end(), d) == dims.end()) dims.push_back(d);
    }
  }
  // Built once, so every period splits over the same cells with the same weights.
  const std::vector<Cell> cells = cells_of(dims, id);

  // Sorted with every metric at hand, as sort may name one that the rows do not show.
  std::vector<Json> full;
  for (const Range& p : *periods) {
    Totals t;
    // Days after today add nothing, so a period that runs past today sums only up to today.
    for (std::int64_t day = p.first; day <= std::min(p.last, today); ++day) add_day(t, id, day);
    // Each count is split on its own by the same weights, so a cell's ratios come from its own
    // rounded counts and may differ a little from the period's.
    const std::vector<std::int64_t> impressions = shares(t.impressions, cells),
                                    clicks = shares(t.clicks, cells),
                                    spend = shares(t.spend_cents, cells),
                                    reach = shares(t.reach(), cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Json row = metrics_of({impressions[i], clicks[i], spend[i], reach[i]});
      for (const auto& [name, value] : cells[i].values) row[std::string(name)] = value;
      row["date_start"] = date_text(p.first);
      row["date_stop"] = date_text(p.last);
      full.push_back(std::move(row));
    }
  }
  sort_rows(full, keys);
  // Each row starts from the identity, so the ids and names appear whatever is asked. A metric is
  // copied only when asked and present, so one that metrics_of left out for a zero divisor stays
  // out.
  for (const Json& all : full) {
    Json row = *identity;
    for (const auto& f : fields)
      if (listed(METRICS, f) && all.contains(f)) row[f] = all[f];
    // Breakdown values and both dates are always kept.
    for (const Dimension* d : dims) row[std::string(d->name)] = all[std::string(d->name)];
    row["date_start"] = all["date_start"];
    row["date_stop"] = all["date_stop"];
    report.rows.push_back(std::move(row));
  }
  return report;
}

// The names in table order, joined by ", ", for the refusal of an unknown breakdown.
std::string breakdowns_text() {
  std::vector<std::string> names;
  for (const Dimension& known : BREAKDOWNS) names.emplace_back(known.name);
  return joined(names, ", ");
}

// Joins with commas and " or " before the last; for example, three types A, B and C give "A, B or
// C", and a single type stands alone.
std::string reported_types_text() {
  std::string out;
  const std::size_t n = std::size(REPORTED_TYPES);
  for (std::size_t i = 0; i < n; ++i)
    out += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + REPORTED_TYPES[i];
  return out;
}

// Gives empty text when seeded rows can be used: the type has insights, the rows are a list and
// each row is an object. Otherwise it gives the first problem, counting rows from 1; the fields
// inside a row are not checked.
std::string seeded_insights_problem(const std::string& type, const Json& rows) {
  if (!reported(type)) return "has \"insights\", which only a " + reported_types_text() + " has";
  if (!rows.is_array()) return "has \"insights\" that is not a list of report rows";
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].is_object())
      return "has \"insights\" whose row " + std::to_string(i + 1) + " is not a JSON object";
  return "";
}

}  // namespace sim
