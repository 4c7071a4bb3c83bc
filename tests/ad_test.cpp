// The ad group against the simulator: what the user sees and what the platform receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvo/commands/shared.hpp"
#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::concat;
using orvo::testing::ids_of;
using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::run_binary;
using orvo::testing::subst;
using orvo::testing::TempDir;
using orvo::testing::without_blanks;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Form = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;
using Query = std::map<std::string, std::string>;

// The exact standard error expected whenever a command needs the account and AD_ACCOUNT_ID is
// erased or set to an empty string; both lines are checked whole, with their trailing newline.
const std::string NO_ACCOUNT =
    "Error: No ad account configured.\n"
    "Use --ad-account-id or set the AD_ACCOUNT_ID environment variable.\n";
// The fields query that list, get and the update read-back are expected to send when --fields is
// absent or blank, in exactly this order; delete asks only for name,id instead.
const std::string AD_FIELDS =
    "name,id,effective_status,tranche_id,campaign_id,creative,status,created_time,updated_time";
// The header words of the text table when --fields is absent or empty: a subset of AD_FIELDS in a
// different order, so creative, status and updated_time are not shown by default.
const std::vector<std::string> AD_COLUMNS = {"name",       "effective_status", "id",
                                             "tranche_id", "campaign_id",      "created_time"};

// Concatenates two forms with a's pairs first and b's after, so HEAD + Form{...} builds the
// expected body of a create whose optional parameters follow the four fixed ones; a is taken by
// value and returned.
Form operator+(Form a, const Form& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each test gets a fresh simulator seeded with one account, a campaign, a tranche in that campaign
// and one paused ad in that tranche, plus the tranche T9 and creative K7 that CREATE names;
// AD_ACCOUNT_ID points at act_1 until a test changes it.
class AdTest : public ::testing::Test {
 protected:
  AdTest() {
    // The account is given the fixed id act_1, which the expected paths and AD_ACCOUNT_ID both
    // name.
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    // s.add returns the new node's id; campaign, tranche and ad keep those ids so cases can name
    // them through {T} and {A}.
    campaign = s.add("Campaign", {{"name", "C"}}, "act_1", "campaigns");
    tranche = s.add("Tranche", {{"name", "T"}, {"campaign_id", campaign}}, "act_1", "adsets");
    // The seeded ad is PAUSED in both status fields; the table tests expect PAUSED and the two
    // words of its name in the data row.
    ad = s.add("Ad",
               {{"name", "Summer Ad"},
                {"tranche_id", tranche},
                {"effective_status", "PAUSED"},
                {"status", "PAUSED"}},
               "act_1", "ads");
    // The ad set and the creative that the creates below name.
    s.add("Tranche", {{"id", "T9"}, {"name", "T9"}, {"campaign_id", campaign}}, "act_1", "adsets");
    // Fixed ids T9 and K7 match the arguments in CREATE, so the create requests name nodes that
    // exist.
    s.add("AdCreative", {{"id", "K7"}, {"name", "K7"}}, "act_1", "adcreatives");
    // The default for every AdTest; cases that need no account erase this entry or blank it.
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }

  // "{T}" and "{A}" stand for the seeded tranche and ad.
  std::map<std::string, std::string> ids() const { return {{"{T}", tranche}, {"{A}", ad}}; }
  // Applies subst with ids() to every argument, so case tables written with {T} and {A} before the
  // ids exist end up naming the seeded tranche and ad.
  Args with_ids(const Args& args) const {
    Args out;
    for (const auto& a : args) out.push_back(subst(a, ids()));
    return out;
  }

  // Declared before orvo so it is constructed first and destroyed last: orvo is built from s.
  sim::Simulator s;
  Orvo orvo{s};
  // Filled by the constructor from s.add; no test reads them before that.
  std::string campaign;
  std::string tranche;
  std::string ad;
};

// ---------------------------------------------------------------------------------------------
// list and get

TEST_F(AdTest, ListAsksTheTrancheOrTheAccountWithLimitAndFields) {
  struct Case {
    Args args;
    // Whether AD_ACCOUNT_ID is set to act_1 for this case or erased from the environment.
    bool account;
    std::string path;  // the one listing request; empty when none may be sent
    // The exact query parameters expected on that one request, limit included as text.
    Query query;
    // Expected standard error; empty means success with status 0, anything else means a refusal
    // with status 2.
    std::string err;
  };
  // What a listing sends when neither --limit nor a usable --fields is given: the default field
  // list and a limit of 10.
  const Query defaults = {{"fields", AD_FIELDS}, {"limit", "10"}};
  // The cases show that a tranche id lists without an account, an empty tranche id falls back to
  // the account, --limit 0 and -3 pass through unchecked, and a --fields made only of a comma and
  // spaces falls back to the defaults.
  const std::vector<Case> cases = {
      {{}, true, "act_1/ads", defaults, ""},
      {{"{T}"}, true, "{T}/ads", defaults, ""},
      {{"{T}"}, false, "{T}/ads", defaults, ""},
      // An empty tranche id counts as none.
      {{""}, true, "act_1/ads", defaults, ""},
      {{""}, false, "", {}, NO_ACCOUNT},
      {{}, false, "", {}, NO_ACCOUNT},
      {{"-l", "25"}, true, "act_1/ads", {{"fields", AD_FIELDS}, {"limit", "25"}}, ""},
      {{"--limit", "0"}, true, "act_1/ads", {{"fields", AD_FIELDS}, {"limit", "0"}}, ""},
      {{"--limit", "-3"}, true, "act_1/ads", {{"fields", AD_FIELDS}, {"limit", "-3"}}, ""},
      {{"--fields", " , "}, true, "act_1/ads", defaults, ""},
      {{"{T}", "--fields", "tranche_id,name"},
       false,
       "{T}/ads",
       {{"fields", "tranche_id,name"}, {"limit", "10"}},
       ""},
  };
  // The request log and the environment are reset per case, so each case's assertions see only its
  // own run.
  for (const auto& c : cases) {
    s.clear_requests();
    if (c.account) {
      orvo.env["AD_ACCOUNT_ID"] = "act_1";
    } else {
      orvo.env.erase("AD_ACCOUNT_ID");
    }
    // Printed with each failure so the failing case can be told apart within the loop.
    const std::string label = ::testing::PrintToString(c.args);
    // JSON output lets ids_of read the listed ids regardless of table layout.
    Result r = orvo.run(concat({"--output", "json", "ads", "ad", "list"}, with_ids(c.args)));
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 2) << label << r.err;
    EXPECT_EQ(r.err, c.err) << label;
    auto reqs = s.requests();
    // No expected path means the command must refuse before sending anything and print nothing on
    // standard output.
    if (c.path.empty()) {
      EXPECT_TRUE(reqs.empty()) << label;
      EXPECT_EQ(r.out, "") << label;
      continue;
    }
    // ASSERT rather than EXPECT: with no request, reqs[0] below would be out of range; a failure
    // here ends the whole test, not just this case.
    ASSERT_EQ(reqs.size(), 1u) << label;
    EXPECT_EQ(reqs[0].method, "GET") << label;
    EXPECT_EQ(reqs[0].path, subst(c.path, ids())) << label;
    EXPECT_EQ(reqs[0].query, c.query) << label;
    // Listing by tranche and by account must both return exactly the seeded ad.
    EXPECT_EQ(ids_of(r.out), std::vector<std::string>{ad}) << label;
  }
}

TEST_F(AdTest, ListAndGetTablesShowTheFieldsGivenElseTheModuleColumns) {
  struct Case {
    Args args;
    std::vector<std::string> header;
  };
  // The header follows the order given in --fields, spaces around names are trimmed, and an empty
  // --fields falls back to the module columns for both list and get.
  const std::vector<Case> cases = {
      {{"list"}, AD_COLUMNS},
      {{"list", "{T}", "--fields", "status,name"}, {"status", "name"}},
      {{"get", "{A}"}, AD_COLUMNS},
      {{"get", "{A}", "--fields", " status , name"}, {"status", "name"}},
      {{"get", "{A}", "--fields", ""}, AD_COLUMNS},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    // Default output is a table: three lines in all, the header first and the ad's row last.
    Result r = orvo.run(concat({"ads", "ad"}, with_ids(c.args)));
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << label << r.out;
    EXPECT_EQ(words_of(lines[0]), c.header) << label;
    // Only the two-column cases fix the row: status first, then the name, which words_of counts as
    // two words.
    if (c.header.size() == 2) {
      EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{"PAUSED", "Summer", "Ad"})) << label;
    }
  }
}

// get names the ad directly, so it needs no account; fields asked for but absent on the seeded ad,
// such as campaign_id, are left out of the output row.
TEST_F(AdTest, GetReadsTheAdByIdWithoutAnAccountInEitherFormat) {
  orvo.env.erase("AD_ACCOUNT_ID");
  Result r = orvo.run({"--output", "json", "ads", "ad", "get", ad});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Both sides are parsed, so spacing in the expected text does not matter; the result is a
  // one-element array even for a single ad.
  EXPECT_EQ(Json::parse(r.out), Json::parse(R"([{"id": ")" + ad + R"(", "name": "Summer Ad",)" +
                                            R"( "effective_status": "PAUSED", "tranche_id": ")" +
                                            tranche + R"(", "status": "PAUSED"}])"));
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, ad);
  // get sends the default fields but no limit, unlike list.
  EXPECT_EQ(reqs[0].query, (Query{{"fields", AD_FIELDS}}));
}

// A tranche with no ads must succeed and print an empty JSON array rather than nothing.
TEST_F(AdTest, ListOfATrancheWithoutAdsRendersAnEmptyList) {
  const std::string empty = s.add("Tranche", {{"name", "Empty"}}, "act_1", "adsets");
  Result r = orvo.run({"--output", "json", "ads", "ad", "list", empty});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Json::parse(r.out), Json::array());
}

// Reads never print error_user_msg: an API failure ends with status 4, nothing on standard output
// and a single error line.
TEST_F(AdTest, ListAndGetReportApiErrorsWithoutTheUserMessage) {
  struct Case {
    Args args;
    std::string path;
  };
  // The error carries a user message that list and get must not show.
  const Json error = {{"message", "Invalid parameter"},
                      {"code", 100},
                      {"error_user_msg", "Never shown by list and get."}};
  const std::vector<Case> cases = {
      {{"list"}, "act_1/ads"},
      {{"list", "{T}"}, "{T}/ads"},
      {{"get", "{A}"}, "{A}"},
  };
  // Each case plants its error on the exact path its command reads, so the failure lands on that
  // case's request.
  for (const auto& c : cases) {
    s.error_next("GET", subst(c.path, ids()), error);
    const std::string label = ::testing::PrintToString(c.args);
    Result r = orvo.run(concat({"--output", "json", "ads", "ad"}, with_ids(c.args)));
    EXPECT_EQ(r.status, 4) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, "Error: API error (100): Invalid parameter\n") << label;
  }
}

// ---------------------------------------------------------------------------------------------
// create

const Form HEAD = {{"name", "Summer Ad"},
                   {"tranche_id", "T9"},
                   {"creative", R"({"creative_id":"K7"})"},
                   {"status", "PAUSED"}};
// The minimal create: tranche T9 as the argument with the two required options; cases append their
// extras after it.
const Args CREATE = {"ads", "ad", "create", "T9", "--name", "Summer Ad", "--creative-id", "K7"};
// The tracking_specs that --pixel-id 123 is expected to produce, as compact JSON.
const std::string PIXEL_SPEC = R"([{"action.type":["offsite_conversion"],"kn_pixel":["123"]}])";

TEST_F(AdTest, CreateSendsTheParametersInOneOrderAndTreatsEmptyTextsAsNotGiven) {
  struct Case {
    Args extra;
    Form form;
  };
  // An empty --pixel-id, --tracking-specs, --conversion-domain or schedule time counts as not
  // given, so a pixel id with empty specs still builds PIXEL_SPEC, and given specs win when the
  // pixel id is empty.
  const std::vector<Case> cases = {
      {{}, HEAD},
      {{"--status", "ACTIVE"}, Form{HEAD[0], HEAD[1], HEAD[2], {"status", "ACTIVE"}}},
      {{"--pixel-id", "123"}, HEAD + Form{{"tracking_specs", PIXEL_SPEC}}},
      {{"--pixel-id", "123", "--tracking-specs", ""}, HEAD + Form{{"tracking_specs", PIXEL_SPEC}}},
      {{"--pixel-id", "", "--tracking-specs", R"([{"action.type":["link_click"]}])"},
       HEAD + Form{{"tracking_specs", R"([{"action.type":["link_click"]}])"}}},
      // Any JSON value goes as it was read, order of keys kept.
      {{"--tracking-specs", R"( {"z": 1, "a": [true]} )"},
       HEAD + Form{{"tracking_specs", R"({"z":1,"a":[true]})"}}},
      {{"--tracking-specs", "42"}, HEAD + Form{{"tracking_specs", "42"}}},
      // The SDK leaves a null parameter out of the form.
      {{"--tracking-specs", "null"}, HEAD},
      {{"--conversion-domain", "", "--schedule-start-time", "", "--pixel-id", ""}, HEAD},
      {{"--schedule-end-time", "2024-07-01T00:00:00+0200"},
       HEAD + Form{{"ad_schedule_end_time", "2024-07-01T00:00:00+0200"}}},
      // Every option, given in reverse: the request keeps its own order.
      {{"--pixel-id", "123", "--schedule-end-time", "2024-07-01", "--schedule-start-time",
        "2024-06-01", "--conversion-domain", "example.com"},
       HEAD + Form{{"conversion_domain", "example.com"},
                   {"ad_schedule_start_time", "2024-06-01"},
                   {"ad_schedule_end_time", "2024-07-01"},
                   {"tracking_specs", PIXEL_SPEC}}},
  };
  // Each case is a new create, so the simulator gains one ad per case and the newest is checked.
  for (const auto& c : cases) {
    s.clear_requests();
    const std::string label = ::testing::PrintToString(c.extra);
    Result r = orvo.run(concat(CREATE, c.extra));
    ASSERT_EQ(r.status, 0) << label << r.err;
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u) << label;
    EXPECT_EQ(reqs[0].method, "POST") << label;
    EXPECT_EQ(reqs[0].path, "act_1/ads") << label;
    EXPECT_EQ(reqs[0].form, c.form) << label;
    // The created ad is the last Ad node in the simulator, so its id is read there rather than
    // parsed from the output.
    const std::string id = s.nodes_of("Ad").back()["id"].get<std::string>();
    EXPECT_EQ(r.err, "Created ad 'Summer Ad' (ID: " + id + ")\n") << label;
    // Without --fields the create answer is shown, with no column list.
    auto lines = lines_of(r.out);
    // Three lines: the header holds just id, and the last line holds the new ad's id.
    ASSERT_EQ(lines.size(), 3u) << label << r.out;
    EXPECT_EQ(words_of(lines[0]), std::vector<std::string>{"id"}) << label;
    EXPECT_EQ(words_of(lines[2]), std::vector<std::string>{id}) << label;
  }
}

// Every refusal here ends with status 2, empty standard output and no request at all.
TEST_F(AdTest, CreateRefusalsComeInOrderAndSendNothing) {
  const std::string conflict = "Error: Use --pixel-id or --tracking-specs, not both.\n";
  const std::string bad_json = "Error: --tracking-specs must be valid JSON.\n";
  // Two thousand opening and two thousand closing brackets: balanced nesting that the command must
  // still answer with the invalid-JSON refusal.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "[";
  for (int i = 0; i < 2000; ++i) deep += "]";
  struct Case {
    bool account;
    Args extra;
    std::string err;
  };
  // The order of checks shows in the cases: the missing account is reported before the pixel and
  // specs conflict, and the conflict before parsing, since that case's specs are not JSON at all.
  const std::vector<Case> cases = {
      {false, {"--pixel-id", "1", "--tracking-specs", "[]"}, NO_ACCOUNT},
      {true, {"--pixel-id", "1", "--tracking-specs", "not json"}, conflict},
      {true, {"--tracking-specs", "[1,"}, bad_json},
      {true, {"--tracking-specs", "{\"a\":1} trailing"}, bad_json},
      // The value is the JSON itself, never a file name.
      {true, {"--tracking-specs", "@specs.json"}, bad_json},
      {true, {"--tracking-specs", deep}, bad_json},
      // Once sent as 1.2345678901234569e+23: a number is never changed on its way.
      {true, {"--tracking-specs", R"([{"kn_pixel":[123456789012345678901234]}])"}, bad_json},
      {true, {"--tracking-specs", "[-9223372036854775809]"}, bad_json},
  };
  for (const auto& c : cases) {
    s.clear_requests();
    if (c.account) {
      orvo.env["AD_ACCOUNT_ID"] = "act_1";
    } else {
      // An empty AD_ACCOUNT_ID must count as unset, the same as erasing it in the list test.
      orvo.env["AD_ACCOUNT_ID"] = "";
    }
    // Cut to 80 characters because the deep case would otherwise fill every failure message.
    const std::string label = ::testing::PrintToString(c.extra).substr(0, 80);
    Result r = orvo.run(concat(CREATE, c.extra));
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_TRUE(s.requests().empty()) << label;
  }
}

// All these fail while the arguments are parsed: a missing tranche id, name or creative id, a
// lower-case or create-only-forbidden status, a missing ad id, or a non-integer limit.
TEST_F(AdTest, CreateAndUpdateUsageErrorsStopBeforeTheCommand) {
  const std::vector<Args> cases = {
      {"ads", "ad", "create", "--name", "N", "--creative-id", "K"},
      {"ads", "ad", "create", "T", "--creative-id", "K"},
      {"ads", "ad", "create", "T", "--name", "N"},
      {"ads", "ad", "create", "T", "--name", "N", "--creative-id", "K", "--status", "paused"},
      {"ads", "ad", "create", "T", "--name", "N", "--creative-id", "K", "--status", "ARCHIVED"},
      {"ads", "ad", "update", "A", "--status", "archived"},
      {"ads", "ad", "update"},
      {"ads", "ad", "get"},
      {"ads", "ad", "delete"},
      {"ads", "ad", "list", "--limit", "ten"},
  };
  for (const auto& args : cases) {
    const std::string label = ::testing::PrintToString(args);
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2) << label;
    // rfind from position 0 is a starts-with test: only the Error prefix is fixed here, not the
    // wording.
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << label << r.err;
    EXPECT_TRUE(s.requests().empty()) << label;
  }
}

TEST_F(AdTest, CreateFailureCarriesTheUserMessageWhenThereIsOne) {
  struct Case {
    Json error;
    std::string err;
  };
  // Only a non-empty error_user_msg adds a second line; an empty or absent one leaves just the API
  // error line.
  const std::vector<Case> cases = {
      {{{"message", "Invalid parameter"},
        {"code", 100},
        {"error_user_msg", "The creative does not belong to this ad account."}},
       "Error: API error (100): Invalid parameter\n"
       "The creative does not belong to this ad account.\n"},
      {{{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", ""}},
       "Error: API error (100): Invalid parameter\n"},
      {{{"message", "Invalid parameter"}, {"code", 100}},
       "Error: API error (100): Invalid parameter\n"},
  };
  for (const auto& c : cases) {
    s.clear_requests();
    s.error_next("POST", "act_1/ads", c.error);
    // --fields asks for a read-back after success, so a failed create must send its POST and
    // nothing more.
    Result r = orvo.run(concat(CREATE, {"--fields", "name"}));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(s.requests().size(), 1u) << "no read-back after a failed create";
  }
  // An error body that is not JSON at all is still a failed request.
  sim::Fault html;
  html.method = "POST";
  html.path = "act_1/ads";
  html.kind = sim::FaultKind::raw_body;
  html.status = 502;
  html.raw = "<html>Bad gateway</html>";
  s.fault(html);
  Result r = orvo.run(CREATE);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  // Only the start of the line is checked, since the code and message cannot come from a JSON
  // error body.
  EXPECT_EQ(r.err.rfind("Error: API error (", 0), 0u) << r.err;
  EXPECT_EQ(s.nodes_of("Ad").size(), 1u) << "only the seeded ad";
}

// With --fields the create reads the new ad back with exactly those fields, and the JSON printed
// is that read-back, not the create answer.
TEST_F(AdTest, CreateWithFieldsReadsTheNewAdBackAsJson) {
  Result r = orvo.run(concat({"--output", "json"}, concat(CREATE, {"--fields", "status,name"})));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = s.nodes_of("Ad").back()["id"].get<std::string>();
  EXPECT_EQ(r.err, "Created ad 'Summer Ad' (ID: " + id + ")\n");
  auto reqs = s.requests();
  // The POST comes first and the read-back second.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, id);
  EXPECT_EQ(reqs[1].query, (Query{{"fields", "status,name"}}));
  EXPECT_EQ(Json::parse(r.out),
            Json::parse(R"([{"id": ")" + id + R"(", "status": "PAUSED", "name": "Summer Ad"}])"));
}

// A failed read-back after a successful create prints the success line first, then the error, ends
// with status 4, and leaves the ad in place.
TEST_F(AdTest, CreateWhoseReadBackFailsReportsItAfterTheSuccessLine) {
  // The simulator numbers new nodes in sequence: a probe tells the id the ad will get.
  const std::string probe = s.add("Campaign", {{"name", "probe"}});
  // Worked example: if the probe campaign got id 41, the new ad is expected at 42; stoull needs
  // the probe id to be all digits.
  const std::string expected_id = std::to_string(std::stoull(probe) + 1);
  s.error_next("GET", expected_id,
               {{"message", "Read failed"}, {"code", 2}, {"error_user_msg", "Not shown"}});
  Result r = orvo.run(concat(CREATE, {"--fields", "name"}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Created ad 'Summer Ad' (ID: " + expected_id +
                       ")\nError: API error (2): Read failed\n");
  EXPECT_TRUE(s.node(expected_id).has_value()) << "the ad exists";
}

// An ad created in the seeded tranche must appear both when listing that tranche and when listing
// the account, after the seeded ad.
TEST_F(AdTest, AnAdCreatedUnderTheAccountIsListedByItsTranche) {
  Result r = orvo.run({"ads", "ad", "create", tranche, "--name", "Second", "--creative-id", "K7"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string second = s.nodes_of("Ad").back()["id"].get<std::string>();
  // The empty Args lists by account, using AD_ACCOUNT_ID from the fixture.
  for (const Args& where : {Args{tranche}, Args{}}) {
    r = orvo.run(concat({"--output", "json", "ads", "ad", "list"}, where));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids_of(r.out), (std::vector<std::string>{ad, second}));
  }
}

// ---------------------------------------------------------------------------------------------
// update

TEST_F(AdTest, UpdateSendsOnlyTheOptionsGivenInOneOrderThenShowsTheAd) {
  struct Case {
    Args options;
    Form form;
  };
  // Only the options given reach the form, even as empty strings; the form order is name,
  // creative, status whatever the command-line order, and --creative-id becomes a creative_id
  // object.
  const std::vector<Case> cases = {
      {{"--name", ""}, {{"name", ""}}},
      {{"--creative-id", "K2"}, {{"creative", R"({"creative_id":"K2"})"}}},
      {{"--creative-id", ""}, {{"creative", R"({"creative_id":""})"}}},
      {{"--status", "ARCHIVED", "--name", "Renamed"},
       {{"name", "Renamed"}, {"status", "ARCHIVED"}}},
      {{"--status", "ACTIVE", "--creative-id", "K3", "--name", "N"},
       {{"name", "N"}, {"creative", R"({"creative_id":"K3"})"}, {"status", "ACTIVE"}}},
  };
  // The creatives the cases name; the platform refuses an empty one, so its answer is planted.
  for (const char* id : {"K2", "K3"}) s.add("AdCreative", {{"id", id}}, "act_1", "adcreatives");
  for (const auto& c : cases) {
    s.clear_requests();
    const std::string label = ::testing::PrintToString(c.options);
    // Only the empty creative case needs a planted answer; the other cases go through the
    // simulator's own handling.
    if (c.options == Args{"--creative-id", ""}) s.answer_next("POST", ad, {{"success", true}});
    Result r = orvo.run(concat({"ads", "ad", "update", ad}, c.options));
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "Updated ad " + ad + ".\n") << label;
    auto reqs = s.requests();
    // Two requests per case: the update, then a read-back with the default fields shown as a table
    // with the module columns.
    ASSERT_EQ(reqs.size(), 2u) << label;
    EXPECT_EQ(reqs[0].method, "POST") << label;
    EXPECT_EQ(reqs[0].path, ad) << label;
    EXPECT_EQ(reqs[0].form, c.form) << label;
    EXPECT_EQ(reqs[1].method, "GET") << label;
    EXPECT_EQ(reqs[1].query, (Query{{"fields", AD_FIELDS}})) << label;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << label << r.out;
    EXPECT_EQ(words_of(lines[0]), AD_COLUMNS) << label;
  }
  // JSON output of the read-back, with no account configured.
  orvo.env.erase("AD_ACCOUNT_ID");
  // update names the ad directly, so it works with no account configured.
  Result r = orvo.run({"--output", "json", "ads", "ad", "update", ad, "--name", "Final"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The read-back shows the new name, so it reads the ad after the update is applied.
  EXPECT_EQ(Json::parse(r.out)[0]["name"], "Final");
}

TEST_F(AdTest, UpdateRefusalsAndFailures) {
  // Nothing to update: no request at all.
  Result r = orvo.run({"ads", "ad", "update", ad});
  // With no update option the command refuses with status 2 before sending anything.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: No update options provided. Use --name, --creative-id, or --status.\n");
  EXPECT_TRUE(s.requests().empty());

  // A failed update is one line, even when the platform adds a user-facing message.
  s.error_next("POST", ad,
               {{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", "Not shown"}});
  r = orvo.run({"ads", "ad", "update", ad, "--name", "N"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: API error (100): Invalid parameter\n");
  // The failed update left the stored name as seeded.
  EXPECT_EQ(s.node(ad)->at("name"), "Summer Ad");

  // A failed read-back leaves the success line alone.
  s.clear_requests();
  s.error_next("GET", ad, {{"message", "Read failed"}, {"code", 2}});
  r = orvo.run({"ads", "ad", "update", ad, "--name", "N"});
  // A failed read-back still ends with status 0: the success line alone is printed, and the rename
  // stands.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Updated ad " + ad + ".\n");
  EXPECT_EQ(s.node(ad)->at("name"), "N");
  EXPECT_EQ(s.requests().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// delete

TEST_F(AdTest, DeleteReadsTheNameAsksAndDeletes) {
  struct Case {
    Args options;
    bool named;  // an ad without a name is shown by its id
    // Text fed to standard input for the prompt; an empty string means input ends at once.
    std::string input;
    // 0 when the ad is deleted, 1 when the user declines or input ends.
    int status;
    // Whether the prompt is expected; --force and -f skip it.
    bool asked;
    bool deleted;
  };
  // y and yes confirm; n or an empty input abort with status 1; an unnamed ad is shown by its id
  // in both the prompt and the final line.
  const std::vector<Case> cases = {
      {{"--force"}, true, "", 0, false, true},  {{"-f"}, true, "", 0, false, true},
      {{}, true, "y\n", 0, true, true},         {{}, true, "n\n", 1, true, false},
      {{}, true, "", 1, true, false},           {{}, false, "yes\n", 0, true, true},
      {{"--force"}, false, "", 0, false, true},
  };
  // Delete reads the ad by id, so every case runs with no account configured.
  orvo.env.erase("AD_ACCOUNT_ID");
  for (const auto& c : cases) {
    // A fresh ad per case, since the successful cases remove theirs.
    const std::string id =
        s.add("Ad", c.named ? Json{{"name", "Old"}, {"tranche_id", tranche}} : Json::object(),
              "act_1", "ads");
    s.clear_requests();
    const std::string label = ::testing::PrintToString(c.options) + " " + c.input;
    Result r = orvo.run(concat({"ads", "ad", "delete", id}, c.options), c.input);
    EXPECT_EQ(r.status, c.status) << label << r.err;
    EXPECT_EQ(r.out, "") << label;
    const std::string shown = c.named ? "Old" : id;
    // The prompt ends without a line break on standard error; only the start and the end of
    // standard error are compared, so nothing between them is fixed.
    const std::string question = "Delete ad '" + shown + "' (" + id + ")? [y/N]: ";
    const std::string tail =
        c.deleted ? "Deleted ad '" + shown + "' (" + id + ").\n" : std::string("Aborted!\n");
    if (c.asked) {
      EXPECT_EQ(r.err.substr(0, question.size()), question) << label;
      ASSERT_GE(r.err.size(), tail.size()) << label;
      EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << label;
    } else {
      EXPECT_EQ(r.err, tail) << label;
    }
    auto reqs = s.requests();
    // The name read always comes first, even under --force; the DELETE follows only when confirmed
    // or forced.
    ASSERT_EQ(reqs.size(), c.deleted ? 2u : 1u) << label;
    EXPECT_EQ(reqs[0].method, "GET") << label;
    // The read asks only for name and id, not the full default field list.
    EXPECT_EQ(reqs[0].query, (Query{{"fields", "name,id"}})) << label;
    if (c.deleted) {
      EXPECT_EQ(reqs[1].method, "DELETE") << label;
      EXPECT_EQ(reqs[1].path, id) << label;
    }
    EXPECT_EQ(s.node(id).has_value(), !c.deleted) << label;
  }
}

TEST_F(AdTest, DeleteFailuresEndWithStatus4AndNoSuccessLine) {
  // The name is read also under --force, and its failure stops everything.
  s.error_next("GET", ad, {{"message", "Read failed"}, {"code", 2}});
  Result r = orvo.run({"ads", "ad", "delete", ad, "--force"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Error: API error (2): Read failed\n");
  // Only the failed read was sent; no DELETE followed.
  EXPECT_EQ(s.requests().size(), 1u);
  EXPECT_TRUE(s.node(ad).has_value());

  s.clear_requests();
  // With the prompt confirmed, the DELETE itself fails next.
  s.error_next("DELETE", ad, {{"message", "Cannot delete"}, {"code", 100}});
  r = orvo.run({"ads", "ad", "delete", ad}, "y\n");
  EXPECT_EQ(r.status, 4);
  // The error follows the prompt on the same line, since the prompt ends without a line break, and
  // no success line follows.
  EXPECT_EQ(r.err,
            "Delete ad 'Summer Ad' (" + ad + ")? [y/N]: Error: API error (100): Cannot delete\n");
  // The refused delete leaves the ad in the simulator.
  EXPECT_TRUE(s.node(ad).has_value());
}

// ---------------------------------------------------------------------------------------------
// help

// The stored help texts as a user reads them: every line of a no-rewrap paragraph, less the
// four-space indentation, appears as a line of the help with two leading spaces.
struct HelpCase {
  // The subcommand under ads ad whose help is shown.
  std::string command;
  // Expected as the exact first line of the help.
  std::string usage;
  // Expected as the third line, indented by two spaces.
  std::string summary;
  std::vector<std::string> verbatim;  // lines of the no-rewrap paragraphs, as stored
  std::string options;                // the Options section, blanks removed
};

TEST(AdHelp, ShowsTheStoredTextsAndEveryOption) {
  // FIELDS_HELP follows '--fields TEXT' directly; blanks are removed from both sides before
  // comparing, so its spacing does not matter.
  const std::string fields = std::string("--fields TEXT") + orvo::commands::FIELDS_HELP;
  // Every command ends its option list with this row.
  const std::string help_row = "-h, --help Show this message and exit.";
  const std::vector<HelpCase> cases = {
      {"list",
       "Usage: orvo ads ad list [OPTIONS] [TRANCHE_ID]",
       "List ads for an ad set, or all ads in the ad account.",
       {"    Examples:", "        orvo ads ad list                  # all ads in the ad account",
        "        orvo ads ad list TRANCHE_ID       # ads for a specific ad set",
        "        orvo ads ad list --limit 25",
        "        orvo ads ad list --fields name,effective_status,tracking_specs",
        "        orvo --output json ads ad list"},
       "-l, --limit INTEGER Maximum number of ads to return. [default: 10]" + fields + help_row},
      {"get",
       "Usage: orvo ads ad get [OPTIONS] AD_ID",
       "Get details for a specific ad.",
       {"    Examples:", "        orvo ads ad get 123456",
        "        orvo ads ad get 123456 --fields name,effective_status,creative,tracking_specs",
        "        orvo --output json ads ad get 123456"},
       fields + help_row},
      {"update",
       "Usage: orvo ads ad update [OPTIONS] AD_ID",
       "Update an ad.",
       {"    Examples:", "        orvo ads ad update 123456 --name \"New Name\"",
        "        orvo ads ad update 123456 --creative-id 789012",
        "        orvo ads ad update 123456 --status ACTIVE"},
       "--name TEXT New name for the ad."
       "--creative-id TEXT New creative ID for the ad."
       "--status [ACTIVE|PAUSED|ARCHIVED] New status for the ad." +
           help_row},
      {"delete",
       "Usage: orvo ads ad delete [OPTIONS] AD_ID",
       "Delete an ad.",
       {"    Examples:", "        orvo ads ad delete 123456",
        "        orvo ads ad delete 123456 --force",
        "    You will be prompted to confirm unless --force is used."},
       "-f, --force Skip confirmation prompt." + help_row},
      {"create",
       "Usage: orvo ads ad create [OPTIONS] TRANCHE_ID",
       "Create an ad in an ad set.",
       {
           "    Full create sequence (L3 -> L1, back-to-back callable). Each create",
           "    command prints the new ID; feed it into the next step. Keep the budget",
           "    in ONE place: campaign (CBO) OR ad set (ABO), never both.",
           "    CBO example (budget on the campaign):",
           "        # L3 campaign (budget here):",
           "        orvo ads campaign create --name \"Sales CBO\" --objective OUTCOME_SALES \\",
           "          --daily-budget 5000",
           "        # L2 ad set (NO budget; conversion setup):",
           "        orvo ads tranche create CAMPAIGN_ID --name \"Purchasers US\" \\",
           "          --optimization-goal OFFSITE_CONVERSIONS --billing-event IMPRESSIONS \\",
           "          --pixel-id PIXEL_ID --custom-event-type PURCHASE \\",
           "          --targeting-countries US",
           "        # Creative (page identity + media + copy):",
           "        orvo ads creative create --name \"Summer Sale\" --image ./banner.jpg \\",
           "          --page-id PAGE_ID --body \"50% off\" --title \"Summer Sale\" \\",
           "          --link-url https://example.com/summer --call-to-action SHOP_NOW",
           "        # L1 ad (creative + conversion_domain for sales):",
           "        orvo ads ad create TRANCHE_ID --name \"Summer Ad\" \\",
           "          --creative-id CREATIVE_ID --conversion-domain example.com",
           "    ABO variant: omit --daily-budget on the campaign and set it on the",
           "    ad set instead (everything else is identical).",
           "    An ad references a creative via --creative-id. Create the creative first",
           "    with `orvo ads creative create`. Defaults to PAUSED. For conversion",
           "    tracking, --pixel-id auto-generates tracking specs; use --tracking-specs",
           "    for custom JSON.",
           "    Performant-ad guidance (Optiva+):",
           "      - Prefer CBO / campaign budget for liquidity unless ad-set-level control",
           "        is required.",
           "      - Connect first-party signals: --pixel-id (dataset) + --custom-event-type",
           "        on the ad set, plus --conversion-domain on the ad.",
           "      - Provide diverse creative — use DCO (`orvo ads creative create",
           "        --images/--titles/--bodies/...`).",
           "      - Use broad / Optiva+ audiences and Optiva+ placements; only narrow",
           "        --targeting-countries when required.",
           "      - Consider --incremental-attribution for value/conversion optimization.",
       },
       "--name TEXT Name for the ad. [required]"
       "--creative-id TEXT ID of the ad creative to use. [required]"
       "--status [ACTIVE|PAUSED] Initial status of the ad. [default: PAUSED]"
       "--pixel-id TEXT Dataset (pixel) ID for conversion tracking."
       "--conversion-domain TEXT Destination domain for conversions (e.g. example.com). Required "
       "by Orvo for OUTCOME_SALES / OFFSITE_CONVERSIONS ads."
       "--tracking-specs TEXT Tracking specs as raw JSON (a list). Each entry needs an "
       "action.type AND a matching object selector, e.g. "
       "'[{\"action.type\":[\"offsite_conversion\"],\"kn_pixel\":[\"PIXEL_ID\"]}]' — the API "
       "rejects an action.type with no object ('Each action type must use at least one "
       "object'). For conversion pixels prefer --pixel-id, which builds this for you."
       "--schedule-start-time TEXT Ad-level schedule start (ISO 8601). Time-boxes when this "
       "specific ad runs, independent of the ad set schedule. Only some campaign types allow "
       "ad-level scheduling; if the campaign isn't eligible the API rejects it ('not eligible "
       "to set schedules for individual ads') — set the schedule on the ad set "
       "(--start-time/--end-time) instead."
       "--schedule-end-time TEXT Ad-level schedule end (ISO 8601). Pairs with "
       "--schedule-start-time." +
           fields + help_row},
  };
  // A simulator is still needed, as Orvo is built from one.
  sim::Simulator s;
  Orvo orvo(s);
  for (const auto& c : cases) {
    Result r = orvo.run({"ads", "ad", c.command, "--help"});
    ASSERT_EQ(r.status, 0) << c.command << r.err;
    EXPECT_EQ(r.err, "") << c.command;
    const auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u) << c.command;
    EXPECT_EQ(lines[0], c.usage) << c.command;
    EXPECT_EQ(lines[2], "  " + c.summary) << c.command;
    for (const auto& stored : c.verbatim) {
      // A stored line loses its four-space indent and gains two: '    Examples:' is expected as '
      // Examples:', and a command example keeps six spaces.
      const std::string shown = "  " + stored.substr(4);
      EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end())
          << c.command << ": missing line\n"
          << shown << "\nin\n"
          << r.out;
    }
    // 10 is the length of the '\nOptions:\n' marker, so the substring starts at the first option
    // row and runs to the end of the help.
    const auto at = r.out.find("\nOptions:\n");
    ASSERT_NE(at, std::string::npos) << c.command;
    EXPECT_EQ(without_blanks(r.out.substr(at + 10)), without_blanks(c.options)) << c.command << "\n"
                                                                                << r.out;
  }
}

// The group help shows its summary, examples and every command with its summary.
TEST(AdHelp, GroupListsItsCommandsWithTheirSummaries) {
  sim::Simulator s;
  Orvo orvo(s);
  Result r = orvo.run({"ads", "ad", "--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Usage: orvo ads ad [OPTIONS] COMMAND [ARGS]...");
  // The group's examples are expected with six leading spaces.
  for (const std::string line :
       {"  Manage ads.", "  Examples:", "      orvo ads ad list",
        "      orvo ads ad list TRANCHE_ID", "      orvo ads ad get 123456",
        "      orvo ads ad create TRANCHE_ID --name \"My Ad\" --creative-id 456789"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
  }
  // 11 is the length of the '\nCommands:\n' marker, so the comparison covers every row after it.
  const auto at = r.out.find("\nCommands:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The commands are expected in alphabetical order with their summaries.
  EXPECT_EQ(without_blanks(r.out.substr(at + 11)),
            without_blanks("create Create an ad in an ad set."
                           "delete Delete an ad."
                           "get Get details for a specific ad."
                           "list List ads for an ad set, or all ads in the ad account."
                           "update Update an ad."));
}

// ---------------------------------------------------------------------------------------------
// The whole create sequence through the built program

TEST(AdEndToEnd, CampaignTrancheCreativeAndAdAreCreatedListedAndDeleted) {
  // Runs the built binary as a separate process against the simulator at the URL it gives, so the
  // whole create chain is exercised from outside the process.
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  const std::map<std::string, std::string> env = {{"ORVO_ACCESS_TOKEN", "test-token"},
                                                  {"ORVO_API_URL", s.base_url()},
                                                  {"AD_ACCOUNT_ID", "act_1"}};
  // Every step is expected to succeed; a failure is recorded but the result is still returned, so
  // later steps can report too.
  const auto orvo = [&](const Args& args) {
    Result r = run_binary(ORVO_BINARY, concat({"--output", "json"}, args), env);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << "\n" << r.err;
    return r;
  };
  // The id from a create's JSON answer when it is a one-row array, else an empty string, which the
  // ASSERT after each step catches; parsing does not throw on bad output.
  const auto new_id = [](const Result& r) {
    const Json rows = Json::parse(r.out, nullptr, false);
    return rows.is_array() && rows.size() == 1 ? rows[0].value("id", "") : std::string();
  };
  // The ids each listing returns, read from its JSON output.
  const auto listed = [&](const Args& args) { return ids_of(orvo(args).out); };

  Result r = orvo({"ads", "campaign", "create", "--name", "Summer Sale", "--objective",
                   "OUTCOME_SALES", "--daily-budget", "5000"});
  // The campaign id feeds the tranche create below, as the create help describes.
  const std::string campaign = new_id(r);
  ASSERT_FALSE(campaign.empty()) << r.out;
  EXPECT_EQ(r.err, "Created campaign 'Summer Sale' (ID: " + campaign + ")\n");

  r = orvo({"ads", "tranche", "create", campaign, "--name", "US buyers", "--optimization-goal",
            "LINK_CLICKS", "--billing-event", "IMPRESSIONS", "--targeting-countries", "US"});
  const std::string tranche = new_id(r);
  ASSERT_FALSE(tranche.empty()) << r.out;
  EXPECT_EQ(r.err, "Created ad set 'US buyers' (ID: " + tranche + ")\n");

  // The image file lives in a temporary directory; dir.write returns the path given to --image.
  TempDir dir;
  const std::string png = orvo::testing::png();
  const std::string image = dir.write("banner.png", png);
  r = orvo({"ads", "creative", "create", "--name", "Summer Creative", "--image", image, "--page-id",
            "1000200030004000", "--link-url", "https://example.com/summer"});
  const std::string creative = new_id(r);
  ASSERT_FALSE(creative.empty()) << r.out;
  EXPECT_NE(r.err.find("Uploading image banner.png..."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Created creative 'Summer Creative' (ID: " + creative + ")"),
            std::string::npos)
      << r.err;
  // The image went up whole, and the creative shows it by its hash.
  const std::vector<Json> images = s.nodes_of("AdImage");
  ASSERT_EQ(images.size(), 1u);
  bool uploaded = false;
  // The upload is found by comparing every multipart part of every request with the PNG bytes.
  for (const auto& req : s.requests()) {
    for (const auto& part : req.parts) uploaded = uploaded || part.content == png;
  }
  EXPECT_TRUE(uploaded);
  // value_or and value guard a missing node or spec, so a failed create shows as a mismatch rather
  // than a crash.
  const Json story = s.node(creative).value_or(Json::object()).value("object_story_spec", Json());
  EXPECT_EQ(story["link_data"]["image_hash"], images[0]["hash"]) << story;

  r = orvo({"ads", "ad", "create", tranche, "--name", "Summer Ad", "--creative-id", creative});
  const std::string ad = new_id(r);
  ASSERT_FALSE(ad.empty()) << r.out;
  EXPECT_EQ(r.err, "Created ad 'Summer Ad' (ID: " + ad + ")\n");
  // The ad stores its creative as an object holding creative_id.
  EXPECT_EQ(s.node(ad).value_or(Json::object())["creative"], Json({{"creative_id", creative}}));

  // The ad list shows what the platform fills: the campaign, taken from the ad set, and the date.
  const Json rows = Json::parse(orvo({"ads", "ad", "list", tranche}).out, nullptr, false);
  ASSERT_TRUE(rows.is_array() && rows.size() == 1u) << rows;
  EXPECT_EQ(rows[0].value("tranche_id", ""), tranche);
  EXPECT_EQ(rows[0].value("campaign_id", ""), campaign);
  // created_time must look like a timestamp with whole seconds and a +0000 offset.
  EXPECT_THAT(
      rows[0].value("created_time", ""),
      ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+0000"));

  // Each object is listed at its level.
  EXPECT_EQ(listed({"ads", "campaign", "list"}), std::vector<std::string>{campaign});
  // The tranche list is asked for by campaign.
  EXPECT_EQ(listed({"ads", "tranche", "list", campaign}), std::vector<std::string>{tranche});
  EXPECT_EQ(listed({"ads", "creative", "list"}), std::vector<std::string>{creative});
  EXPECT_EQ(listed({"ads", "ad", "list", tranche}), std::vector<std::string>{ad});

  // Deleting the campaign takes its ad set and ad with it; the creative stands apart.
  EXPECT_EQ(orvo({"ads", "campaign", "delete", campaign, "--force"}).err,
            "Deleted campaign 'Summer Sale' (" + campaign + ").\n");
  // The campaign delete also removed the tranche and the ad from the simulator.
  EXPECT_FALSE(s.node(tranche).has_value());
  EXPECT_FALSE(s.node(ad).has_value());
  // Only the start of the creative's delete line is checked.
  EXPECT_EQ(orvo({"ads", "creative", "delete", creative, "--force"}).err.rfind("Deleted", 0), 0u);
  // With everything deleted, every level lists nothing; the tranche and ad lists run without a
  // parent id, by account.
  for (const Args& level : {Args{"ads", "campaign", "list"}, Args{"ads", "tranche", "list"},
                            Args{"ads", "creative", "list"}, Args{"ads", "ad", "list"}}) {
    EXPECT_TRUE(listed(level).empty()) << ::testing::PrintToString(level);
  }
}

}  // namespace
