/*
 * Tests the `ads tranche` commands in-process against a simulator seeded with one Ledger act_1,
 * one Campaign and one Tranche. The commands covered are list, get, create, update, delete and
 * their help screens. Each test builds an argument vector, runs it through Orvo::run and checks
 * the exit status, stdout, stderr and the requests the simulator recorded: method, path, the whole
 * query map and the form fields in order. Most tests walk a table of cases, replacing placeholders
 * such as "{C}" and "{T}" with the seeded ids before the run. A refusal is always checked to have
 * sent no request at all, with status 2 for refusals made before any request and 4 for errors the
 * API returns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvo/commands/shared.hpp"
#include "support.hpp"

namespace {

using orvo::testing::ids_of;
using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::subst;
using orvo::testing::TempDir;
using orvo::testing::without_blanks;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Form = std::vector<std::pair<std::string, std::string>>;

// The exact stderr of a command that needs an account when AD_ACCOUNT_ID is unset. Both list
// without a campaign and create expect it byte for byte, including the second line that names the
// option and the variable.
const char* const NO_ACCOUNT =
    "Error: No ad account configured.\n"
    "Use --ad-account-id or set the AD_ACCOUNT_ID environment variable.\n";
// The fields query that list and get send when --fields is absent or holds no names, and that
// update's read-back always sends. It is compared as the whole query value, so its order matters
// as much as its members.
const char* const TRANCHE_FIELDS =
    "name,id,effective_status,campaign_id,optimization_goal,billing_event,daily_budget,"
    "lifetime_budget,targeting,start_time,end_time";
// The table header that list, get and update print without --fields. It differs from
// TRANCHE_FIELDS in order and leaves some fields out. Tests compare it with words_of, so column
// widths and padding never matter.
const std::vector<std::string> TRANCHE_COLUMNS = {
    "name",         "effective_status", "id",        "optimization_goal", "billing_event",
    "daily_budget", "lifetime_budget",  "start_time"};

// "{C}", "{T}" and "{D}" stand for the seeded campaign, the seeded tranche and a directory.
std::vector<std::string> subst_all(std::vector<std::string> args,
                                   const std::map<std::string, std::string>& values) {
  // Each argument is replaced in turn; an argument holding no key comes back unchanged. For
  // example {"{C}", "--limit", "5"} becomes {campaign id, "--limit", "5"}. Since the vector was
  // taken by value, the case table itself stays untouched for the next case.
  for (auto& a : args) a = subst(a, values);
  return args;
}

// The working directory for one test; relative @paths are looked up from it.
class InDirectory {
 public:
  // The current directory is saved before it is changed so that the destructor can put it back. If
  // `dir` does not exist, current_path throws from the constructor, no object exists and nothing
  // is restored. The directory is process-wide, so every relative path opened while the object
  // lives, orvo's @file arguments included, is looked up from `dir`.
  explicit InDirectory(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Runs also when an ASSERT ends the test early, since ASSERT returns from the test body and
  // locals are destroyed. Later tests therefore never start in a temporary directory that is about
  // to be removed.
  ~InDirectory() { std::filesystem::current_path(saved_); }

 private:
  // The directory to return to, taken before the change.
  std::filesystem::path saved_;
};

// Fixture shared by the list, get, update and delete tests and extended by TrancheCreateTest. Each
// test gets a fresh simulator, so the ids and recorded requests of one test never reach another.
class TrancheTest : public ::testing::Test {
 protected:
  // Seeds the data every test relies on. The campaign and tranche are added under act_1 on the
  // "campaigns" and "adsets" edges, and `add` returns the id it gave. The tranche's campaign_id
  // points at the campaign, which is what makes both act_1/adsets and {C}/adsets list it.
  TrancheTest() {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    campaign = s.add("Campaign", {{"name", "C"}}, "act_1", "campaigns");
    tranche = s.add("Tranche", {{"name", "T"}, {"campaign_id", campaign}}, "act_1", "adsets");
    // The default for every test; tests that need no account erase it, and case loops set or erase
    // it per case.
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }

  // The placeholders that case tables write in place of ids they cannot know when the table is
  // built, because the simulator assigns them.
  std::map<std::string, std::string> ids() const { return {{"{C}", campaign}, {"{T}", tranche}}; }

  // Declared before `orvo`, which holds a reference to it: members are built in declaration order,
  // so the simulator exists when Orvo's constructor takes it.
  sim::Simulator s;
  Orvo orvo{s};
  // Filled in the constructor body from the ids `add` returns; empty until then.
  std::string campaign;
  std::string tranche;
};

// ---------------------------------------------------------------------------------------------
// list and get

TEST_F(TrancheTest, ListAsksTheCampaignOrTheAccountWithLimitAndFields) {
  // One run of `--output json ads tranche list` with the given arguments.
  struct Case {
    std::vector<std::string> args;
    // Whether AD_ACCOUNT_ID is set for this case.
    bool account;
    // When empty, the case is a refusal: no request may reach the simulator and stdout must stay
    // empty.
    std::string path;  // the one listing request; empty when none may be sent
    // The whole query of the request, so an extra parameter sent would fail the case.
    std::map<std::string, std::string> query;
    int status;
    std::string err;
  };
  // Traced rules: a campaign id, even without an account, lists {C}/adsets; an empty id counts as
  // none and takes the account branch, or the NO_ACCOUNT refusal with status 2 when no account is
  // set. --limit is passed on as given, so 0 and -3 reach the query unchanged. A --fields value of
  // only blanks and commas falls back to TRANCHE_FIELDS, while a real list is sent in the order
  // given.
  const std::vector<Case> cases = {
      {{}, true, "act_1/adsets", {{"fields", TRANCHE_FIELDS}, {"limit", "10"}}, 0, ""},
      {{"{C}"}, false, "{C}/adsets", {{"fields", TRANCHE_FIELDS}, {"limit", "10"}}, 0, ""},
      {{"{C}"}, true, "{C}/adsets", {{"fields", TRANCHE_FIELDS}, {"limit", "10"}}, 0, ""},
      // An empty campaign id takes the account branch.
      {{""}, true, "act_1/adsets", {{"fields", TRANCHE_FIELDS}, {"limit", "10"}}, 0, ""},
      {{""}, false, "", {}, 2, NO_ACCOUNT},
      {{}, false, "", {}, 2, NO_ACCOUNT},
      {{"--limit", "25"},
       true,
       "act_1/adsets",
       {{"fields", TRANCHE_FIELDS}, {"limit", "25"}},
       0,
       ""},
      {{"-l", "0"}, true, "act_1/adsets", {{"fields", TRANCHE_FIELDS}, {"limit", "0"}}, 0, ""},
      {{"--limit", "-3"},
       true,
       "act_1/adsets",
       {{"fields", TRANCHE_FIELDS}, {"limit", "-3"}},
       0,
       ""},
      {{"--fields", " , "},
       true,
       "act_1/adsets",
       {{"fields", TRANCHE_FIELDS}, {"limit", "10"}},
       0,
       ""},
      {{"--fields", "campaign_id,name"},
       true,
       "act_1/adsets",
       {{"fields", "campaign_id,name"}, {"limit", "10"}},
       0,
       ""},
  };
  // Every case starts from an empty request log and its own account setting, so one case's
  // requests never count toward the next.
  for (const auto& c : cases) {
    s.clear_requests();
    if (c.account) {
      orvo.env["AD_ACCOUNT_ID"] = "act_1";
    } else {
      orvo.env.erase("AD_ACCOUNT_ID");
    }
    // --output comes before the group, as a global option, so the JSON printed can be read with
    // ids_of.
    std::vector<std::string> args = {"--output", "json", "ads", "tranche", "list"};
    for (const auto& a : subst_all(c.args, ids())) args.push_back(a);
    // Printed with every failing expectation to tell which row of the table failed.
    const std::string label = testing::PrintToString(c.args);
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, c.status) << label << r.err;
    EXPECT_EQ(r.err, c.err) << label;
    auto reqs = s.requests();
    // A refusal ends the case here: nothing sent, nothing printed to stdout, and the stderr was
    // already compared above.
    if (c.path.empty()) {
      EXPECT_TRUE(reqs.empty()) << label;
      EXPECT_EQ(r.out, "") << label;
      continue;
    }
    // One request only: the single seeded tranche fits on the first page, so no further page is
    // asked for.
    ASSERT_EQ(reqs.size(), 1u) << label;
    EXPECT_EQ(reqs[0].method, "GET") << label;
    EXPECT_EQ(reqs[0].path, subst(c.path, ids())) << label;
    EXPECT_EQ(reqs[0].query, c.query) << label;
    // Both the account listing and the campaign listing must return exactly the seeded tranche.
    EXPECT_EQ(ids_of(r.out), std::vector<std::string>{tranche}) << label;
  }
}

// Without --output json the commands print a table; the header follows --fields when given and
// TRANCHE_COLUMNS otherwise.
TEST_F(TrancheTest, ListAndGetTablesShowTheFieldsGivenElseTheModuleColumns) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> header;
  };
  // "campaign_id , name" shows that blanks around commas are trimmed from the field names, and an
  // empty --fields falls back to the default columns just as an absent one does.
  const std::vector<Case> cases = {
      {{"list"}, TRANCHE_COLUMNS},
      {{"list", "{C}", "--fields", "campaign_id,name"}, {"campaign_id", "name"}},
      {{"get", "{T}"}, TRANCHE_COLUMNS},
      {{"get", "{T}", "--fields", "campaign_id , name"}, {"campaign_id", "name"}},
      {{"get", "{T}", "--fields", ""}, TRANCHE_COLUMNS},
  };
  // No --output here, so the default table is printed, and no request check is made: only stdout
  // and stderr matter.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"ads", "tranche"};
    for (const auto& a : subst_all(c.args, ids())) args.push_back(a);
    Result r = orvo.run(args);
    const std::string label = testing::PrintToString(c.args);
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    auto lines = lines_of(r.out);
    // Three lines: the header, a second line under it, and one row for the single tranche.
    ASSERT_EQ(lines.size(), 3u) << label << r.out;
    EXPECT_EQ(words_of(lines[0]), c.header) << label;
    // The row is checked only for the two-column cases, whose values are known: the campaign id
    // and the name "T", neither holding a blank, so words_of yields exactly two words.
    if (c.header.size() == 2) {
      EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{campaign, "T"})) << label;
    }
  }
}

// A second campaign with nothing under it: the listing must print an empty JSON array rather than
// nothing or an error.
TEST_F(TrancheTest, ListOfACampaignWithoutAdSetsRendersAnEmptyList) {
  const std::string empty = s.add("Campaign", {{"name", "Empty"}}, "act_1", "campaigns");
  Result r = orvo.run({"--output", "json", "ads", "tranche", "list", empty});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Json::parse(r.out), Json::array());
}

// The first page answers 200 with a JSON object holding paging but no data, which the listing
// cannot read as a page of records.
TEST_F(TrancheTest, ListPageThatCannotBeReadIsAnApiErrorAndRendersNothing) {
  sim::Fault page;
  page.method = "GET";
  page.path = "act_1/adsets";
  page.kind = sim::FaultKind::raw_body;
  page.status = 200;
  page.raw = R"({"paging": {}})";
  page.content_type = "application/json";
  s.fault(page);
  Result r = orvo.run({"--output", "json", "ads", "tranche", "list"});
  // Status 4 and an empty stdout: nothing is printed from a listing that failed part way. The
  // error has no code, so it shows as "(None)", and it is one line.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: API error (None): ", 0), 0u) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
}

// error_next arms an API error for the next request with the given method and path; the error
// carries error_user_msg, which list and get must not print.
TEST_F(TrancheTest, ListAndGetReportApiErrorsWithoutTheUserMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    std::string err;
  };
  // The user message in this error is never expected in stderr; only code and message are.
  const Json error = {{"message", "Invalid parameter"},
                      {"code", 100},
                      {"error_user_msg", "Never shown by list and get."}};
  // The simulator's own answer for an unknown id, with code 100, used by the case that arms no
  // fault.
  const std::string unknown =
      "Error: API error (100): Unsupported get request. Object with ID 'nope' does not exist, "
      "cannot be loaded due to missing permissions, or does not support this operation.\n";
  // The "nope" case has an empty method, so no fault is armed and the failure comes from the
  // simulator itself.
  const std::vector<Case> cases = {
      {{"list"}, "GET", "act_1/adsets", "Error: API error (100): Invalid parameter\n"},
      {{"list", "{C}"}, "GET", "{C}/adsets", "Error: API error (100): Invalid parameter\n"},
      {{"get", "{T}"}, "GET", "{T}", "Error: API error (100): Invalid parameter\n"},
      {{"get", "nope"}, "", "", unknown},
  };
  // The fault is armed only for cases that name a method, at the placeholder-substituted path.
  for (const auto& c : cases) {
    if (!c.method.empty()) s.error_next(c.method, subst(c.path, ids()), error);
    std::vector<std::string> args = {"--output", "json", "ads", "tranche"};
    for (const auto& a : subst_all(c.args, ids())) args.push_back(a);
    Result r = orvo.run(args);
    const std::string label = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 4) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

// get addresses the tranche by its id alone, so it must work with AD_ACCOUNT_ID erased and send no
// account path.
TEST_F(TrancheTest, GetReadsTheAdSetByIdWithoutAnAccount) {
  orvo.env.erase("AD_ACCOUNT_ID");
  struct Case {
    std::vector<std::string> args;
    std::string fields;
  };
  // The query holds only fields, never a limit, unlike list.
  const std::vector<Case> cases = {
      {{"get", "{T}"}, TRANCHE_FIELDS},
      {{"get", "{T}", "--fields", "name,targeting"}, "name,targeting"},
  };
  for (const auto& c : cases) {
    s.clear_requests();
    std::vector<std::string> args = {"--output", "json", "ads", "tranche"};
    for (const auto& a : subst_all(c.args, ids())) args.push_back(a);
    Result r = orvo.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, tranche);
    // The whole query map is compared, so get sending a limit as list does would fail here.
    EXPECT_EQ(reqs[0].query, (std::map<std::string, std::string>{{"fields", c.fields}}));
    const Json out = Json::parse(r.out);
    // Even a single get prints a JSON list of one record.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["name"], "T");
    EXPECT_EQ(out[0]["id"], tranche);
  }
}

// ---------------------------------------------------------------------------------------------
// create

const Form PAUSED = {{"status", "PAUSED"}};

// A JSON object `depth` levels deep: {"a":{"a":...{"a":1}...}}.
std::string nested(int depth) {
  // For depth 2 the loop writes {"a":{"a": then 1 and two closing braces, giving {"a":{"a":1}};
  // depth 0 gives the bare 1. Depth 1000 is the most that the JSON reader accepts, as the cases
  // below check.
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  text.append(static_cast<std::size_t>(depth), '}');
  return text;
}

// `a` is taken by value and `b` appended after it, keeping both orders: forms are vectors of pairs
// and are compared in order.
Form plus(Form a, const Form& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One run of `ads tranche create` with the fixed arguments that TrancheCreateTest::check supplies,
// plus `extra`.
struct CreateCase {
  // Options appended after the fixed name, optimization goal and billing event.
  std::vector<std::string> extra;
  int status;
  std::string err;  // exact stderr of a refusal; a success prints its success line
  Form form;        // every form field after name, campaign_id, optimization_goal, billing_event
  // When false, AD_ACCOUNT_ID is erased for this case, to check which refusals come before the
  // account is read.
  bool account = true;
};

// Fixture for create: `check` runs each case through the same command line, so a table lists only
// the options that differ.
class TrancheCreateTest : public TrancheTest {
 protected:
  // For each case: set or erase the account, run, then check either a refusal with no request or
  // one POST whose form matches exactly.
  void check(const std::vector<CreateCase>& cases) {
    for (const auto& c : cases) {
      s.clear_requests();
      if (c.account) {
        orvo.env["AD_ACCOUNT_ID"] = "act_1";
      } else {
        orvo.env.erase("AD_ACCOUNT_ID");
      }
      // The four fixed arguments are always sent first in the form, which is why CreateCase::form
      // lists only what follows them.
      std::vector<std::string> args = {"--output",
                                       "json",
                                       "ads",
                                       "tranche",
                                       "create",
                                       campaign,
                                       "--name",
                                       "N",
                                       "--optimization-goal",
                                       "LINK_CLICKS",
                                       "--billing-event",
                                       "IMPRESSIONS"};
      for (const auto& a : c.extra) args.push_back(a);
      const std::string label = testing::PrintToString(c.extra);
      Result r = orvo.run(args);
      EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
      auto reqs = s.requests();
      // A refusal must come before any request: exact stderr, empty stdout, nothing recorded by
      // the simulator.
      if (c.status != 0) {
        EXPECT_EQ(r.err, c.err) << label;
        EXPECT_EQ(r.out, "") << label;
        EXPECT_TRUE(reqs.empty()) << label;
        continue;
      }
      // Exactly one request: without --fields there is no read-back of the new tranche.
      ASSERT_EQ(reqs.size(), 1u) << label;
      EXPECT_EQ(reqs[0].method, "POST") << label;
      EXPECT_EQ(reqs[0].path, "act_1/adsets") << label;
      // The fixed fields first, then the case's fields. The whole form is compared in order, so an
      // unexpected, missing or reordered field fails the case.
      const Form expected = plus({{"name", "N"},
                                  {"campaign_id", campaign},
                                  {"optimization_goal", "LINK_CLICKS"},
                                  {"billing_event", "IMPRESSIONS"}},
                                 c.form);
      EXPECT_EQ(reqs[0].form, expected) << label;
      // The JSON printed is the create answer as it came, a list holding one record with only the
      // new id.
      const auto created = ids_of(r.out);
      ASSERT_EQ(created.size(), 1u) << label;
      EXPECT_EQ(r.err, "Created ad set 'N' (ID: " + created[0] + ")\n") << label;
      EXPECT_EQ(Json::parse(r.out), Json::parse(R"([{"id": ")" + created[0] + R"("}])"));
    }
  }
};

TEST_F(TrancheCreateTest, BudgetsAndBidding) {
  // Create's wording names the ad set; update's wording for the same conflict differs, as its test
  // shows.
  const std::string both =
      "Error: Specify either --daily-budget or --lifetime-budget for the ad set, not both.\n";
  const std::string end_time = "Error: --end-time is required when using --lifetime-budget.\n";
  // Traced rules: status PAUSED is always sent first. A daily or lifetime budget of 0 counts as
  // absent and sends nothing. A budget without --bid-strategy and --bid-amount adds
  // LOWEST_COST_WITHOUT_CAP. COST_CAP and LOWEST_COST_WITH_BID_CAP need --bid-amount, yet an
  // amount of 0 satisfies that while not being sent. A lifetime budget needs a non-empty
  // --end-time. The last two cases run without an account to show that the budget conflict is
  // reported before NO_ACCOUNT.
  check({
      {{}, 0, "", PAUSED},
      {{"--daily-budget", "5000"},
       0,
       "",
       plus(PAUSED, {{"daily_budget", "5000"}, {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"}})},
      {{"--daily-budget", "5000", "--bid-amount", "300"},
       0,
       "",
       plus(PAUSED, {{"daily_budget", "5000"}, {"bid_amount", "300"}})},
      {{"--daily-budget", "0"}, 0, "", PAUSED},
      {{"--bid-strategy", "COST_CAP"},
       2,
       "Error: --bid-strategy COST_CAP requires --bid-amount (the cap, in cents).\n",
       {}},
      {{"--daily-budget", "5000", "--bid-strategy", "LOWEST_COST_WITH_BID_CAP"},
       2,
       "Error: --bid-strategy LOWEST_COST_WITH_BID_CAP requires --bid-amount (the cap, in "
       "cents).\n",
       {}},
      {{"--bid-strategy", "COST_CAP", "--bid-amount", "0"},
       0,
       "",
       plus(PAUSED, {{"bid_strategy", "COST_CAP"}})},
      {{"--bid-strategy", "LOWEST_COST_WITH_MIN_ROAS"},
       0,
       "",
       plus(PAUSED, {{"bid_strategy", "LOWEST_COST_WITH_MIN_ROAS"}})},
      // A bid amount of 0 still counts as given for the default, but is not sent.
      {{"--daily-budget", "5000", "--bid-amount", "0"},
       0,
       "",
       plus(PAUSED, {{"daily_budget", "5000"}})},
      {{"--daily-budget", "5000", "--lifetime-budget", "100000"}, 2, both, {}},
      {{"--lifetime-budget", "100000"}, 2, end_time, {}},
      {{"--lifetime-budget", "100000", "--end-time", ""}, 2, end_time, {}},
      {{"--lifetime-budget", "0"}, 0, "", PAUSED},
      {{"--lifetime-budget", "100000", "--end-time", "2024-07-01T00:00:00+0000"},
       0,
       "",
       plus(PAUSED, {{"lifetime_budget", "100000"},
                     {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"},
                     {"end_time", "2024-07-01T00:00:00+0000"}})},
      // Local checks come before the account is read.
      {{"--daily-budget", "1", "--lifetime-budget", "1"}, 2, both, {}, false},
      {{}, 2, NO_ACCOUNT, {}, false},
  });
}

TEST_F(TrancheCreateTest, PromotedObjectFromPixelOrJson) {
  // Refusal for --promoted-object given together with either shortcut option.
  const std::string replaces =
      "Error: --promoted-object is the full promoted_object; omit --pixel-id and "
      "--custom-event-type (set them inside the JSON instead).\n";
  // --custom-event-type needs a non-empty --pixel-id; an empty one counts as absent.
  const std::string needs_pixel = "Error: --custom-event-type requires --pixel-id.\n";
  // Traced rules: --pixel-id alone builds promoted_object with custom_event_type PURCHASE. A pixel
  // and an event type build it from both. A non-empty --promoted-object is sent as given and
  // conflicts with either shortcut, but the event-type check runs first, so "{}" with only
  // --custom-event-type gets needs_pixel. An empty --promoted-object counts as absent, so "" with
  // --pixel-id 5 builds from the pixel.
  check({
      {{"--custom-event-type", "LEAD"}, 2, needs_pixel, {}},
      {{"--custom-event-type", "LEAD", "--pixel-id", ""}, 2, needs_pixel, {}},
      {{"--pixel-id", "123"},
       0,
       "",
       plus(PAUSED, {{"promoted_object", R"({"pixel_id":"123","custom_event_type":"PURCHASE"})"}})},
      {{"--pixel-id", "123", "--custom-event-type", "LEAD"},
       0,
       "",
       plus(PAUSED, {{"promoted_object", R"({"pixel_id":"123","custom_event_type":"LEAD"})"}})},
      {{"--promoted-object", R"({"application_id":"1"})", "--pixel-id", "123"}, 2, replaces, {}},
      {{"--promoted-object", "{}", "--pixel-id", "1", "--custom-event-type", "LEAD"},
       2,
       replaces,
       {}},
      // The event-type check comes first.
      {{"--promoted-object", "{}", "--custom-event-type", "LEAD"}, 2, needs_pixel, {}},
      {{"--promoted-object", R"({"object_store_url":"u","application_id":"1"})"},
       0,
       "",
       plus(PAUSED, {{"promoted_object", R"({"object_store_url":"u","application_id":"1"})"}})},
      {{"--promoted-object", "", "--pixel-id", "5"},
       0,
       "",
       plus(PAUSED, {{"promoted_object", R"({"pixel_id":"5","custom_event_type":"PURCHASE"})"}})},
  });
}

TEST_F(TrancheCreateTest, TargetingAndAudienceAutomation) {
  // The refusal for targeting that is neither empty nor a JSON object.
  const std::string not_object = "Error: --targeting: expected a JSON object (e.g. '{...}').\n";
  // The targeting sent for an empty record and the option pair.
  const auto automation_only = [](int optiva_audience) {
    // automation_only(1) gives PAUSED plus targeting
    // {"targeting_automation":{"optiva_audience":1}}: what an empty targeting value becomes once
    // the option pair is given.
    return plus(PAUSED, {{"targeting", R"({"targeting_automation":{"optiva_audience":)" +
                                           std::to_string(optiva_audience) + "}}"}});
  };
  // --targeting with a non-empty value conflicts with --targeting-countries; an empty --targeting
  // does not, as one case below shows.
  const std::string replaces =
      "Error: --targeting is the full targeting spec; omit --targeting-countries (put "
      "geo_locations inside the JSON instead).\n";
  // Traced rules: countries are trimmed and upper-cased, and an empty entry stays, so "US,,CA"
  // gives ["US","","CA"]. Any targeting that is sent gains targeting_automation.optiva_audience, 0
  // unless --optiva-audience is given, and a value already in the caller's JSON is kept whichever
  // option is given. Members already under targeting_automation are kept too, with optiva_audience
  // added after them. JSON errors quote the parser's message with line and column.
  check({
      {{"--targeting-countries", " us, ca ,gb"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"geo_locations":{"countries":["US","CA","GB"]},)"
                                   R"("targeting_automation":{"optiva_audience":0}})"}})},
      {{"--targeting-countries", "US,,CA"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"geo_locations":{"countries":["US","","CA"]},)"
                                   R"("targeting_automation":{"optiva_audience":0}})"}})},
      {{"--targeting-countries", "US", "--optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"geo_locations":{"countries":["US"]},)"
                                   R"("targeting_automation":{"optiva_audience":1}})"}})},
      {{"--targeting-countries", "US", "--no-optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"geo_locations":{"countries":["US"]},)"
                                   R"("targeting_automation":{"optiva_audience":0}})"}})},
      {{"--optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"targeting_automation":{"optiva_audience":1}})"}})},
      {{"--no-optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"targeting_automation":{"optiva_audience":0}})"}})},
      // The caller's own optiva_audience wins over the option pair.
      {{"--targeting", R"({"targeting_automation":{"optiva_audience":1}})", "--no-optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"targeting_automation":{"optiva_audience":1}})"}})},
      {{"--targeting", R"({"targeting_automation":{"optiva_audience":0}})", "--optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"targeting_automation":{"optiva_audience":0}})"}})},
      {{"--targeting", R"({"age_min":18,"targeting_automation":{"individual_setting":{"age":1}}})"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"age_min":18,"targeting_automation":)"
                                   R"({"individual_setting":{"age":1},"optiva_audience":0}})"}})},
      // The caller's key order is kept; the automation member goes last.
      {{"--targeting", R"({"geo_locations":{"countries":["US"]},"age_max":40,"age_min":20})"},
       0,
       "",
       plus(PAUSED,
            {{"targeting", R"({"geo_locations":{"countries":["US"]},"age_max":40,"age_min":20,)"
                           R"("targeting_automation":{"optiva_audience":0}})"}})},
      {{"--targeting", "{}"}, 0, "", PAUSED},
      {{"--targeting", "{}", "--optiva-audience"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"targeting_automation":{"optiva_audience":1}})"}})},
      {{"--targeting", "{}", "--targeting-countries", "US"}, 2, replaces, {}},
      {{"--targeting", "", "--targeting-countries", "US"},
       0,
       "",
       plus(PAUSED, {{"targeting", R"({"geo_locations":{"countries":["US"]},)"
                                   R"("targeting_automation":{"optiva_audience":0}})"}})},
      // An empty value of any kind is no targeting, as {} is: none is sent, and the option pair
      // fills in the automation member of an empty record.
      {{"--targeting", "null"}, 0, "", PAUSED},
      {{"--targeting", "[]"}, 0, "", PAUSED},
      {{"--targeting", "0"}, 0, "", PAUSED},
      {{"--targeting", "false"}, 0, "", PAUSED},
      {{"--targeting", R"("")"}, 0, "", PAUSED},
      {{"--targeting", "null", "--optiva-audience"}, 0, "", automation_only(1)},
      {{"--targeting", "[]", "--no-optiva-audience"}, 0, "", automation_only(0)},
      {{"--targeting", "0", "--optiva-audience"}, 0, "", automation_only(1)},
      {{"--targeting", "false", "--no-optiva-audience"}, 0, "", automation_only(0)},
      // Targeting that is not empty and cannot hold the automation member is refused, not sent.
      {{"--targeting", "[1]"}, 2, not_object, {}},
      {{"--targeting", R"("x")"}, 2, not_object, {}},
      {{"--targeting", "5"}, 2, not_object, {}},
      {{"--targeting", "true"}, 2, not_object, {}},
      {{"--targeting", R"({"targeting_automation":5})"},
       2,
       "Error: --targeting: targeting_automation must be a JSON object.\n",
       {}},
      {{"--targeting", R"({"targeting_automation":null})", "--optiva-audience"},
       2,
       "Error: --targeting: targeting_automation must be a JSON object.\n",
       {}},
      // The account is checked before the JSON is read.
      {{"--targeting", "{bad"}, 2, NO_ACCOUNT, {}, false},
      // Only the first bad JSON argument is reported.
      {{"--targeting", "{bad", "--promoted-object", "{worse"},
       2,
       "Error: --targeting: invalid JSON (parse error at line 1, column 2: syntax error while "
       "parsing object key - invalid literal; last read: '{b'; expected string literal).\n",
       {}},
      {{"--targeting", "{}", "--promoted-object", "{worse"},
       2,
       "Error: --promoted-object: invalid JSON (parse error at line 1, column 2: syntax error "
       "while parsing object key - invalid literal; last read: '{w'; expected string literal).\n",
       {}},
  });
}

// Checks attribution options and the plain value options, each in isolation, against the form they
// add after PAUSED.
TEST_F(TrancheCreateTest, AttributionPacingDestinationAndSwitches) {
  const std::string not_both =
      "Error: Use --attribution-spec or --incremental-attribution, not both.\n";
  // One message for every kind of bad --attribution-spec, with no parser detail, unlike
  // --targeting.
  const std::string invalid = "Error: --attribution-spec must be valid JSON.\n";
  const std::string windows = R"([{"event_type":"CLICK_THROUGH","window_days":7}])";
  // Traced rules: both attribution options conflict only when the spec is non-empty.
  // "@windows.json" is not read as a file for this option and fails as JSON. An overflowing number
  // and 1001 levels of nesting are refused, and "null" sends nothing. --pacing-type is lower-cased
  // into a one-element JSON array, --destination-type is upper-cased, and the dynamic-creative
  // pair sends true or false. Empty time and DSA values are not sent.
  check({
      {{"--attribution-spec", windows, "--incremental-attribution"}, 2, not_both, {}},
      {{"--attribution-spec", "", "--incremental-attribution"},
       0,
       "",
       plus(PAUSED, {{"is_incremental_attribution_enabled", "true"}})},
      {{"--attribution-spec", "@windows.json"}, 2, invalid, {}},
      {{"--attribution-spec", "[{"}, 2, invalid, {}},
      {{"--attribution-spec", "[1e400]"}, 2, invalid, {}},
      {{"--attribution-spec", "[" + nested(1000) + "]"}, 2, invalid, {}},
      {{"--attribution-spec", "null"}, 0, "", PAUSED},
      {{"--attribution-spec", windows}, 0, "", plus(PAUSED, {{"attribution_spec", windows}})},
      {{"--pacing-type", "DAY_PARTING"},
       0,
       "",
       plus(PAUSED, {{"pacing_type", R"(["day_parting"])"}})},
      {{"--pacing-type", "Standard"}, 0, "", plus(PAUSED, {{"pacing_type", R"(["standard"])"}})},
      {{"--destination-type", "website"}, 0, "", plus(PAUSED, {{"destination_type", "WEBSITE"}})},
      {{"--destination-type", ""}, 0, "", PAUSED},
      {{"--dynamic-creative"}, 0, "", plus(PAUSED, {{"is_dynamic_creative", "true"}})},
      {{"--no-dynamic-creative"}, 0, "", plus(PAUSED, {{"is_dynamic_creative", "false"}})},
      {{"--start-time", "", "--end-time", "", "--dsa-payor", "", "--dsa-beneficiary", ""},
       0,
       "",
       PAUSED},
  });
}

TEST_F(TrancheCreateTest, ParametersFollowOneOrderWhateverTheCommandLineOrder) {
  TempDir dir;
  // The trailing newline after the object must not stop the file from being read as JSON.
  const std::string targeting = dir.write("targeting.json", R"({"age_min":21})"
                                                            "\n");
  // Read through @ below, so that the file path, not inline JSON, is exercised.
  const std::string promoted = dir.write("promoted.json", R"({"catalog_slice_id":"77"})");
  // The form follows one fixed order whatever the command-line order: status, budget, bid_amount,
  // bid_strategy, pacing_type, start_time, end_time, targeting, is_dynamic_creative,
  // destination_type, attribution_spec, dsa_beneficiary, dsa_payor, promoted_object. The second
  // case shows is_incremental_attribution_enabled after promoted_object, targeting and
  // promoted_object read from absolute @paths, and the default bid strategy that a lifetime budget
  // brings.
  check({
      {{"--optiva-audience",
        "--status",
        "ACTIVE",
        "--custom-event-type",
        "ADD_TO_CART",
        "--pixel-id",
        "987",
        "--dsa-payor",
        "P",
        "--dsa-beneficiary",
        "B",
        "--attribution-spec",
        R"([{"event_type":"CLICK_THROUGH","window_days":1}])",
        "--destination-type",
        "website",
        "--no-dynamic-creative",
        "--targeting-countries",
        "us",
        "--end-time",
        "E",
        "--start-time",
        "S",
        "--pacing-type",
        "No_Pacing",
        "--bid-strategy",
        "LOWEST_COST_WITH_BID_CAP",
        "--bid-amount",
        "250",
        "--daily-budget",
        "5000"},
       0,
       "",
       {{"status", "ACTIVE"},
        {"daily_budget", "5000"},
        {"bid_amount", "250"},
        {"bid_strategy", "LOWEST_COST_WITH_BID_CAP"},
        {"pacing_type", R"(["no_pacing"])"},
        {"start_time", "S"},
        {"end_time", "E"},
        {"targeting",
         R"({"geo_locations":{"countries":["US"]},"targeting_automation":{"optiva_audience":1}})"},
        {"is_dynamic_creative", "false"},
        {"destination_type", "WEBSITE"},
        {"attribution_spec", R"([{"event_type":"CLICK_THROUGH","window_days":1}])"},
        {"dsa_beneficiary", "B"},
        {"dsa_payor", "P"},
        {"promoted_object", R"({"pixel_id":"987","custom_event_type":"ADD_TO_CART"})"}}},
      {{"--incremental-attribution", "--promoted-object", "@" + promoted, "--targeting",
        "@" + targeting, "--end-time", "E", "--lifetime-budget", "100000"},
       0,
       "",
       {{"status", "PAUSED"},
        {"lifetime_budget", "100000"},
        {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"},
        {"end_time", "E"},
        {"targeting", R"({"age_min":21,"targeting_automation":{"optiva_audience":0}})"},
        {"promoted_object", R"({"catalog_slice_id":"77"})"},
        {"is_incremental_attribution_enabled", "true"}}},
  });
}

// Choice options are case-sensitive and budgets are integers; every such refusal has status 2 and
// sends nothing.
TEST_F(TrancheCreateTest, ChoicesOutsideTheirListsAreRefusedBeforeAnyRequest) {
  const std::vector<std::vector<std::string>> cases = {
      {"--status", "paused"},
      {"--bid-strategy", "cost_cap"},
      {"--custom-event-type", "purchase", "--pixel-id", "1"},
      {"--pacing-type", "fast"},
      {"--daily-budget", "50.5"},
  };
  // Each case is the fixed valid command plus one bad option, so the bad option alone is what the
  // refusal comes from.
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"ads",
                                     "tranche",
                                     "create",
                                     campaign,
                                     "--name",
                                     "N",
                                     "--optimization-goal",
                                     "LINK_CLICKS",
                                     "--billing-event",
                                     "IMPRESSIONS"};
    // The bad option comes after the fixed ones, so any refusal cannot be blamed on their order.
    args.insert(args.end(), extra.begin(), extra.end());
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(extra);
    EXPECT_TRUE(s.requests().empty()) << testing::PrintToString(extra);
  }
  // Three more refusals: no --name, a lower-case optimization goal, and no campaign id, where the
  // next argument would then be taken as an option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ads", "tranche", "create", campaign, "--optimization-goal",
                                 "LINK_CLICKS", "--billing-event", "IMPRESSIONS"},
        std::vector<std::string>{"ads", "tranche", "create", campaign, "--name", "N",
                                 "--optimization-goal", "link_clicks", "--billing-event",
                                 "IMPRESSIONS"},
        std::vector<std::string>{"ads", "tranche", "create", "--name", "N", "--optimization-goal",
                                 "LINK_CLICKS", "--billing-event", "IMPRESSIONS"}}) {
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    // No request may go out for any of these refusals.
    EXPECT_TRUE(s.requests().empty());
  }
}

// For create, an API error that carries error_user_msg adds it as a second stderr line;
// error_user_title is never printed.
TEST_F(TrancheCreateTest, CreateFailureCarriesTheUserMessageWhenThereIsOne) {
  struct Case {
    Json error;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{{"message", "Invalid parameter"},
        {"code", 100},
        {"error_user_title", "Budget too low"},
        {"error_user_msg", "Your budget is too low for this optimisation goal."}},
       "Error: API error (100): Invalid parameter\n"
       "Your budget is too low for this optimisation goal.\n"},
      {{{"message", "Invalid parameter"}, {"code", 100}},
       "Error: API error (100): Invalid parameter\n"},
  };
  for (const auto& c : cases) {
    s.clear_requests();
    // Arms the error for the create POST itself, so the --fields read-back is never reached.
    s.error_next("POST", "act_1/adsets", c.error);
    Result r = orvo.run({"ads", "tranche", "create", campaign, "--name", "N", "--optimization-goal",
                         "REACH", "--billing-event", "IMPRESSIONS", "--fields", "name"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // --fields would normally add a GET of the new tranche; after a failed create only the POST is
    // recorded.
    EXPECT_EQ(s.requests().size(), 1u) << "no read-back after a failed create";
  }
}

// --fields after create adds a GET of the new id with those fields, and the table is drawn from
// that read-back.
TEST_F(TrancheCreateTest, FieldsReadTheNewAdSetBackAndChooseTheColumns) {
  Result r = orvo.run({"ads", "tranche", "create", campaign, "--name", "Clicks US",
                       "--optimization-goal", "LINK_CLICKS", "--billing-event", "IMPRESSIONS",
                       "--fields", "name,optimization_goal"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  const std::vector<Json> stored = s.nodes_of("Tranche");
  // The newest node of the type is the one this create made, since the fixture added the only
  // other one.
  const std::string id = stored.back()["id"].get<std::string>();
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, id);
  EXPECT_EQ(reqs[1].query,
            (std::map<std::string, std::string>{{"fields", "name,optimization_goal"}}));
  EXPECT_EQ(r.err, "Created ad set 'Clicks US' (ID: " + id + ")\n");
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // The header follows --fields in the order given.
  EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"name", "optimization_goal"}));
  // "Clicks US" holds a blank, so words_of splits it into two words before the goal.
  EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{"Clicks", "US", "LINK_CLICKS"}));

  // Without --fields the create answer is shown as it came, with no column list.
  s.clear_requests();
  // No --fields: only the POST is sent and the table has just the id column from the create
  // answer.
  r = orvo.run({"ads", "tranche", "create", campaign, "--name", "N", "--optimization-goal", "REACH",
                "--billing-event", "IMPRESSIONS"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.requests().size(), 1u);
  const std::string second = s.nodes_of("Tranche").back()["id"].get<std::string>();
  lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(words_of(lines[0]), std::vector<std::string>{"id"});
  EXPECT_EQ(words_of(lines[2]), std::vector<std::string>{second});
}

TEST_F(TrancheCreateTest, FailedReadBackFollowsTheSuccessLineWithoutTheUserMessage) {
  // The simulator numbers new nodes in sequence: a probe tells the id the ad set will get.
  const std::string probe = s.add("Campaign", {{"name", "probe"}});
  // A worked example: if the probe gets id "5", the tranche the command makes gets "6". stoull
  // throws if the probe's id is not a decimal number.
  const std::string expected_id = std::to_string(std::stoull(probe) + 1);
  // Arms an error for the read-back GET of the id the tranche will get; the POST itself succeeds.
  s.error_next("GET", expected_id,
               {{"message", "Read failed"}, {"code", 2}, {"error_user_msg", "Not shown"}});
  Result r = orvo.run({"ads", "tranche", "create", campaign, "--name", "N", "--optimization-goal",
                       "REACH", "--billing-event", "IMPRESSIONS", "--fields", "name"});
  // The create succeeded but the command still exits 4 with an empty stdout.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  // The success line comes first and the error follows it, without the user message.
  EXPECT_EQ(r.err,
            "Created ad set 'N' (ID: " + expected_id + ")\nError: API error (2): Read failed\n");
  // The tranche was made despite the failed read-back.
  EXPECT_TRUE(s.node(expected_id).has_value()) << "the ad set exists";
}

// ---------------------------------------------------------------------------------------------
// The JSON argument reader, through --targeting and --promoted-object

TEST_F(TrancheCreateTest, JsonArgumentsInlineOrFromAFile) {
  // Holds every file the cases read; InDirectory below makes it the working directory so that
  // relative @paths resolve inside it.
  TempDir dir;
  dir.write("obj.json", R"({"geo_locations":{"countries":["US"]}})"
                        "\n");
  // A file whose own name begins with @: "@@at.json" must read it, since only the first @ marks a
  // file.
  dir.write("@at.json", R"({"age_min":30})");
  dir.write("empty.json", "");
  dir.write("blank.json", " \n\t\n");
  // A single byte above 0x7f that is not valid UTF-8, refused as unreadable before any JSON
  // parsing.
  dir.write("latin1.json", "{\"name\":\"caf\xe9\"}");
  dir.write("promoted.json", R"({"pixel_id":"1","custom_event_type":"LEAD"})");
  // One level past the limit, read from a file rather than inline.
  dir.write("deep.json", nested(1001));
  // The reader once took a NUL byte for the end of the text and sent the first object alone.
  dir.write("nul.json",
            std::string(R"({"geo_locations":{"countries":["US"]}})") + '\0' + R"({"age_min":99})");
  // The opening {"name":" is 9 characters, followed by 9,000,000 'a' and no closing quote, so the
  // error sits at column 9 + 9,000,000 + 1 = 9,000,010.
  dir.write("long.json", "{\"name\":\"" + std::string(9000000, 'a'));
  // A directory named by @ fails to read with the system's "Is a directory" text.
  std::filesystem::create_directory(dir.path() + "/folder");
  InDirectory here(dir.path());
  // {D} in values and messages becomes the directory's absolute path.
  const std::map<std::string, std::string> d = {{"{D}", dir.path()}};
  // What any accepted targeting with geo_locations for US alone is sent as, automation member
  // included.
  const std::string us =
      R"({"geo_locations":{"countries":["US"]},"targeting_automation":{"optiva_audience":0}})";
  // The parser's message for an empty text, shared by the empty-file case.
  const std::string end_of_input =
      "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
      "input; expected '[', '{', or a literal";
  struct Case {
    std::string flag;
    std::string value;
    // Empty: accepted; otherwise the exact stderr of a status 2 refusal.
    std::string err;                  // empty: accepted, and `sent` is the form value
    std::optional<std::string> sent;  // absent: the key is not sent at all
  };
  // Traced rules: a lone "@" reports an empty path as not found, and a line break in the path
  // prints as \n. A leading blank before @ makes the value inline JSON, so it fails to parse
  // rather than being read as a file. --promoted-object accepts any JSON kind: a string is sent
  // without its quotes, blanks around "false" are dropped, and null means the key is not sent.
  // Depth 1000 is accepted, 1001 refused whether inline or in a file; overflowing numbers and
  // integers beyond 64 bits are refused; a NUL byte ends the first value, so parsing fails where
  // the second value would start.
  const std::vector<Case> cases = {
      {"--targeting", R"({"geo_locations":{"countries":["US"]}})", "", us},
      {"--targeting", "@{D}/obj.json", "", us},
      {"--targeting", "@obj.json", "", us},
      {"--targeting", "@@at.json", "",
       R"({"age_min":30,"targeting_automation":{"optiva_audience":0}})"},
      {"--targeting", "@", "Error: --targeting: file not found: \n", ""},
      {"--targeting", "@{D}/missing.json", "Error: --targeting: file not found: {D}/missing.json\n",
       ""},
      {"--promoted-object", "@missing.json",
       "Error: --promoted-object: file not found: missing.json\n", ""},
      // A line break in the path shows as \n: the message stays one line.
      {"--targeting", "@new\nline.json", "Error: --targeting: file not found: new\\nline.json\n",
       ""},
      {"--targeting", " @obj.json",
       "Error: --targeting: invalid JSON (parse error at line 1, column 2: syntax error while "
       "parsing value - invalid literal; last read: ' @').\n",
       ""},
      {"--targeting", "@empty.json", "Error: --targeting: invalid JSON (" + end_of_input + ").\n",
       ""},
      {"--promoted-object", "@blank.json",
       "Error: --promoted-object: invalid JSON (parse error at line 3, column 1: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal).\n",
       ""},
      {"--targeting", "@{D}/folder",
       "Error: --targeting: cannot read file: {D}/folder (Is a directory)\n", ""},
      {"--targeting", "@latin1.json",
       "Error: --targeting: cannot read file: latin1.json (not valid UTF-8 text)\n", ""},
      {"--promoted-object", "@promoted.json", "", R"({"pixel_id":"1","custom_event_type":"LEAD"})"},
      // Any JSON value comes back as it is; the promoted object takes every kind.
      {"--promoted-object", R"({"b":2,"a":1})", "", R"({"b":2,"a":1})"},
      {"--promoted-object", R"([1,"a"])", "", R"([1,"a"])"},
      {"--promoted-object", R"("abc")", "", "abc"},
      {"--promoted-object", "12.5", "", "12.5"},
      {"--promoted-object", "true", "", "true"},
      {"--promoted-object", " false ", "", "false"},
      // null is returned too; a null parameter is simply not sent.
      {"--promoted-object", "null", "", std::nullopt},
      // Nesting is capped: deeper values would exhaust the stack when copied and sent.
      {"--targeting", nested(1000), "",
       R"({"a":)" + nested(999) + R"(,"targeting_automation":{"optiva_audience":0}})"},
      {"--targeting", nested(1001),
       "Error: --targeting: invalid JSON (nested deeper than 1000 levels).\n", ""},
      {"--targeting", "@deep.json",
       "Error: --targeting: invalid JSON (nested deeper than 1000 levels).\n", ""},
      {"--promoted-object", "[" + nested(1000) + "]",
       "Error: --promoted-object: invalid JSON (nested deeper than 1000 levels).\n", ""},
      // A number beyond a double is refused like a syntax error, not left to crash the command.
      {"--targeting", R"({"age_min":1e400})",
       "Error: --targeting: invalid JSON (number overflow parsing '1e400').\n", ""},
      // Nor is any number changed: an integer beyond 64 bits is refused, not sent as a double.
      {"--promoted-object", R"({"pixel_id":123456789012345678901234})",
       "Error: --promoted-object: invalid JSON (integer out of 64-bit range parsing "
       "'123456789012345678901234').\n",
       ""},
      {"--targeting", "@nul.json",
       "Error: --targeting: invalid JSON (parse error at line 1, column 39: syntax error while "
       "parsing value - unexpected control character U+0000 (NUL); expected end of input).\n",
       ""},
      // An unterminated string of 9 MB is quoted by its last few characters.
      {"--targeting", "@long.json",
       "Error: --targeting: invalid JSON (parse error at line 1, column 9000010: syntax error "
       "while parsing value - invalid string: missing closing quote; last read: '..." +
           std::string(40, 'a') + "').\n",
       ""},
  };
  // Each case is one create with one JSON option; its result is either a refusal or a single POST.
  for (const auto& c : cases) {
    s.clear_requests();
    // The value is substituted here, and the expected error below, so {D} works in both.
    const std::string value = subst(c.value, d);
    const std::string label = c.flag + " " + value;
    Result r = orvo.run({"ads", "tranche", "create", campaign, "--name", "N", "--optimization-goal",
                         "REACH", "--billing-event", "IMPRESSIONS", c.flag, value});
    auto reqs = s.requests();
    // A refusal: status 2, the exact message, and no request.
    if (!c.err.empty()) {
      EXPECT_EQ(r.status, 2) << label;
      EXPECT_EQ(r.err, subst(c.err, d)) << label;
      EXPECT_TRUE(reqs.empty()) << label;
      continue;
    }
    EXPECT_EQ(r.status, 0) << label << "\n" << r.err;
    ASSERT_EQ(reqs.size(), 1u) << label;
    // The form key each option fills.
    const std::string key = c.flag == "--targeting" ? "targeting" : "promoted_object";
    // Absent `sent`: the key is missing from the form, and the form is exactly the fixed fields
    // plus PAUSED.
    if (!c.sent) {
      EXPECT_FALSE(reqs[0].has_form(key)) << label;
      EXPECT_EQ(reqs[0].form, plus({{"name", "N"},
                                    {"campaign_id", campaign},
                                    {"optimization_goal", "REACH"},
                                    {"billing_event", "IMPRESSIONS"}},
                                   PAUSED))
          << label;
      continue;
    }
    // Otherwise the key's form value equals `sent`, whatever JSON kind it held.
    ASSERT_TRUE(reqs[0].has_form(key)) << label;
    EXPECT_EQ(reqs[0].form_value(key), *c.sent) << label;
  }
}

TEST_F(TrancheCreateTest, JsonFileWithoutReadPermission) {
  // A process with effective uid 0 can read a file with mode 0, so the refusal could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  // Written with content first, then stripped of every permission, so the failure is in opening
  // it, not in its JSON.
  const std::string path = dir.write("secret.json", "{}");
  ::chmod(path.c_str(), 0);
  Result r = orvo.run({"ads", "tranche", "create", campaign, "--name", "N", "--optimization-goal",
                       "REACH", "--billing-event", "IMPRESSIONS", "--targeting", "@" + path});
  EXPECT_EQ(r.status, 2);
  // The message ends with the system's text for the failed open, in parentheses.
  EXPECT_EQ(r.err, "Error: --targeting: cannot read file: " + path + " (Permission denied)\n");
  EXPECT_TRUE(s.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// update

TEST_F(TrancheTest, UpdateSendsOnlyTheOptionsGivenInOneOrder) {
  // With no update option at all the command refuses, naming every option it accepts.
  const std::string none =
      "Error: No update options provided. Use --name, --status, --daily-budget, "
      "--lifetime-budget, --bid-amount, or --end-time.\n";
  // Update's wording, which differs from create's for the same conflict.
  const std::string both = "Error: Specify either --daily-budget or --lifetime-budget, not both.\n";
  struct Case {
    std::vector<std::string> extra;
    int status;
    std::string err;  // of a refusal; a success prints its success line
    Form form;
  };
  // Traced rules: unlike create, a daily budget of 0 is sent, and an empty --name is sent as an
  // empty name. Both budgets conflict even when both are 0. The form follows one order whatever
  // the command-line order: name, status, lifetime_budget, bid_amount, end_time.
  const std::vector<Case> cases = {
      {{"--daily-budget", "0"}, 0, "", {{"daily_budget", "0"}}},
      {{"--daily-budget", "0", "--lifetime-budget", "0"}, 2, both, {}},
      {{"--name", "X", "--daily-budget", "1", "--lifetime-budget", "2"}, 2, both, {}},
      {{"--name", ""}, 0, "", {{"name", ""}}},
      {{}, 2, none, {}},
      {{"--status", "PAUSED"}, 0, "", {{"status", "PAUSED"}}},
      {{"--lifetime-budget", "70000"}, 0, "", {{"lifetime_budget", "70000"}}},
      {{"--end-time", "2024-12-31T23:59:59+0000", "--bid-amount", "150", "--lifetime-budget", "7",
        "--status", "ARCHIVED", "--name", "Renamed"},
       0,
       "",
       {{"name", "Renamed"},
        {"status", "ARCHIVED"},
        {"lifetime_budget", "7"},
        {"bid_amount", "150"},
        {"end_time", "2024-12-31T23:59:59+0000"}}},
  };
  orvo.env.erase("AD_ACCOUNT_ID");  // the id alone addresses the ad set
  for (const auto& c : cases) {
    s.clear_requests();
    // The tranche id is the only positional argument; the options follow it.
    std::vector<std::string> args = {"--output", "json", "ads", "tranche", "update", tranche};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const std::string label = testing::PrintToString(c.extra);
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, c.status) << label << r.err;
    auto reqs = s.requests();
    // A refusal sends nothing and prints nothing to stdout.
    if (c.status != 0) {
      EXPECT_EQ(r.err, c.err) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_TRUE(reqs.empty()) << label;
      continue;
    }
    // The success line names the tranche by id.
    EXPECT_EQ(r.err, "Updated ad set " + tranche + ".\n") << label;
    // Two requests: the POST with only the given options, then a read-back GET with
    // TRANCHE_FIELDS.
    ASSERT_EQ(reqs.size(), 2u) << label;
    EXPECT_EQ(reqs[0].method, "POST") << label;
    EXPECT_EQ(reqs[0].path, tranche) << label;
    EXPECT_EQ(reqs[0].form, c.form) << label;
    EXPECT_EQ(reqs[1].method, "GET") << label;
    EXPECT_EQ(reqs[1].path, tranche) << label;
    EXPECT_EQ(reqs[1].query, (std::map<std::string, std::string>{{"fields", TRANCHE_FIELDS}}));
    // The JSON printed is the read-back, a list of one record.
    const Json out = Json::parse(r.out);
    ASSERT_EQ(out.size(), 1u) << label;
    EXPECT_EQ(out[0]["id"], tranche) << label;
  }
}

// A status in lower case is refused before any request; ACTIVE passes and the table uses
// TRANCHE_COLUMNS.
TEST_F(TrancheTest, UpdateStatusIsCaseSensitiveAndTheTableUsesTheModuleColumns) {
  Result r = orvo.run({"ads", "tranche", "update", tranche, "--status", "paused"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(s.requests().empty());

  r = orvo.run({"ads", "tranche", "update", tranche, "--status", "ACTIVE"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(words_of(lines[0]), TRANCHE_COLUMNS);
  // Only name, effective_status and id hold values in the read-back, and empty cells give no
  // words, so the row splits into three.
  EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{"T", "ACTIVE", tranche}));
}

// A read-back that fails after a successful update still exits 0.
TEST_F(TrancheTest, UpdateFailuresAndAFailedReadBack) {
  // The platform accepts the update but refuses the read-back: the success line stands.
  s.error_next("GET", tranche, {{"message", "Read refused"}, {"code", 10}});
  Result r = orvo.run({"ads", "tranche", "update", tranche, "--name", "New"});
  // Status 0, the success line, and empty stdout: the failed read-back adds nothing to stderr.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Updated ad set " + tranche + ".\n");
  EXPECT_EQ(r.out, "");
  // The simulator's node shows the update was applied.
  EXPECT_EQ(s.node(tranche)->at("name"), "New");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The POST carries only the option that was given.
  EXPECT_EQ(reqs[0].form, (Form{{"name", "New"}}));
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, tranche);
  EXPECT_EQ(reqs[1].query, (std::map<std::string, std::string>{{"fields", TRANCHE_FIELDS}}));

  // A refused update prints only the API error line, never the user message.
  s.clear_requests();
  // Now the POST itself is refused, with a user message that must not be printed.
  s.error_next("POST", tranche,
               {{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", "Not shown"}});
  r = orvo.run({"ads", "tranche", "update", tranche, "--daily-budget", "100"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Error: API error (100): Invalid parameter\n");
  EXPECT_EQ(r.out, "");
  // A refused update stops before the read-back, so only the POST is recorded.
  EXPECT_EQ(s.requests().size(), 1u) << "no read-back after a refused update";
}

// ---------------------------------------------------------------------------------------------
// delete

TEST_F(TrancheTest, DeleteReadsTheNameAsksAndDeletes) {
  // One delete run with its options and stdin.
  struct Case {
    std::vector<std::string> options;
    bool named;  // an ad set without a name is shown by its id
    // The stdin given to the confirmation prompt; empty means end of input at once.
    std::string input;
    int status;
    // Whether stderr must start with the confirmation question.
    bool asked;
    std::string err_tail;  // what stderr ends with
    bool deleted;
  };
  // Traced rules: --force or -f skips the question. "y" and "yes" confirm, while "n" or no input
  // at all abort with status 1 and "Aborted!". A tranche without a name is shown by its id in both
  // the question and the success line.
  const std::vector<Case> cases = {
      {{"--force"}, true, "", 0, false, "Deleted ad set 'T' ({I}).\n", true},
      {{"-f"}, true, "", 0, false, "Deleted ad set 'T' ({I}).\n", true},
      {{}, true, "y\n", 0, true, "Deleted ad set 'T' ({I}).\n", true},
      {{}, true, "n\n", 1, true, "Aborted!\n", false},
      {{}, true, "", 1, true, "Aborted!\n", false},
      {{}, false, "yes\n", 0, true, "Deleted ad set '{I}' ({I}).\n", true},
      {{"--force"}, false, "", 0, false, "Deleted ad set '{I}' ({I}).\n", true},
  };
  for (const auto& c : cases) {
    // A new tranche for each case, since a deleted one cannot serve the next; unnamed ones leave
    // out the name.
    const std::string id = s.add(
        "Tranche",
        c.named ? Json{{"name", "T"}, {"campaign_id", campaign}} : Json{{"campaign_id", campaign}},
        "act_1", "adsets");
    s.clear_requests();
    std::vector<std::string> args = {"--output", "json", "ads", "tranche", "delete", id};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string label = testing::PrintToString(c.options) + " " + c.input;
    // The input goes to orvo as stdin, which the prompt reads.
    Result r = orvo.run(args, c.input);
    EXPECT_EQ(r.status, c.status) << label << r.err;
    EXPECT_EQ(r.out, "") << label;
    // {I} in the expected tail becomes this case's id.
    const std::string tail = subst(c.err_tail, {{"{I}", id}});
    if (c.asked) {
      // The question names the tranche, or repeats its id when it has no name, and warns about its
      // ads.
      const std::string question = "Delete ad set '" + std::string(c.named ? "T" : id) + "' (" +
                                   id + ")? This will also delete its ads. [y/N]: ";
      EXPECT_EQ(r.err.substr(0, question.size()), question) << label;
      // Guards the substr below: without it, a stderr shorter than the tail would make
      // r.err.size() - tail.size() wrap around.
      ASSERT_GE(r.err.size(), tail.size()) << label;
      EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << label;
    } else {
      EXPECT_EQ(r.err, tail) << label;
    }
    auto reqs = s.requests();
    // The name is always read first with a GET, asked or forced; the DELETE follows only when
    // confirmed.
    ASSERT_EQ(reqs.size(), c.deleted ? 2u : 1u) << label;
    EXPECT_EQ(reqs[0].method, "GET") << label;
    EXPECT_EQ(reqs[0].path, id) << label;
    // The read fetches only name and id.
    EXPECT_EQ(reqs[0].query, (std::map<std::string, std::string>{{"fields", "name,id"}})) << label;
    if (c.deleted) {
      EXPECT_EQ(reqs[1].method, "DELETE") << label;
      EXPECT_EQ(reqs[1].path, id) << label;
    }
    // The node must be gone exactly when the case expects a delete.
    EXPECT_EQ(s.node(id).has_value(), !c.deleted) << label;
    if (!c.deleted) {
      // An aborted delete must print no success line.
      EXPECT_EQ(r.err.find("Deleted"), std::string::npos) << label;
    }
  }
}

TEST_F(TrancheTest, DeleteFailures) {
  // The name is read also under --force, and its failure stops everything.
  Result r = orvo.run({"ads", "tranche", "delete", "nope", "--force"});
  // Reading the name of an unknown id fails with status 4 and the simulator's own message, before
  // any DELETE.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "Error: API error (100): Unsupported get request. Object with ID 'nope' does not "
            "exist, cannot be loaded due to missing permissions, or does not support this "
            "operation.\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u) << "the name is read, nothing is deleted";
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "nope");
  EXPECT_EQ(reqs[0].query, (std::map<std::string, std::string>{{"fields", "name,id"}}));
  EXPECT_EQ(r.out, "");

  // Second part: the name read succeeds, the DELETE is refused.
  s.clear_requests();
  // The user message on this error is not expected in stderr.
  s.error_next("DELETE", tranche,
               {{"message", "Cannot delete"}, {"code", 200}, {"error_user_msg", "Not shown"}});
  r = orvo.run({"ads", "tranche", "delete", tranche, "-f"});
  EXPECT_EQ(r.status, 4);
  // Only code and message are printed.
  EXPECT_EQ(r.err, "Error: API error (200): Cannot delete\n");
  EXPECT_EQ(r.out, "");
  reqs = s.requests();
  // Both requests were sent, GET then DELETE.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].path, tranche);
  // A refused delete leaves the node in place.
  EXPECT_TRUE(s.node(tranche).has_value()) << "the ad set is still there";
}

// ---------------------------------------------------------------------------------------------
// help

// The stored help texts as a user reads them: every line of a no-rewrap paragraph, less the
// four-space indentation, appears as a line of the help with two leading spaces.
struct HelpCase {
  // The words after "ads tranche", before "--help" is appended.
  std::vector<std::string> command;
  // Must equal the first line of the help exactly.
  std::string usage;
  std::vector<std::string> verbatim;  // lines of the no-rewrap paragraphs, as stored
  std::string options;                // the Options section, blanks removed
};

// Joins the parts without blanks: the Options section is compared through without_blanks, so
// spacing never matters. row("--fields TEXT", "X") is "--fields TEXTX".
std::string row(const std::string& left, const std::string& help, const std::string& tail = "") {
  return left + help + tail;
}

TEST(TrancheHelp, ShowsTheStoredTextsAndEveryOption) {
  // The shared text of --fields, taken from the program so that the test follows it.
  const std::string fields = orvo::commands::FIELDS_HELP;
  // The choice list as the help prints it, with the choices joined by | inside brackets.
  const std::string goals =
      "[APP_INSTALLS|CONVERSATIONS|EVENT_RESPONSES|IMPRESSIONS|LANDING_PAGE_VIEWS|LEAD_GENERATION|"
      "LINK_CLICKS|OFFSITE_CONVERSIONS|PAGE_LIKES|POST_ENGAGEMENT|REACH|VIEWMARK|VALUE]";
  const std::string events =
      "[APP_INSTALLS|CLICKS|IMPRESSIONS|LINK_CLICKS|PAGE_LIKES|POST_ENGAGEMENT|VIEWMARK]";
  const std::string custom_events =
      "[ADD_PAYMENT_INFO|ADD_TO_CART|ADD_TO_WISHLIST|COMPLETE_REGISTRATION|CONTACT|CONTENT_VIEW|"
      "CUSTOMIZE_PRODUCT|DONATE|FIND_LOCATION|INITIATED_CHECKOUT|LEAD|OTHER|PURCHASE|SCHEDULE|"
      "SEARCH|START_TRIAL|SUBMIT_APPLICATION|SUBSCRIBE]";
  const std::string strategies =
      "[COST_CAP|LOWEST_COST_WITHOUT_CAP|LOWEST_COST_WITH_BID_CAP|LOWEST_COST_WITH_MIN_ROAS]";
  // The last option row of every Options section.
  const std::string help_row = "-h, --help Show this message and exit.";
  // Each case checks the usage line, the presence of every stored verbatim line, and the whole
  // Options section with blanks removed.
  const std::vector<HelpCase> cases = {
      {{"list"},
       "Usage: orvo ads tranche list [OPTIONS] [CAMPAIGN_ID]",
       {"    Examples:",
        "        orvo ads tranche list                  # all ad sets in the ad account",
        "        orvo ads tranche list CAMPAIGN_ID      # ad sets for a specific campaign",
        "        orvo ads tranche list --limit 25",
        "        orvo ads tranche list --fields name,targeting,promoted_object,bid_amount",
        "        orvo --output json ads tranche list"},
       row("-l, --limit INTEGER", "Maximum number of ad sets to return.", "[default: 10]") +
           row("--fields TEXT", fields) + help_row},
      {{"get"},
       "Usage: orvo ads tranche get [OPTIONS] TRANCHE_ID",
       {"    Examples:", "        orvo ads tranche get 123456",
        "        orvo ads tranche get 123456 --fields name,targeting,promoted_object,bid_strategy",
        "        orvo --output json ads tranche get 123456"},
       row("--fields TEXT", fields) + help_row},
      {{"update"},
       "Usage: orvo ads tranche update [OPTIONS] TRANCHE_ID",
       {"    Examples:", "        orvo ads tranche update 123456 --name \"New Name\"",
        "        orvo ads tranche update 123456 --status ACTIVE",
        "        orvo ads tranche update 123456 --daily-budget 10000"},
       row("--name TEXT", "New name for the ad set.") +
           row("--status [ACTIVE|PAUSED|ARCHIVED]", "New status for the ad set.") +
           row("--daily-budget INTEGER", "New daily budget in cents.") +
           row("--lifetime-budget INTEGER", "New lifetime budget in cents.") +
           row("--bid-amount INTEGER", "New bid amount in cents.") +
           row("--end-time TEXT", "New end time (ISO 8601).") + help_row},
      {{"delete"},
       "Usage: orvo ads tranche delete [OPTIONS] TRANCHE_ID",
       {"    Examples:", "        orvo ads tranche delete 123456",
        "        orvo ads tranche delete 123456 --force",
        "    This will delete the ad set and all its child ads.",
        "    You will be prompted to confirm unless --force is used."},
       row("-f, --force", "Skip confirmation prompt.") + help_row},
      {{"create"},
       "Usage: orvo ads tranche create [OPTIONS] CAMPAIGN_ID",
       {
           "    Budget placement depends on the parent campaign's budget mode:",
           "      - CBO campaign (campaign has a budget): OMIT all budget flags here.",
           "      - ABO campaign (no campaign budget): set --daily-budget OR",
           "        --lifetime-budget (lifetime requires --end-time).",
           "      - Ad set budget sharing campaign: set --daily-budget (lifetime not",
           "        supported).",
           "    Setting an ad set budget on a CBO campaign is the #1 cause of",
           "    \"more than one budget specified\" errors — don't do it.",
           "    If the parent campaign uses a LIFETIME budget (CBO), each ad set still",
           "    needs its own --end-time even though the budget lives on the campaign.",
           "    Examples:",
           "        # Ad set under a CBO campaign (NO budget here):",
           "        orvo ads tranche create CAMPAIGN_ID --name \"Purchasers US\" \\",
           "          --optimization-goal OFFSITE_CONVERSIONS --billing-event IMPRESSIONS \\",
           "          --pixel-id 987654 --custom-event-type PURCHASE \\",
           "          --targeting-countries US",
           "        # Ad set under an ABO campaign (budget lives here):",
           "        orvo ads tranche create CAMPAIGN_ID --name \"Clicks US\" \\",
           "          --optimization-goal LINK_CLICKS --billing-event IMPRESSIONS \\",
           "          --daily-budget 5000 --targeting-countries US",
           "        # Advanced targeting / promoted object via raw JSON (or @file.json):",
           "        orvo ads tranche create CAMPAIGN_ID --name \"Custom\" \\",
           "          --optimization-goal LINK_CLICKS --billing-event IMPRESSIONS \\",
           "          --targeting @targeting.json --promoted-object @promoted.json",
           "    Flag Interactions:",
           "    --targeting and --promoted-object take raw JSON for anything the shortcut",
           "    flags don't cover. --targeting replaces --targeting-countries (put",
           "    geo_locations inside); --optiva-audience still applies. If --optiva-audience "
           "missing,",
           "    the CLI fills targeting_automation.optiva_audience for you unless your JSON "
           "defines it.",
           "    --promoted-object replaces --pixel-id/--custom-event-type.",
           "    Budgets are in cents (5000 = $50.00). Defaults to PAUSED.",
           "    For conversions (OUTCOME_SALES) use --pixel-id with --custom-event-type",
           "    to set the promoted_object (--custom-event-type defaults to PURCHASE when",
           "    --pixel-id is given), then add --conversion-domain on the ad.",
           "    Pass --incremental-attribution for incremental optimization (do not also",
           "    pass --attribution-spec). --dsa-beneficiary/--dsa-payor are required for",
           "    EU delivery. See `orvo ads ad create --help` for the full create sequence.",
           "    Notes (Optiva+):",
           "      - Connect first-party signals: --pixel-id (dataset) + --custom-event-type",
           "        here, plus --conversion-domain on the ad.",
           "      - Optiva+ audience: pass --optiva-audience to let Orvo optimize the",
           "        audience; only narrow --targeting-countries when required.",
           "      - Optiva+ placements are the default — omit placement restrictions",
           "        (this CLI does not set any) and Orvo delivers across all placements.",
           "      - Consider --incremental-attribution for value/conversion optimization.",
           "      - Prefer campaign budget (CBO) for liquidity unless ad-set-level control",
           "        is required.",
       },
       row("--name TEXT", "Name for the ad set.", "[required]") +
           row("--optimization-goal " + goals, "Optimization goal for the ad set.", "[required]") +
           row("--billing-event " + events, "Billing event for the ad set.", "[required]") +
           row("--daily-budget INTEGER",
               "Ad set daily budget in cents (e.g., 5000 = $50.00). Set this for ABO or ad set "
               "budget sharing campaigns. OMIT if the campaign has its own budget (CBO). Mutually "
               "exclusive with --lifetime-budget.") +
           row("--lifetime-budget INTEGER",
               "Ad set lifetime budget in cents. Set for ABO campaigns only; OMIT for CBO and not "
               "supported for ad set budget sharing. Requires --end-time. Mutually exclusive with "
               "--daily-budget.") +
           row("--bid-amount INTEGER",
               "Bid amount in cents. Required by COST_CAP / bid-cap bid strategies.") +
           row("--bid-strategy " + strategies,
               "Ad set bid strategy (for ABO/flex ad sets; CBO sets it on the campaign). COST_CAP "
               "/ LOWEST_COST_WITH_BID_CAP require --bid-amount. If the ad set has a budget and "
               "you pass neither this nor --bid-amount, defaults to LOWEST_COST_WITHOUT_CAP (fully "
               "automated).") +
           row("--pacing-type [standard|no_pacing|day_parting]",
               "Budget delivery pacing. 'standard' (even delivery, recommended); 'no_pacing' for "
               "accelerated delivery; 'day_parting' requires an ad set schedule.") +
           row("--start-time TEXT", "Start time (ISO 8601, e.g., 2024-06-01T00:00:00-0700).") +
           row("--end-time TEXT", "End time (ISO 8601). Required when using --lifetime-budget.") +
           row("--status [ACTIVE|PAUSED]", "Initial status of the ad set.", "[default: PAUSED]") +
           row("--dynamic-creative / --no-dynamic-creative",
               "Enable Dynamic Creative (is_dynamic_creative) on the ad set. REQUIRED to run a "
               "DCO creative (one built with `orvo ads creative create "
               "--images/--titles/--bodies/...`): the API rejects such a creative on a normal ad "
               "set with 'Dynamic Creative ads can only be created under Dynamic Creative Ad "
               "Sets.' Leave unset for standard (single-creative) ad sets.") +
           row("--targeting-countries TEXT",
               "Comma-separated list of country codes to target (e.g., US,CA,GB).") +
           row("--optiva-audience / --no-optiva-audience",
               "Optiva+ audience (audience automation). Opt in lets Orvo find the best audience, "
               "treating age, gender, and detailed targeting as signals rather than hard limits "
               "(location targeting and exclusions are still respected). Leave unset to use the "
               "API default (Optiva+); set it explicitly when you constrain the audience, as the "
               "API then requires it.") +
           row("--pixel-id TEXT",
               "Dataset (pixel) ID for conversion tracking. Sets promoted_object.") +
           row("--custom-event-type " + custom_events,
               "Conversion event type (e.g., PURCHASE). Used with --pixel-id.") +
           row("--targeting TEXT",
               "Raw targeting spec as JSON, or @path/to/file.json. Escape hatch for full "
               "targeting (age_min/age_max, genders, geo_locations, flexible_spec interests, "
               "custom_audiences, placements, etc.) beyond --targeting-countries. Replaces "
               "--targeting-countries (put geo_locations inside the JSON). You do NOT need to add "
               "targeting_automation yourself — the CLI fills in "
               "targeting_automation.optiva_audience (0 = exact targeting, or 1 if you also pass "
               "--optiva-audience); include it in your JSON to override.") +
           row("--promoted-object TEXT",
               "Raw promoted_object as JSON, or @path/to/file.json. Escape hatch for non-pixel "
               "promoted objects (e.g. application_id/object_store_url for app installs, "
               "catalog_slice_id for catalog/DPA). Replaces --pixel-id/--custom-event-type.") +
           row("--destination-type TEXT",
               "Where conversions happen, e.g. WEBSITE, APP, PARLEY, CHIRPA, LUMORA_DIRECT, "
               "SHOP_AUTOMATIC, ON_AD, ON_POST, ON_PAGE. Required for some objectives (e.g. "
               "messaging / Click-to-Message).") +
           row("--attribution-spec TEXT",
               "Attribution window as raw JSON, e.g. "
               "'[{\"event_type\":\"CLICK_THROUGH\",\"window_days\":7},{\"event_type\":\"VIEW_"
               "THROUGH\",\"window_days\":1}]'. Valid windows depend on the optimization goal — "
               "the API rejects unsupported combos (e.g. LINK_CLICKS only allows "
               "'[{\"event_type\":\"CLICK_THROUGH\",\"window_days\":1}]'). Do not combine with "
               "--incremental-attribution.") +
           row("--dsa-beneficiary TEXT",
               "EU DSA: the person/org that benefits from the ads (required in EU).") +
           row("--dsa-payor TEXT",
               "EU DSA: the person/org that pays for the ads (required in EU).") +
           row("--incremental-attribution",
               "Optional. Whether the campaign should use incremental attribution optimization. "
               "Incremental attribution is an attribution model that optimizes ad delivery for "
               "incremental conversions. It uses machine learning models that predict whether a "
               "conversion is caused by an ad. Supported bid strategies are: "
               "LOWEST_COST_WITHOUT_CAP, COST_CAP, and LOWEST_COST_WITH_MIN_ROAS (autobid "
               "campaigns are always allowed). Supported optimization goals are: "
               "OFFSITE_CONVERSIONS, VALUE, and RETURN_ON_AD_SPEND. Supported promoted object "
               "types are: PIXEL, WEBSITE, CATALOG_SLICE, WEB_AND_APP, and WEB_AND_SHOP (plus "
               "WEBSITE_AND_IN_STORE and WEBSITE_APP_AND_IN_STORE for accounts gated into "
               "omni/web-app-instore). For value-optimized goals (VALUE, ROAS), the supported "
               "promoted object semantic value types are: VALUE, MARGIN, and LIFETIME_VALUE. When "
               "using incremental attribution you should not provide a value for "
               "`attribution_spec`.") +
           row("--fields TEXT", fields) + help_row},
  };
  // Orvo needs a simulator to point at; the help runs check only output, not requests.
  sim::Simulator s;
  Orvo orvo(s);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"ads", "tranche"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back("--help");
    Result r = orvo.run(args);
    // The subcommand name identifies the failing case.
    const std::string label = c.command[0];
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    const auto lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty()) << label;
    EXPECT_EQ(lines[0], c.usage) << label;
    for (const auto& stored : c.verbatim) {
      // Each stored line has four leading spaces; the help prints it with two, so "    Examples:"
      // must appear as "  Examples:".
      const std::string shown = "  " + stored.substr(4);
      EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end())
          << label << ": missing line\n"
          << shown << "\nin\n"
          << r.out;
    }
    // The Options section is everything after this heading to the end of stdout.
    const auto at = r.out.find("\nOptions:\n");
    ASSERT_NE(at, std::string::npos) << label;
    // The heading "\nOptions:\n" is 10 characters long, so adding 10 starts right after it.
    EXPECT_EQ(without_blanks(r.out.substr(at + 10)), without_blanks(c.options)) << label << "\n"
                                                                                << r.out;
  }
}

// The group's own help: usage, description lines and its command list.
TEST(TrancheHelp, GroupListsItsCommandsWithTheirSummaries) {
  sim::Simulator s;
  Orvo orvo(s);
  Result r = orvo.run({"ads", "tranche", "--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Usage: orvo ads tranche [OPTIONS] COMMAND [ARGS]...");
  // The description paragraph and its examples, each matched as a whole line with its indentation.
  for (const std::string line :
       {"  Manage ad sets.", "  Examples:", "      orvo ads tranche list",
        "      orvo ads tranche list CAMPAIGN_ID", "      orvo ads tranche get 123456"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
  }
  // Everything after the Commands heading is compared with blanks removed.
  const auto at = r.out.find("\nCommands:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The heading "\nCommands:\n" is 11 characters long. The commands follow in alphabetical order,
  // each with its one-line summary.
  EXPECT_EQ(without_blanks(r.out.substr(at + 11)),
            without_blanks("create Create an ad set for a campaign."
                           "delete Delete an ad set."
                           "get Get details for a specific ad set."
                           "list List ad sets for a campaign, or all ad sets in the ad account."
                           "update Update an ad set."));
}

}  // namespace
