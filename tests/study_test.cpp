// `study list` against the simulator: filters, UTC time bounds as unix seconds, and the listing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Query = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// Exact standard-error text when no ad account is known; the account test below expects it both
// with AD_ACCOUNT_ID erased and with it set to the empty string.
const std::string NO_ACCOUNT =
    "Error: No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment "
    "variable.\n";
// Sent as `fields` when --fields is absent or "", quoted as the default in the help text, and used
// as the table's columns in this order.
const std::string DEFAULT_FIELDS = "id,name,type,start_time,end_time";
// Every valid study type, in the order the error message and the help text list them.
const std::string STUDY_TYPES =
    "BACKEND_AB_TESTING,CONTINUOUS_LIFT_CONFIG,GEO_LIFT,LIFT,SPLIT_TEST,SPLIT_TEST_V2";
// Every valid objective type, in the order the error message and the help text list them.
const std::string OBJECTIVE_TYPES =
    "SALES,NONSALES,MAE,TELCO,QVR,MAI,PARTNER,BRANDLIFT,BRAND,MPC_CONVERSION,CONVERSIONS";

// Prefixes the command path so that cases give only options; Orvo::run adds the program name
// itself.
Args study_list(const Args& extra) {
  Args args = {"ads", "study", "list"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Appends `b` to a copy of `a`, keeping order, so cases can write `head + Query{...}`. Query is a
// vector, so comparisons elsewhere check key order and repeats.
Query operator+(Query a, const Query& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each test starts with one Ledger `act_1` in the simulator and AD_ACCOUNT_ID pointing at it, so
// commands resolve the account without --ad-account-id.
class StudyTest : public ::testing::Test {
 protected:
  StudyTest() {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }

  // Adds a study on the `ad_studies` edge of `act_1`. The type and times are fixed, and
  // `cooldown_start_time` is stored as an integer, so the JSON listing test gets it back as a
  // number.
  void add_study(const std::string& id, const std::string& name) {
    s.add("AdStudy",
          {{"id", id},
           {"name", name},
           {"type", "LIFT"},
           {"start_time", "2025-01-01T00:00:00+0000"},
           {"end_time", "2025-02-01T00:00:00+0000"},
           {"cooldown_start_time", 1738368000}},
          "act_1", "ad_studies");
  }

  // Runs the command and returns the query of its one request.
  Query sent(const Args& args) {
    // Clearing first makes the one-request check below count only this run.
    s.clear_requests();
    const Result r = orvo.run(study_list(args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto reqs = s.requests();
    EXPECT_EQ(reqs.size(), 1u);
    // With no request recorded, an empty query is returned, so the caller's comparison fails
    // instead of indexing past the end.
    if (reqs.empty()) return {};
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "act_1/ad_studies");
    // `query_items` keeps the sent order and any repeats, which the keyed `query` map used further
    // down does not.
    return reqs[0].query_items;
  }

  sim::Simulator s;
  Orvo orvo{s};
};

TEST_F(StudyTest, SendsTheFiltersInTheirFixedOrder) {
  // Every request starts with these two keys, in this order.
  const Query head = {{"fields", DEFAULT_FIELDS}, {"limit", "25"}};
  struct Case {
    Args args;
    Query query;
  };
  // Type list items are trimmed and upper-cased, duplicates are kept and empty items are dropped.
  // A list that ends up with no items, or an empty --name-query, sends no key at all. --limit
  // passes 0 and negative numbers through unchanged.
  const std::vector<Case> cases = {
      {{}, head},
      {{"--study-types", "LIFT,SPLIT_TEST"},
       head + Query{{"study_types", R"(["LIFT","SPLIT_TEST"])"}}},
      {{"--study-types", " lift , Split_Test "},
       head + Query{{"study_types", R"(["LIFT","SPLIT_TEST"])"}}},
      {{"--study-types", "LIFT,lift"}, head + Query{{"study_types", R"(["LIFT","LIFT"])"}}},
      {{"--study-types", ","}, head},
      {{"--objective-types", ""}, head},
      {{"--objective-types", "conversions, BrandLift"},
       head + Query{{"objective_types", R"(["CONVERSIONS","BRANDLIFT"])"}}},
      {{"--study-status", "ACTIVE"}, head + Query{{"study_status", "ACTIVE"}}},
      {{"--name-query", ""}, head},
      {{"--name-query", "Q3 lift & more"},
       head + Query{{"study_name_query_string", "Q3 lift & more"}}},
      {{"--limit", "0"}, {{"fields", DEFAULT_FIELDS}, {"limit", "0"}}},
      {{"-l", "-4"}, {{"fields", DEFAULT_FIELDS}, {"limit", "-4"}}},
      // key order is fixed, whatever the command-line order
      {{"--max-observation-end-time", "2025-03-01", "--min-cooldown-start-time",
        "2025-01-15T12:00:00", "--max-creation-time", "2025-01-15", "--objective-types", "SALES",
        "--name-query", "Q3", "--study-status", "FINISHED", "--study-types", "GEO_LIFT", "--limit",
        "5"},
       {{"fields", DEFAULT_FIELDS},
        {"limit", "5"},
        {"study_types", R"(["GEO_LIFT"])"},
        {"study_status", "FINISHED"},
        {"study_name_query_string", "Q3"},
        {"objective_types", R"(["SALES"])"},
        {"max_creation_time", "1736899200"},
        {"min_cooldown_start_time", "1736942400"},
        {"max_observation_end_time", "1740787200"}}},
  };
  // The trace prints the arguments, so a failure names its case.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(sent(c.args), c.query);
  }
}

TEST_F(StudyTest, TimeBoundsAreReadAsUtcAndSentAsUnixSeconds) {
  struct Case {
    std::string value;
    std::string seconds;
  };
  // A date alone means midnight UTC. "T" and a single blank both separate the time. Worked
  // example: 2025-01-15T12:00:00 adds 12×3600 = 43200 to the date's 1736899200, giving 1736942400.
  // Likewise T1:2:3 adds 3600+120+3 = 3723, giving 1736902923.
  const std::vector<Case> cases = {
      {"2025-01-15", "1736899200"},
      {"2025-01-15T12:00:00", "1736942400"},
      {"2025-01-15 12:00:00", "1736942400"},
      {"2024-02-29", "1709164800"},           // leap day
      {"2024-02-29T23:59:59", "1709251199"},  // its last second
      {"2000-02-29", "951782400"},            // a century that is a leap year
      {"2024-12-31T23:59:59", "1735689599"},  // end of year
      {"2025-01-01 00:00:00", "1735689600"},  // and the next one
      {"1970-01-01", "0"},
      {"1969-12-31T23:59:59", "-1"},  // before the epoch
      {"1900-03-01", "-2203891200"},
      {"2025-1-5", "1736035200"},  // one-digit month and day, as strptime reads them
      {"2025-01-15T1:2:3", "1736902923"},
  };
  // Each option is paired with its query key. Each is given alone, so its key lands at index 2,
  // after `fields` and `limit`.
  const std::vector<std::pair<std::string, std::string>> options = {
      {"--max-creation-time", "max_creation_time"},
      {"--min-cooldown-start-time", "min_cooldown_start_time"},
      {"--max-observation-end-time", "max_observation_end_time"}};
  for (const auto& c : cases) {
    for (const auto& [option, key] : options) {
      SCOPED_TRACE(option + " " + c.value);
      const Query query = sent({option, c.value});
      // Three items: `fields`, `limit` and the one time bound.
      ASSERT_EQ(query.size(), 3u);
      EXPECT_EQ(query[2], (std::pair<std::string, std::string>{key, c.seconds}));
    }
  }
  // Given twice, the last value counts.
  EXPECT_EQ(sent({"--max-creation-time", "2025-01-15", "--max-creation-time", "1970-01-01"})[2],
            (std::pair<std::string, std::string>{"max_creation_time", "0"}));
}

TEST_F(StudyTest, ATimeInNoAcceptedFormIsRefusedBeforeTheCommandRuns) {
  // Each value must be refused with exit status 2 and nothing on standard output. The error quotes
  // the value as given, blanks and all, and lists the three accepted formats.
  const std::vector<std::string> values = {
      "2023-02-29",  // no leap day that year
      "1900-02-29",  // nor in a century that is not a leap year
      "2025-13-01",
      "2025-04-31",
      "2025-01-00",
      "2025-01-15T24:00:00",
      "2025-01-15T12:60:00",
      "2025-01-15T23:59:60",
      "2025-01-15T12:00:00Z",       // no zone
      "2025-01-15T12:00:00+01:00",  //
      "2025-01-15T12:00:00.5",      // no fractions
      "2025-01-15T12:00",           // seconds are required
      "2025-01-15T",
      "25-01-15",  // a four-digit year
      "+2025-01-15",
      "12025-01-15",
      "2025/01/15",
      "2025-01-1512:00:00",    // one blank, not none
      "2025-01-15  12:00:00",  // nor two
      " 2025-01-15",
      "2025-01-15 ",
      "",
      "now",
  };
  // The formats in the order the error message names them, ending with the sentence's full stop.
  const std::string formats = "'%Y-%m-%d', '%Y-%m-%dT%H:%M:%S', '%Y-%m-%d %H:%M:%S'.";
  for (const auto& v : values) {
    SCOPED_TRACE("[" + v + "]");
    const Result r = orvo.run(study_list({"--min-cooldown-start-time", v}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Invalid value for '--min-cooldown-start-time': '" + v +
                         "' does not match the formats " + formats +
                         "\nTry 'orvo ads study list --help' for help.\n");
  }
  // No run in this test reached the simulator: parsing fails before any request.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(StudyTest, TypeListsAreCheckedInAnyCaseBeforeAnyRequest) {
  struct Case {
    Args args;
    std::string err;
  };
  // Invalid items are listed comma-joined in input order, trimmed but in their original case; a
  // blank inside an item stays ("Y z"). Valid items pass in any case.
  const std::vector<Case> cases = {
      {{"--study-types", "LIFT,ab_test"},
       "Invalid --study-types value(s): ab_test. Valid: " + STUDY_TYPES + "."},
      {{"--study-types", " x , lift,  Y z "},
       "Invalid --study-types value(s): x,Y z. Valid: " + STUDY_TYPES + "."},
      {{"--objective-types", "sales,awareness"},
       "Invalid --objective-types value(s): awareness. Valid: " + OBJECTIVE_TYPES + "."},
      // the study types are checked first
      {{"--objective-types", "nope", "--study-types", "nada"},
       "Invalid --study-types value(s): nada. Valid: " + STUDY_TYPES + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = orvo.run(study_list(c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
  }

  // Without an account nothing else is examined.
  for (const std::string& account : {std::string("unset"), std::string()}) {
    if (account == "unset") {
      orvo.env.erase("AD_ACCOUNT_ID");
    } else {
      orvo.env["AD_ACCOUNT_ID"] = account;
    }
    const Result r = orvo.run(study_list({"--study-types", "bogus"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NO_ACCOUNT);
  }

  // The status is the framework's exact-case choice.
  const Result r = orvo.run(study_list({"--study-status", "active"}));
  EXPECT_EQ(r.status, 2);
  // `rfind(..., 0) == 0` is a prefix test; only the start of the choice list is pinned.
  EXPECT_EQ(r.err.rfind("Error: Invalid value for '--study-status': 'active' is not one of 'ALL', "
                        "'PLANNED', 'ACTIVE',",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(StudyTest, ListsEveryStudyWithTheFieldListAsColumns) {
  // Three pages of two: every page is read before anything is printed.
  s.set_max_page_size(2);
  for (int i = 1; i <= 5; ++i) add_study("s" + std::to_string(i), "Study " + std::to_string(i));

  Result r = orvo.run(study_list({}));
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  // Seven lines: the header, the line after it, and five rows. The rows start at index 2, and
  // "Study 1" splits into two words.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(words_of(lines[0]),
            (std::vector<std::string>{"id", "name", "type", "start_time", "end_time"}));
  EXPECT_EQ(words_of(lines[2]),
            (std::vector<std::string>{"s1", "Study", "1", "LIFT", "2025-01-01T00:00:00+0000",
                                      "2025-02-01T00:00:00+0000"}));
  EXPECT_EQ(words_of(lines[6])[0], "s5");
  EXPECT_EQ(s.requests().size(), 3u);

  // --fields is both the request's field list and the columns, repeats and all.
  s.clear_requests();
  // Items are trimmed and empty ones dropped, while the repeated `name` stays, both in the request
  // and in the columns.
  r = orvo.run(study_list({"--fields", "name, id,,name"}));
  ASSERT_EQ(r.status, 0) << r.err;
  lines = lines_of(r.out);
  EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"name", "id", "name"}));
  EXPECT_EQ(s.requests()[0].query.at("fields"), "name,id,name");

  // "" is no --fields at all.
  s.clear_requests();
  r = orvo.run(study_list({"--fields", ""}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.requests()[0].query.at("fields"), DEFAULT_FIELDS);

  // `--output` is a top-level option, so it comes before the command path.
  r = orvo.run({"--output", "json", "ads", "study", "list", "--fields", "cooldown_start_time"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json listed = Json::parse(r.out);
  ASSERT_EQ(listed.size(), 5u);
  // The record carries `id` as well as the one requested field, and the integer comes back as a
  // number.
  EXPECT_EQ(listed[0], (Json{{"cooldown_start_time", 1738368000}, {"id", "s1"}}));
}

TEST_F(StudyTest, AnEmptyFieldListAsksForNoFieldsAndShowsWhatComesBack) {
  add_study("s1", "Only");
  // " , ," trims to no items, so no `fields` key is sent at all, only `limit`.
  const Query query = sent({"--fields", " , ,"});
  EXPECT_EQ(query, (Query{{"limit", "25"}}));
  const Result r = orvo.run(study_list({"--fields", " , ,"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // With no field list, the columns are those of what the simulator returned.
  EXPECT_EQ(words_of(lines_of(r.out)[0]), (std::vector<std::string>{"name", "id"}));
}

TEST_F(StudyTest, AnEmptyListingRendersNoRows) {
  Result r = orvo.run(study_list({}));
  EXPECT_EQ(r.status, 0) << r.err;
  // The table form prints a sentence for no rows; the JSON form prints an empty array.
  EXPECT_EQ(r.out, "No results.\n");
  r = orvo.run({"--output", "json", "ads", "study", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(StudyTest, AFailedRequestPrintsOnlyTheErrorLine) {
  for (int i = 1; i <= 3; ++i) add_study("s" + std::to_string(i), "S");
  s.set_max_page_size(2);
  const Json error = {{"message", "Unsupported request"},
                      {"code", 100},
                      {"error_user_msg", "Studies are not available for this account."}};
  // With three studies at two per page there are two pages. skip 0 fails the first request; skip 1
  // lets the first page through and fails the second. Standard output is empty either way, because
  // nothing is printed until every page is read.
  for (int skip : {0, 1}) {  // the first page, then a later one
    SCOPED_TRACE(skip);
    s.clear_requests();
    s.error_next("GET", "act_1/ad_studies", error, 400, skip);
    const Result r = orvo.run(study_list({}));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    // Only the message and code appear; `error_user_msg` is not printed. Exit status 4 marks an
    // API failure.
    EXPECT_EQ(r.err, "Error: API error (100): Unsupported request\n");
    EXPECT_EQ(s.requests().size(), static_cast<std::size_t>(skip + 1));
  }
}

TEST_F(StudyTest, HelpShowsTheComposedTexts) {
  const Result r = orvo.run(study_list({"--help"}));
  EXPECT_EQ(r.status, 0);
  // The help is flattened to single-blank words, so line wrapping cannot break the substring
  // checks below.
  const std::string flat = [&] {
    std::string out;
    for (const auto& w : words_of(r.out)) out += (out.empty() ? "" : " ") + w;
    return out;
  }();
  // The trailing "-l" checks that the --fields text ends with its default, directly before the
  // --limit option's short name.
  for (const std::string& part : std::vector<std::string>{
           "Comma-separated list of fields to return. Default: " + DEFAULT_FIELDS + " -l",
           "Comma-separated AdStudy types. Choices: " + STUDY_TYPES + ".",
           "Comma-separated AdStudy objective types. Choices: " + OBJECTIVE_TYPES + ".",
           "Upper bound on study creation time (UTC). Accepts YYYY-MM-DD or ISO datetime.",
           "Maximum number of studies to return. [default: 25]",
           "Time flags accept either a date (YYYY-MM-DD) or an ISO datetime, interpreted as UTC, "
           "and are sent as unix timestamps."}) {
    EXPECT_NE(flat.find(part), std::string::npos) << part;
  }
  const Result group = orvo.run({"ads", "study", "--help"});
  // Matched with its exact indentation and line breaks, since the group help is not flattened.
  EXPECT_NE(group.out.find("  Examples:\n      orvo ads study list\n"), std::string::npos)
      << group.out;
}

}  // namespace
