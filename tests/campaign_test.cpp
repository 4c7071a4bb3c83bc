// The campaign group against the simulator: what the user sees and what the platform receives.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvo/commands/shared.hpp"
#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::concat;
using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::squeeze;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Form = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// The text orvo prints after "Error: " when AD_ACCOUNT_ID is unset or set to the empty string. The
// create-refusal and list-without-account tests both compare against it exactly, so the program's
// wording and this constant must change together. It spans two lines, which error_lines keeps as
// they are.
const std::string NO_ACCOUNT =
    "No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment variable.";
// The fields query that list, get and the update read-back send when no --fields is given. It asks
// for stop_time, which ALL_COLUMNS leaves out, and its order differs: id comes before
// effective_status here and after it in the table header.
const std::string ALL_FIELDS =
    "name,id,effective_status,objective,daily_budget,lifetime_budget,bid_strategy,start_time,"
    "stop_time";
// The header of the default table, compared word by word with the first output line of list, get
// and update. It has eight names, against the nine fields of ALL_FIELDS.
const std::vector<std::string> ALL_COLUMNS = {"name",         "effective_status", "id",
                                              "objective",    "daily_budget",     "lifetime_budget",
                                              "bid_strategy", "start_time"};

// A refusal reaches stderr as the message behind "Error: " with exactly one trailing newline, even
// when the message itself holds an inner newline, as NO_ACCOUNT does.
std::string error_lines(const std::string& message) {
  return "Error: " + message + "\n";
}

// Each test gets its own simulator holding one ledger, act_1, and an Orvo runner bound to it with
// AD_ACCOUNT_ID=act_1. The simulator records every request the program sends, and tests read that
// record through requests() and reset it with clear_requests().
class CampaignTest : public ::testing::Test {
 protected:
  CampaignTest() {
    // Account-scoped paths such as act_1/campaigns hang below this node.
    // AnUnknownIdIsAFailedRequestSentAsOneEncodedSegment checks that its name is still "Main"
    // after ids that try to climb to it.
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    // This sets the variable only in the environment the runner passes to orvo, not in the test
    // process. Tests that must run without an account erase it from orvo.env.
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }

  // Seeds two campaigns under act_1's campaigns edge, in the order c1 then c2 that the list
  // expectations assume. c1 carries a budget, a bid strategy and a spend_cap that is outside the
  // default fields. c2 has only four fields, so its table row yields fewer words.
  void seed_two() {
    s.add("Campaign",
          {{"id", "c1"},
           {"name", "Spring"},
           {"effective_status", "ACTIVE"},
           {"objective", "OUTCOME_SALES"},
           {"daily_budget", "5000"},
           {"bid_strategy", "COST_CAP"},
           {"spend_cap", "900000"}},
          "act_1", "campaigns");
    s.add("Campaign",
          {{"id", "c2"},
           {"name", "Autumn"},
           {"effective_status", "PAUSED"},
           {"objective", "OUTCOME_TRAFFIC"}},
          "act_1", "campaigns");
  }

  // Returns the id the simulator gave the one campaign a create stored. A count other than one is
  // recorded as a failure, but the ternary still returns "" on an empty result rather than
  // indexing all[0].
  std::string only_campaign_id() const {
    auto all = s.nodes_of("Campaign");
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? "" : all[0]["id"].get<std::string>();
  }

  // The simulator must be declared before orvo. Members are built in declaration order, and
  // orvo{s} binds to it.
  sim::Simulator s;
  Orvo orvo{s};
};

// ---------------------------------------------------------------------------------------------
// create

Form head(const std::string& categories = "[]", const std::string& status = "PAUSED") {
  // The four fields every create sends first and in this order. Categories are JSON array text,
  // where "[]" means none; the status defaults to PAUSED. Form is an ordered vector, so a change
  // of order alone fails the comparison.
  return {{"name", "Spring Sale"},
          {"objective", "OUTCOME_SALES"},
          {"status", status},
          {"special_ad_categories", categories}};
}

// Appends b after a, keeping both orders, because the expected forms are compared as sequences. a
// is taken by value, so the caller's Form is left unchanged.
Form operator+(Form a, const Form& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The smallest create that passes the option parser. Each case appends its extra arguments after
// these with concat.
const Args CREATE = {"ads",         "campaign",    "create",       "--name",
                     "Spring Sale", "--objective", "OUTCOME_SALES"};

// Pins the exact form of each budget mode. A budgetless create is plain ABO and sends
// sharing=false last. A non-zero budget is CBO: it defaults bid_strategy to
// LOWEST_COST_WITHOUT_CAP and sends no sharing key unless --no-tranche-budget-sharing is given.
// Flex sends sharing=true with a bid strategy.
TEST_F(CampaignTest, CreateSendsExactlyTheParametersOfEachBudgetMode) {
  // The sharing key stated as false is what marks a budgetless campaign as plain ABO. It comes
  // after every other field in these forms.
  const Form abo = {{"is_tranche_budget_sharing_enabled", "false"}};
  struct Case {
    Args extra;
    Form form;
  };
  // Traced examples: " housing, employment " is trimmed and upper-cased to
  // ["HOUSING","EMPLOYMENT"]. Blanks and any case of "none" drop out, and duplicates stay. A
  // budget of 0, an empty --start-time and a --spend-cap of 0 are left out of the form entirely.
  // In the last case the form follows a fixed field order whatever the argument order, and the
  // pacing value is lower-cased inside a JSON array.
  const std::vector<Case> cases = {
      // plain ABO: sharing stated as false, no bid strategy, PAUSED by default
      {{}, head() + abo},
      {{"--special-ad-categories", " housing, employment "},
       head(R"(["HOUSING","EMPLOYMENT"])") + abo},
      {{"--special-ad-categories", ""}, head() + abo},
      {{"--special-ad-categories", " , ,,"}, head() + abo},
      {{"--special-ad-categories", "none,None, NONE"}, head() + abo},
      {{"--special-ad-categories", "HOUSING,housing"}, head(R"(["HOUSING","HOUSING"])") + abo},
      {{"--daily-budget", "0"}, head() + abo},
      {{"--start-time", "", "--spend-cap", "0"}, head() + abo},
      // a '+' in a time must survive the form encoding
      {{"--start-time", "2024-06-01T00:00:00+0200", "--stop-time", ""},
       head() + Form{{"start_time", "2024-06-01T00:00:00+0200"}} + abo},
      {{"--no-tranche-budget-sharing"}, head() + abo},
      {{"--buying-type", "RESERVED"}, head() + Form{{"buying_type", "RESERVED"}} + abo},
      // CBO: bid strategy defaulted, no sharing key unless --no-... is given
      {{"--daily-budget", "5000"},
       head() + Form{{"daily_budget", "5000"}, {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"}}},
      {{"--daily-budget", "0", "--lifetime-budget", "100000"},
       head() + Form{{"lifetime_budget", "100000"}, {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"}}},
      // non-zero, not positive: the platform judges the amount
      {{"--daily-budget", "-100"},
       head() + Form{{"daily_budget", "-100"}, {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"}}},
      {{"--no-tranche-budget-sharing", "--daily-budget", "5000"},
       head() + Form{{"daily_budget", "5000"},
                     {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"},
                     {"is_tranche_budget_sharing_enabled", "false"}}},
      {{"--daily-budget", "5000", "--pacing-type", "No_Pacing", "--bid-strategy",
        "LOWEST_COST_WITH_BID_CAP"},
       head() + Form{{"daily_budget", "5000"},
                     {"bid_strategy", "LOWEST_COST_WITH_BID_CAP"},
                     {"pacing_type", R"(["no_pacing"])"}}},
      {{"--daily-budget", "5000", "--pacing-type", "STANDARD"},
       head() + Form{{"daily_budget", "5000"},
                     {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"},
                     {"pacing_type", R"(["standard"])"}}},
      // flex: sharing true, bid strategy defaulted or kept
      {{"--tranche-budget-sharing"},
       head() + Form{{"bid_strategy", "LOWEST_COST_WITHOUT_CAP"},
                     {"is_tranche_budget_sharing_enabled", "true"}}},
      {{"--tranche-budget-sharing", "--bid-strategy", "COST_CAP"},
       head() + Form{{"bid_strategy", "COST_CAP"}, {"is_tranche_budget_sharing_enabled", "true"}}},
      // every option at once, in the order the platform receives them
      {{"--pacing-type",
        "standard",
        "--smart-promotion-type",
        "GUIDED_CREATION",
        "--no-tranche-budget-sharing",
        "--is-skadnetwork-attribution",
        "--special-ad-categories",
        "credit",
        "--stop-time",
        "2024-07-01T00:00:00-0700",
        "--start-time",
        "2024-06-01T00:00:00-0700",
        "--spend-cap",
        "900000",
        "--buying-type",
        "AUCTION",
        "--bid-strategy",
        "COST_CAP",
        "--status",
        "ACTIVE",
        "--lifetime-budget",
        "100000"},
       head(R"(["CREDIT"])", "ACTIVE") + Form{{"lifetime_budget", "100000"},
                                              {"bid_strategy", "COST_CAP"},
                                              {"buying_type", "AUCTION"},
                                              {"spend_cap", "900000"},
                                              {"start_time", "2024-06-01T00:00:00-0700"},
                                              {"stop_time", "2024-07-01T00:00:00-0700"},
                                              {"is_skadnetwork_attribution", "true"},
                                              {"is_tranche_budget_sharing_enabled", "false"},
                                              {"smart_promotion_type", "GUIDED_CREATION"},
                                              {"pacing_type", R"(["standard"])"}}},
  };
  // Each case uses a fresh simulator and runner, so the only request is this create and the only
  // stored campaign is its own. The fixture's simulator is not used here.
  for (const auto& c : cases) {
    sim::Simulator fresh;
    fresh.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    Orvo o(fresh);
    o.env["AD_ACCOUNT_ID"] = "act_1";
    const Args args = concat(CREATE, c.extra);
    // The squeezed print of the extra flags names the failing case in the test output.
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.extra)));
    Result r = o.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = fresh.requests();
    // Exactly one request: without --fields the create does no read-back.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "act_1/campaigns");
    EXPECT_EQ(reqs[0].form, c.form);
    auto stored = fresh.nodes_of("Campaign");
    ASSERT_EQ(stored.size(), 1u);
    // The id is whatever the simulator assigned, so it is read from the stored node rather than
    // predicted.
    const std::string id = stored[0]["id"].get<std::string>();
    // The success line goes to stderr, leaving stdout to the printed record.
    EXPECT_EQ(r.err, "Created campaign 'Spring Sale' (ID: " + id + ")\n");
    // Without --fields the create answer ({"id": ...}) is what gets shown.
    EXPECT_EQ(words_of(lines_of(r.out).at(0)), std::vector<std::string>{"id"});
    // The create answer shown on stdout carries the same id the success line names.
    EXPECT_NE(r.out.find(id), std::string::npos);
  }
}

// Refusals of create are checked before anything is sent: status 2, an empty stdout and one exact
// message. The cases fix the order of the checks. The account comes first, then both budgets,
// sharing with a budget, RESERVED with sharing, a bid strategy on ABO, pacing without a budget,
// no_pacing without a bid cap, and the category names last.
TEST_F(CampaignTest, CreateRefusesConflictingSetupsInOrderAndSendsNothing) {
  const std::string invalid_gambling =
      "Invalid special ad category 'GAMBLING'.\nValid: CREDIT, EMPLOYMENT, "
      "FINANCIAL_PRODUCTS_SERVICES, HOUSING, ISSUES_ELECTIONS_POLITICS, "
      "ONLINE_GAMBLING_AND_GAMING, NONE";
  const std::string both =
      "Specify either --daily-budget or --lifetime-budget for the campaign, not both.";
  const std::string sharing_with_budget =
      "Conflicting budget setup: --tranche-budget-sharing keeps the budget on the ad sets, so the "
      "campaign must NOT have a budget.\nEither drop --daily-budget/--lifetime-budget here and set "
      "a --daily-budget on each ad set, or keep the campaign budget (CBO) and omit "
      "--tranche-budget-sharing.";
  const std::string reserved =
      "--tranche-budget-sharing is not supported with --buying-type RESERVED.";
  const std::string abo_bid =
      "--bid-strategy is a campaign-level setting for CBO or ad set budget sharing (flex) "
      "campaigns.\nFor a plain ABO campaign, omit it here and pass --bid-strategy on `orvo ads "
      "tranche create` instead.";
  const std::string pacing_needs_budget =
      "--pacing-type is a campaign-level setting that requires a campaign budget (CBO). For an "
      "ABO or flex campaign, set --pacing-type on `orvo ads tranche create` instead.";
  const std::string no_pacing =
      "--pacing-type no_pacing (accelerated delivery) is only allowed with --bid-strategy "
      "LOWEST_COST_WITH_BID_CAP. Use 'standard' pacing, or set --bid-strategy "
      "LOWEST_COST_WITH_BID_CAP (with a --bid-amount on the ad set).";
  struct Case {
    // nullopt erases the variable; "" sets it empty. Both must give NO_ACCOUNT.
    std::optional<std::string> account;  // nullopt: AD_ACCOUNT_ID not set
    Args extra;
    std::string message;
  };
  // Each later case pairs two faults to prove the earlier check speaks. For example, both budgets
  // plus the category "bogus" yields `both`, and no_pacing plus the category "x" yields no_pacing,
  // because category names are judged only after every budget, bid and pacing check.
  const std::vector<Case> cases = {
      {std::nullopt, {"--daily-budget", "5000", "--lifetime-budget", "100"}, NO_ACCOUNT},
      {"", {}, NO_ACCOUNT},
      {"act_1",
       {"--daily-budget", "5000", "--lifetime-budget", "100000", "--tranche-budget-sharing"},
       both},
      {"act_1",
       {"--daily-budget", "5000", "--lifetime-budget", "5000", "--special-ad-categories", "bogus"},
       both},
      {"act_1", {"--tranche-budget-sharing", "--daily-budget", "5000"}, sharing_with_budget},
      {"act_1", {"--tranche-budget-sharing", "--lifetime-budget", "100000"}, sharing_with_budget},
      {"act_1", {"--tranche-budget-sharing", "--buying-type", "RESERVED"}, reserved},
      {"act_1", {"--bid-strategy", "COST_CAP"}, abo_bid},
      {"act_1", {"--bid-strategy", "COST_CAP", "--no-tranche-budget-sharing"}, abo_bid},
      {"act_1", {"--bid-strategy", "COST_CAP", "--daily-budget", "0"}, abo_bid},
      {"act_1", {"--pacing-type", "standard"}, pacing_needs_budget},
      {"act_1", {"--pacing-type", "standard", "--tranche-budget-sharing"}, pacing_needs_budget},
      {"act_1",
       {"--pacing-type", "standard", "--special-ad-categories", "gambling"},
       pacing_needs_budget},
      {"act_1", {"--daily-budget", "5000", "--pacing-type", "No_Pacing"}, no_pacing},
      {"act_1",
       {"--lifetime-budget", "100", "--pacing-type", "no_pacing", "--bid-strategy", "COST_CAP"},
       no_pacing},
      {"act_1", {"--special-ad-categories", "housing,gambling"}, invalid_gambling},
      {"act_1", {"--special-ad-categories", " gambling ,housing"}, invalid_gambling},
      // only the first failing check speaks
      {"act_1",
       {"--tranche-budget-sharing", "--daily-budget", "5000", "--buying-type", "RESERVED"},
       sharing_with_budget},
      {"act_1",
       {"--tranche-budget-sharing", "--buying-type", "RESERVED", "--pacing-type", "standard"},
       reserved},
      {"act_1", {"--bid-strategy", "COST_CAP", "--pacing-type", "no_pacing"}, abo_bid},
      {"act_1",
       {"--tranche-budget-sharing", "--bid-strategy", "COST_CAP", "--pacing-type", "no_pacing"},
       pacing_needs_budget},
      {"act_1",
       {"--daily-budget", "5000", "--pacing-type", "no_pacing", "--special-ad-categories", "x"},
       no_pacing},
  };
  // All cases share the fixture's simulator without clearing it. Because none may send anything,
  // each requests().empty() check also covers every earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.extra)));
    if (c.account) {
      orvo.env["AD_ACCOUNT_ID"] = *c.account;
    } else {
      orvo.env.erase("AD_ACCOUNT_ID");
    }
    Result r = orvo.run(concat(CREATE, c.extra));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error_lines(c.message));
    // Beyond the output, the refusal must leave the simulator's request log empty.
    EXPECT_TRUE(s.requests().empty());
  }
  // No refused create stored a campaign.
  EXPECT_TRUE(s.nodes_of("Campaign").empty());
}

// These fail in the option parser: a missing --name or --objective, a choice written in the wrong
// case or not in the list, and a non-integer amount. Only the "Error: " prefix is checked, since
// the parser words these messages itself.
TEST_F(CampaignTest, CreateUsageErrorsStopBeforeTheCommand) {
  const std::vector<Args> cases = {
      {"ads", "campaign", "create", "--objective", "OUTCOME_SALES"},
      {"ads", "campaign", "create", "--name", "X"},
      {"ads", "campaign", "create", "--name", "X", "--objective", "outcome_sales"},
      {"ads", "campaign", "create", "--name", "X", "--objective", "SALES"},
      concat(CREATE, {"--daily-budget", "50.5"}),
      concat(CREATE, {"--spend-cap", "lots"}),
      concat(CREATE, {"--status", "ARCHIVED"}),
      concat(CREATE, {"--status", "active"}),
      concat(CREATE, {"--bid-strategy", "cost_cap"}),
      concat(CREATE, {"--pacing-type", "fast"}),
      // only --pacing-type takes any letter case
      concat(CREATE, {"--buying-type", "auction"}),
      concat(CREATE, {"--smart-promotion-type", "guided_creation"}),
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(args)));
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 matches only at the start, so this is a starts-with test.
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_TRUE(s.requests().empty());
  }
}

// A failed create adds the platform's error_user_msg as a second line when it is present and
// non-empty. error_user_title is never shown, and the type field does not appear either.
TEST_F(CampaignTest, CreateFailureAddsThePlatformsUserMessageWhenThereIsOne) {
  struct Case {
    Json error;
    std::string expected_err;
  };
  const std::vector<Case> cases = {
      {{{"message", "Invalid parameter"},
        {"type", "OAuthException"},
        {"code", 100},
        {"error_user_title", "Budget too low"},
        {"error_user_msg", "The daily budget must be at least 100."}},
       "Error: API error (100): Invalid parameter\nThe daily budget must be at least 100.\n"},
      {{{"message", "Invalid parameter"}, {"type", "OAuthException"}, {"code", 100}},
       "Error: API error (100): Invalid parameter\n"},
      {{{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", ""}},
       "Error: API error (100): Invalid parameter\n"},
  };
  for (const auto& c : cases) {
    // The log is cleared because each case asserts that exactly one request was sent.
    s.clear_requests();
    // error_next makes the next POST to act_1/campaigns fail with this body. The run below
    // consumes it.
    s.error_next("POST", "act_1/campaigns", c.error);
    // --fields is given so that a read-back would be due, and the single request shows none is
    // made after the failure.
    Result r = orvo.run(concat(CREATE, {"--daily-budget", "5000", "--fields", "name"}));
    // Status 4 marks a platform error, against 2 for a refusal before sending.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.expected_err);
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);  // no read-back after a failed create
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "act_1/campaigns");
    // A daily budget makes this CBO: the bid strategy is defaulted and no sharing key is sent.
    EXPECT_EQ(reqs[0].form, (head() + Form{{"daily_budget", "5000"},
                                           {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"}}));
  }
  // The simulator stored nothing for the failed POSTs.
  EXPECT_TRUE(s.nodes_of("Campaign").empty());
}

// With --fields, create sends a second request, a GET of the new id with the fields exactly as
// typed, and shows a table in that column order. The row "OUTCOME_SALES Spring Sale" splits into
// three words because words_of splits on blanks.
TEST_F(CampaignTest, CreateWithFieldsReadsTheNewCampaignBackAndShowsThoseColumns) {
  Result r = orvo.run(concat(CREATE, {"--daily-budget", "5000", "--fields", "objective,name"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = only_campaign_id();
  EXPECT_EQ(r.err, "Created campaign 'Spring Sale' (ID: " + id + ")\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, id);
  EXPECT_EQ(reqs[1].query.at("fields"), "objective,name");
  auto lines = lines_of(r.out);
  // Three lines: the header, the line after it (not checked here), and the one row.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"objective", "name"}));
  EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{"OUTCOME_SALES", "Spring", "Sale"}));
}

// When the read-back fails, the success line still comes first on stderr. It is followed by the
// read-back's code and message without error_user_msg, with status 4 and an empty stdout, while
// the campaign stays created.
TEST_F(CampaignTest, CreateWhoseReadBackFailsReportsItAfterTheSuccessLine) {
  // The simulator numbers the nodes it creates one after another.
  const std::string probe = s.add("Campaign", {{"name", "Probe"}}, "act_1", "campaigns");
  const std::string id = std::to_string(std::stoull(probe) + 1);
  // The queued failure goes with an HTTP 500 answer for the GET of the id the create will receive.
  s.error_next("GET", id,
               {{"message", "Temporarily unavailable"},
                {"code", 2},
                {"error_user_msg", "Not shown for the read-back."}},
               500);
  Result r = orvo.run(concat(CREATE, {"--fields", "name,id", "--output", "json"}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Created campaign 'Spring Sale' (ID: " + id +
                       ")\nError: API error (2): Temporarily unavailable\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "act_1/campaigns");
  // There is no budget, so the POST is plain ABO: head() and then sharing=false.
  EXPECT_EQ(reqs[0].form, (head() + Form{{"is_tranche_budget_sharing_enabled", "false"}}));
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, id);
  EXPECT_EQ(reqs[1].query.at("fields"), "name,id");
  // The campaign stays stored under the name the create gave it.
  EXPECT_EQ(s.node(id).value()["name"], "Spring Sale");  // the campaign stays created
}

// With --output json, stdout must parse as one JSON array holding exactly one record. Without
// --fields that record has only id. With --fields it has exactly the asked keys, and the success
// line stays on stderr.
TEST_F(CampaignTest, CreateAsJsonKeepsStdoutParseable) {
  struct Case {
    Args extra;
    std::vector<std::string> keys;  // of the one record printed
  };
  const std::vector<Case> cases = {
      {{}, {"id"}},
      {{"--fields", "name,id,daily_budget"}, {"name", "id", "daily_budget"}},
  };
  for (const auto& c : cases) {
    sim::Simulator fresh;
    fresh.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    Orvo o(fresh);
    o.env["AD_ACCOUNT_ID"] = "act_1";
    // --output is a global option, so it goes before "ads".
    Result r = o.run(
        concat({"--output", "json"}, concat(concat(CREATE, {"--daily-budget", "5000"}), c.extra)));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string id = fresh.nodes_of("Campaign").at(0)["id"].get<std::string>();
    EXPECT_EQ(r.err, "Created campaign 'Spring Sale' (ID: " + id + ")\n");
    const Json printed = Json::parse(r.out);
    ASSERT_TRUE(printed.is_array());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0]["id"], id);
    for (const auto& k : c.keys) EXPECT_TRUE(printed[0].contains(k)) << k;
    // The equal size rules out any key that was not asked for.
    EXPECT_EQ(printed[0].size(), c.keys.size()) << printed.dump();
    if (printed[0].contains("name")) {
      EXPECT_EQ(printed[0]["name"], "Spring Sale");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// list and get

TEST_F(CampaignTest, ListRequestsTheFieldsAndLimitAndPrintsEveryCampaignInOrder) {
  // The list must send one GET with exactly the fields and limit queries and print what the
  // platform returns. The limit is passed through as typed, 0 and -1 included, and nothing is
  // trimmed locally.
  seed_two();
  struct Case {
    Args args;
    std::string fields;
    std::string limit;
  };
  // The limit defaults to 10; -l is the short form and may follow the subcommand. With a limit of
  // 0 the simulator still returns both campaigns, and both are printed.
  const std::vector<Case> cases = {
      {{"--output", "json", "ads", "campaign", "list"}, ALL_FIELDS, "10"},
      {{"ads", "campaign", "list", "-l", "25", "--output", "json"}, ALL_FIELDS, "25"},
      {{"--output", "json", "ads", "campaign", "list", "--limit", "3"}, ALL_FIELDS, "3"},
      // no local bound: whatever the platform answers is printed, even past the limit
      {{"--output", "json", "ads", "campaign", "list", "--limit", "0"}, ALL_FIELDS, "0"},
      {{"--output", "json", "ads", "campaign", "list", "-l", "-1"}, ALL_FIELDS, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.args)));
    s.clear_requests();
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "act_1/campaigns");
    // The whole query map is compared, so any extra parameter fails the test.
    EXPECT_EQ(reqs[0].query,
              (std::map<std::string, std::string>{{"fields", c.fields}, {"limit", c.limit}}));
    const Json printed = Json::parse(r.out);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0]["id"], "c1");
    EXPECT_EQ(printed[0]["name"], "Spring");
    EXPECT_EQ(printed[0]["daily_budget"], "5000");
    EXPECT_EQ(printed[1]["id"], "c2");
    // c1 stores a spend_cap, but ALL_FIELDS does not ask for it, so it is not returned.
    EXPECT_FALSE(printed[0].contains("spend_cap"));  // not asked for
  }
}

// A table has the default columns, or the asked fields in the asked order. A field the campaign
// lacks gives an empty cell, so get c2 with spend_cap yields two words although the header has
// three.
TEST_F(CampaignTest, ListAndGetShowTheDefaultColumnsOrExactlyTheFieldsAsked) {
  seed_two();
  struct Case {
    Args args;
    std::string path;
    std::string fields;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
  };
  const std::vector<Case> cases = {
      {{"ads", "campaign", "list"},
       "act_1/campaigns",
       ALL_FIELDS,
       ALL_COLUMNS,
       {{"Spring", "ACTIVE", "c1", "OUTCOME_SALES", "5000", "COST_CAP"},
        {"Autumn", "PAUSED", "c2", "OUTCOME_TRAFFIC"}}},
      {{"ads", "campaign", "list", "--fields", "name,objective"},
       "act_1/campaigns",
       "name,objective",
       {"name", "objective"},
       {{"Spring", "OUTCOME_SALES"}, {"Autumn", "OUTCOME_TRAFFIC"}}},
      {{"ads", "campaign", "get", "c1"},
       "c1",
       ALL_FIELDS,
       ALL_COLUMNS,
       {{"Spring", "ACTIVE", "c1", "OUTCOME_SALES", "5000", "COST_CAP"}}},
      {{"ads", "campaign", "get", "c2", "--fields", "objective,name,spend_cap"},
       "c2",
       "objective,name,spend_cap",
       {"objective", "name", "spend_cap"},
       {{"OUTCOME_TRAFFIC", "Autumn"}}},
      {{"ads", "campaign", "get", "c1", "--fields", "name,spend_cap"},
       "c1",
       "name,spend_cap",
       {"name", "spend_cap"},
       {{"Spring", "900000"}}},
      {{"ads", "campaign", "get", "c1", "--fields", "name,objective"},
       "c1",
       "name,objective",
       {"name", "objective"},
       {{"Spring", "OUTCOME_SALES"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.args)));
    s.clear_requests();
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, c.path);
    std::map<std::string, std::string> query = {{"fields", c.fields}};
    // args[2] is the subcommand, because every case starts with "ads campaign". Only list adds a
    // limit.
    if (c.args[2] == "list") query["limit"] = "10";  // a read by id takes no limit
    EXPECT_EQ(reqs[0].query, query);
    auto lines = lines_of(r.out);
    // The header, one more line, then one line per row.
    ASSERT_EQ(lines.size(), 2 + c.rows.size()) << r.out;
    EXPECT_EQ(words_of(lines[0]), c.header);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(words_of(lines[2 + i]), c.rows[i]);
  }
}

// get addresses the campaign by id alone, so it works with no account set.
TEST_F(CampaignTest, GetNeedsNoAdAccount) {
  seed_two();
  orvo.env.erase("AD_ACCOUNT_ID");
  Result r = orvo.run({"--output", "json", "ads", "campaign", "get", "c1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json printed = Json::parse(r.out);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["name"], "Spring");
  EXPECT_EQ(printed[0]["objective"], "OUTCOME_SALES");
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0].path, "c1");
}

// A second ledger with no campaigns: JSON prints an empty array and the table prints "No
// results.". Both still send the one GET with the defaults.
TEST_F(CampaignTest, ListOfAnAccountWithoutCampaignsIsEmpty) {
  s.add("Ledger", {{"id", "act_2"}, {"name", "Empty"}});
  orvo.env["AD_ACCOUNT_ID"] = "act_2";
  struct Case {
    Args args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--output", "json", "ads", "campaign", "list"}, "[]\n"},
      {{"ads", "campaign", "list"}, "No results.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.args)));
    s.clear_requests();
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "act_2/campaigns");
    EXPECT_EQ(reqs[0].query,
              (std::map<std::string, std::string>{{"fields", ALL_FIELDS}, {"limit", "10"}}));
  }
}

// With the account unset or empty, list is refused with status 2 and sends nothing.
TEST_F(CampaignTest, ListWithoutAnAccountSendsNothing) {
  const std::vector<std::optional<std::string>> accounts = {std::nullopt, ""};
  for (const auto& account : accounts) {
    if (account) {
      orvo.env["AD_ACCOUNT_ID"] = *account;
    } else {
      orvo.env.erase("AD_ACCOUNT_ID");
    }
    Result r = orvo.run({"ads", "campaign", "list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error_lines(NO_ACCOUNT));
    EXPECT_TRUE(s.requests().empty());
  }
}

// Failed reads report only the code and message. Unlike create, error_user_msg is dropped,
// whatever the output format.
TEST_F(CampaignTest, FailedReadsReportCodeAndMessageOnly) {
  seed_two();
  const Json error = {{"message", "Unsupported get request."},
                      {"type", "GraphMethodException"},
                      {"code", 100},
                      {"error_user_msg", "Check the id."}};
  struct Case {
    std::string method;
    std::string path;
    Args args;
  };
  const std::vector<Case> cases = {
      {"GET", "act_1/campaigns", {"ads", "campaign", "list"}},
      {"GET", "c1", {"ads", "campaign", "get", "c1"}},
      {"GET", "c1", {"--output", "json", "ads", "campaign", "get", "c1", "--fields", "name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.args)));
    // Each run consumes this queued failure, so every case fails its own read once.
    s.error_next(c.method, c.path, error);
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: API error (100): Unsupported get request.\n");
  }
}

// An id is sent as typed, percent-encoded into one path segment, so "1/../act_1" travels as one
// segment rather than climbing to act_1. get sends GET, update sends its POST directly, and delete
// first sends a GET of name and id. In each case the simulator's not-found error naming the id is
// reported and ends the command.
TEST_F(CampaignTest, AnUnknownIdIsAFailedRequestSentAsOneEncodedSegment) {
  seed_two();
  orvo.env.erase("AD_ACCOUNT_ID");  // none of these needs the account
  struct Case {
    std::string id;
    std::string raw_path;
  };
  // The id goes out as typed, unvalidated, and cannot climb to another object.
  const std::vector<Case> ids = {{"999", "999"}, {"1/../act_1", "1%2F%2E%2E%2Fact_1"}};
  struct Command {
    Args args;  // the id follows
    Args after;
    std::string method;
    std::map<std::string, std::string> query;
    Form form;
  };
  const std::vector<Command> commands = {
      {{"ads", "campaign", "get"}, {}, "GET", {{"fields", ALL_FIELDS}}, {}},
      {{"ads", "campaign", "update"}, {"--name", "X"}, "POST", {}, {{"name", "X"}}},
      {{"ads", "campaign", "delete"}, {"--force"}, "GET", {{"fields", "name,id"}}, {}},
  };
  // 2 ids × 3 commands give six runs against the same seeded simulator.
  for (const auto& id : ids) {
    for (const auto& c : commands) {
      SCOPED_TRACE(c.args[2] + " " + id.id);
      s.clear_requests();
      Result r = orvo.run(concat(concat(c.args, {id.id}), c.after));
      EXPECT_EQ(r.status, 4);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error: API error (100): Unsupported get request. Object with ID '" + id.id +
                           "' does not exist, cannot be loaded due to missing permissions, or "
                           "does not support this operation.\n");
      auto reqs = s.requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, c.method);
      EXPECT_EQ(reqs[0].path, id.id);
      // path is the id the simulator decoded; raw_path is what was on the wire, with '/' and '.'
      // escaped.
      EXPECT_EQ(reqs[0].raw_path, id.raw_path);
      EXPECT_EQ(reqs[0].query, c.query);
      EXPECT_EQ(reqs[0].form, c.form);
    }
  }
  // Neither the account nor the two campaigns changed after the path-climbing ids.
  EXPECT_EQ(s.node("act_1").value()["name"], "Main");
  EXPECT_EQ(s.nodes_of("Campaign").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// update

TEST_F(CampaignTest, UpdateSendsOnlyWhatWasGivenThenShowsTheStoredCampaign) {
  // An update POSTs only the given options, in the fixed order name, status, daily_budget,
  // bid_strategy whatever the order typed. It then reads the campaign back with ALL_FIELDS and
  // shows it as a three-line table.
  seed_two();
  orvo.env.erase("AD_ACCOUNT_ID");  // update addresses the campaign by id alone
  struct Case {
    Args extra;
    Form form;
  };
  // Unlike create, an update sends an empty name and a budget of 0 or below as given. Special
  // characters in the name must survive the form encoding.
  const std::vector<Case> cases = {
      {{"--name", "New Name"}, {{"name", "New Name"}}},
      {{"--name", ""}, {{"name", ""}}},
      {{"--name", "A&B=C+D 100% — \"x\""}, {{"name", "A&B=C+D 100% — \"x\""}}},
      {{"--status", "ARCHIVED"}, {{"status", "ARCHIVED"}}},
      {{"--daily-budget", "0"}, {{"daily_budget", "0"}}},
      {{"--lifetime-budget", "-5"}, {{"lifetime_budget", "-5"}}},
      {{"--bid-strategy", "COST_CAP"}, {{"bid_strategy", "COST_CAP"}}},
      {{"--bid-strategy", "LOWEST_COST_WITH_MIN_ROAS", "--daily-budget", "7000", "--status",
        "ACTIVE", "--name", "Summer"},
       {{"name", "Summer"},
        {"status", "ACTIVE"},
        {"daily_budget", "7000"},
        {"bid_strategy", "LOWEST_COST_WITH_MIN_ROAS"}}},
  };
  // Updates accumulate on c1 across cases; only the header of each shown table is checked, so that
  // is harmless.
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.extra)));
    s.clear_requests();
    Result r = orvo.run(concat({"ads", "campaign", "update", "c1"}, c.extra));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Updated campaign c1.\n");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "c1");
    EXPECT_EQ(reqs[0].form, c.form);
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].path, "c1");
    EXPECT_EQ(reqs[1].query.at("fields"), ALL_FIELDS);
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(words_of(lines[0]), ALL_COLUMNS);
  }
  // The JSON read-back shows the stored record as a whole: the new name beside the unchanged
  // objective.
  Result json = orvo.run({"--output", "json", "ads", "campaign", "update", "c2", "--name", "Fall"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "Updated campaign c2.\n");
  const Json printed = Json::parse(json.out);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["id"], "c2");
  EXPECT_EQ(printed[0]["name"], "Fall");
  EXPECT_EQ(printed[0]["objective"], "OUTCOME_TRAFFIC");
}

// With no option given, update is refused with a message listing the options. Two budgets are
// refused even when both are 0, since update checks which options are present, not their values. A
// bad choice, a non-integer or the unknown --fields is a parser error.
TEST_F(CampaignTest, UpdateRefusalsSendNothing) {
  seed_two();
  const std::string none =
      "No update options provided. Use --name, --status, --daily-budget, --lifetime-budget, or "
      "--bid-strategy.";
  const std::string both = "Specify either --daily-budget or --lifetime-budget, not both.";
  struct Case {
    Args extra;
    // nullopt marks a parser error, whose wording is not pinned beyond its "Error: " prefix.
    std::optional<std::string> message;  // nullopt: a usage error of the option parser
  };
  const std::vector<Case> cases = {
      {{}, none},
      {{"--daily-budget", "0", "--lifetime-budget", "0"}, both},
      {{"--daily-budget", "5000", "--lifetime-budget", "100000", "--name", "X"}, both},
      {{"--status", "DELETED"}, std::nullopt},
      {{"--status", "active"}, std::nullopt},
      {{"--daily-budget", "ten"}, std::nullopt},
      {{"--bid-strategy", "cost_cap"}, std::nullopt},
      {{"--fields", "name"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.extra)));
    Result r = orvo.run(concat({"ads", "campaign", "update", "c1"}, c.extra));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    if (c.message) {
      EXPECT_EQ(r.err, error_lines(*c.message));
    } else {
      EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    }
    // The log is never cleared here, so each check covers all earlier cases as well.
    EXPECT_TRUE(s.requests().empty());
  }
  // Without the CAMPAIGN_ID argument the parser refuses with status 2.
  Result missing_id = orvo.run({"ads", "campaign", "update"});
  EXPECT_EQ(missing_id.status, 2);
  EXPECT_TRUE(s.requests().empty());
}

// A failed update prints the code and message only, even when the platform sends a user message.
// It does no read-back and leaves the stored budget at 5000.
TEST_F(CampaignTest, UpdateFailureIsOneLineEvenWithAUserMessage) {
  seed_two();
  s.error_next("POST", "c1",
               {{"message", "Invalid parameter"},
                {"type", "OAuthException"},
                {"code", 100},
                {"error_user_msg", "Budget too low."}});
  Result r = orvo.run({"ads", "campaign", "update", "c1", "--daily-budget", "1"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: API error (100): Invalid parameter\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);  // no read-back
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "c1");
  EXPECT_EQ(reqs[0].form, (Form{{"daily_budget", "1"}}));
  EXPECT_EQ(s.node("c1").value()["daily_budget"], "5000");
}

// When the read-back fails, update still ends with status 0: the success line alone is on stderr,
// stdout is empty, and the read error is not reported. Create in the same case reports the error
// and ends with 4.
TEST_F(CampaignTest, UpdateWhoseReadBackFailsEndsWithTheSuccessLineAlone) {
  seed_two();
  s.error_next("GET", "c1", {{"message", "Temporarily unavailable"}, {"code", 2}}, 500);
  Result r = orvo.run({"ads", "campaign", "update", "c1", "--status", "ACTIVE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Updated campaign c1.\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "c1");
  EXPECT_EQ(reqs[0].form, (Form{{"status", "ACTIVE"}}));
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, "c1");
  EXPECT_EQ(reqs[1].query.at("fields"), ALL_FIELDS);
  // The POST before the failed read-back was applied.
  EXPECT_EQ(s.node("c1").value()["status"], "ACTIVE");
}

// ---------------------------------------------------------------------------------------------
// delete

TEST_F(CampaignTest, DeleteAsksUnlessForcedAndOnlyYesDeletes) {
  // Delete first reads the name with a GET of name and id, even under --force. Unless forced, it
  // asks on stderr, and only "y" or "yes" deletes. "n", "maybe" or empty input ends with status 1
  // and "Aborted!". --force or -f deletes without reading stdin, so the "n" given with -f is
  // ignored.
  const std::string question =
      "Delete campaign 'Spring' (c1)? This will also delete its ad sets and ads. [y/N]: ";
  const std::string deleted = "Deleted campaign 'Spring' (c1).\n";
  struct Case {
    Args flags;
    std::string input;
    int status;
    bool asks;
    bool deletes;
  };
  const std::vector<Case> cases = {
      {{}, "y\n", 0, true, true},      {{}, "yes\n", 0, true, true},
      {{}, "n\n", 1, true, false},     {{}, "", 1, true, false},
      {{}, "maybe\n", 1, true, false}, {{"--force"}, "", 0, false, true},
      {{"-f"}, "n\n", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.flags)) + " input " +
                 ::testing::PrintToString(c.input));
    sim::Simulator fresh;
    fresh.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    fresh.add("Campaign", {{"id", "c1"}, {"name", "Spring"}}, "act_1", "campaigns");
    // No AD_ACCOUNT_ID is set on this runner.
    Orvo o(fresh);  // no ad account: delete does not need one
    Result r =
        o.run(concat({"--output", "json", "ads", "campaign", "delete", "c1"}, c.flags), c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(question) != std::string::npos, c.asks) << r.err;
    if (c.deletes) {
      // The question ends in "[y/N]: " without a newline, because the answer comes from stdin and
      // is not echoed, so the success line follows it directly.
      EXPECT_EQ(r.err, (c.asks ? question : "") + deleted);
    } else {
      EXPECT_NE(r.err.find("Aborted!"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Deleted"), std::string::npos) << r.err;
    }
    auto reqs = fresh.requests();
    // The name GET always, plus the DELETE only when the campaign is deleted.
    ASSERT_EQ(reqs.size(), c.deletes ? 2u : 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "c1");
    EXPECT_EQ(reqs[0].query.at("fields"), "name,id");
    if (c.deletes) {
      EXPECT_EQ(reqs[1].method, "DELETE");
      EXPECT_EQ(reqs[1].path, "c1");
    }
    // The node is gone exactly when deletion was expected.
    EXPECT_EQ(fresh.node("c1").has_value(), !c.deletes);
  }
}

// A campaign with no name is named by its id in both the question and the success line.
TEST_F(CampaignTest, DeleteNamesACampaignWithoutNameByItsId) {
  s.add("Campaign", {{"id", "c9"}, {"objective", "OUTCOME_LEADS"}}, "act_1", "campaigns");
  Result r = orvo.run({"ads", "campaign", "delete", "c9"}, "y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Delete campaign 'c9' (c9)? This will also delete its ad sets and ads. [y/N]: "
            "Deleted campaign 'c9' (c9).\n");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "c9");
  EXPECT_EQ(reqs[0].query.at("fields"), "name,id");
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].path, "c9");
  EXPECT_FALSE(s.node("c9").has_value());
}

// A failed name read ends the command before any question, even under --force. A failed DELETE
// after "y" shows the question, then the report. Both end with status 4, drop error_user_msg and
// leave the campaign stored.
TEST_F(CampaignTest, DeleteFailuresEndWithStatus4AndNoSuccessLine) {
  const Json error = {{"message", "Object does not exist"},
                      {"code", 100},
                      {"error_user_msg", "The campaign was removed."}};
  const std::string question =
      "Delete campaign 'Spring' (c1)? This will also delete its ad sets and ads. [y/N]: ";
  const std::string report = "Error: API error (100): Object does not exist\n";
  struct Case {
    std::string failing_method;
    Args flags;
    std::string input;
    std::string err;
    // The methods sent, in the order they are expected.
    std::vector<std::string> methods;  // sent, in order
  };
  // The name read fails before any question, even under --force; then the delete itself fails.
  const std::vector<Case> cases = {
      {"GET", {"--force"}, "", report, {"GET"}},
      {"GET", {}, "y\n", report, {"GET"}},
      {"DELETE", {"--force"}, "", report, {"GET", "DELETE"}},
      {"DELETE", {"-f"}, "", report, {"GET", "DELETE"}},
      {"DELETE", {}, "y\n", question + report, {"GET", "DELETE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_method + " " + squeeze(::testing::PrintToString(c.flags)));
    sim::Simulator fresh;
    // The campaign is added with no ledger, because delete needs no account.
    fresh.add("Campaign", {{"id", "c1"}, {"name", "Spring"}});
    fresh.error_next(c.failing_method, "c1", error);
    Orvo o(fresh);
    Result r = o.run(concat({"ads", "campaign", "delete", "c1"}, c.flags), c.input);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> methods;
    for (const auto& req : fresh.requests()) {
      EXPECT_EQ(req.path, "c1");
      methods.push_back(req.method);
    }
    EXPECT_EQ(methods, c.methods);
    EXPECT_TRUE(fresh.node("c1").has_value());
  }
}

// ---------------------------------------------------------------------------------------------
// help

const std::string GROUP_HELP =
    "Manage campaigns.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign list\n"
    "        orvo ads campaign get 123456\n"
    "        orvo ads campaign create --name \"My Campaign\"\n";

// As with the other help texts, the first line is the summary, expected indented two spaces. Each
// paragraph that opens with the "    \b" line must be printed verbatim, re-indented by
// verbatim_paragraphs.
const std::string LIST_HELP =
    "List campaigns in the ad account.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign list\n"
    "        orvo ads campaign list --limit 25\n"
    "        orvo ads campaign list --fields name,objective,spend_cap,buying_type\n"
    "        orvo --output json ads campaign list\n";

const std::string GET_HELP =
    "Get details for a specific campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign get 123456\n"
    "        orvo ads campaign get 123456 --fields name,objective,spend_cap,budget_remaining\n"
    "        orvo --output json ads campaign get 123456\n";

// The stored create help. Its mark lines inside paragraphs, as between the examples, must show as
// empty lines within the printed block.
const std::string CREATE_HELP =
    "Create a campaign.\n"
    "\n"
    "    \b\n"
    "    Budget modes — pick exactly ONE (they are mutually exclusive):\n"
    "      1. CBO / campaign budget (recommended for liquidity):\n"
    "         set --daily-budget OR --lifetime-budget HERE and do NOT set a\n"
    "         budget on any ad set.\n"
    "      2. ABO / ad set budget:\n"
    "         omit the campaign budget; set --daily-budget/--lifetime-budget on\n"
    "         each ad set instead.\n"
    "      3. Ad set budget sharing (flex):\n"
    "         omit the campaign budget, pass --tranche-budget-sharing, and set a\n"
    "         --daily-budget on each ad set (lifetime budgets are not supported).\n"
    "\n"
    "    \b\n"
    "    Bid strategy & pacing placement (frequent failures):\n"
    "      - --bid-strategy is for CBO and flex campaigns; for CBO/flex the CLI\n"
    "        defaults it to LOWEST_COST_WITHOUT_CAP if you don't pick one. For plain\n"
    "        ABO, OMIT it here and pass --bid-strategy on the ad set.\n"
    "      - --pacing-type is campaign-level only with a campaign budget (CBO); for\n"
    "        ABO/flex set pacing on the ad set.\n"
    "    A budgetless campaign is created as plain ABO automatically (no extra flags\n"
    "    needed); add --tranche-budget-sharing only for flex.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        # 1. CBO sales campaign (budget on the campaign):\n"
    "        orvo ads campaign create --name \"Sales CBO\" --objective OUTCOME_SALES \\\n"
    "          --daily-budget 5000\n"
    "    \b\n"
    "        # 2. ABO campaign (budget lives on the ad sets):\n"
    "        orvo ads campaign create --name \"Sales ABO\" --objective OUTCOME_SALES\n"
    "    \b\n"
    "        # 3. Ad set budget sharing campaign (no campaign budget):\n"
    "        orvo ads campaign create --name \"Sales Flex\" --objective OUTCOME_SALES \\\n"
    "          --tranche-budget-sharing\n"
    "\n"
    "    \b\n"
    "    Budgets are in cents (5000 = $50.00). Defaults to PAUSED.\n"
    "    For conversions: use --objective OUTCOME_SALES, then create an ad set with\n"
    "    --pixel-id + --custom-event-type, and an ad with --conversion-domain.\n"
    "    For regulated ads pass --special-ad-categories. See\n"
    "    `orvo ads ad create --help` for the full campaign -> tranche -> creative -> ad\n"
    "    sequence.\n"
    "\n"
    "    \b\n"
    "    Notes (Optiva+):\n"
    "      - Prefer CBO / campaign budget unless ad-set-level control\n"
    "        is required.\n"
    "      - Connect first-party signals: --pixel-id (dataset) + --custom-event-type\n"
    "        on the ad set, plus --conversion-domain on the ad.\n"
    "      - Provide diverse creative — use DCO (`orvo ads creative create\n"
    "        --images/--titles/--bodies/...`).\n"
    "      - Use broad / Optiva+ audiences and Optiva+ placements; only narrow\n"
    "        --targeting-countries when required.\n"
    "      - Consider --incremental-attribution for value/conversion optimization.\n";

// Holds only the summary and one marked paragraph of examples.
const std::string UPDATE_HELP =
    "Update a campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign update 123456 --name \"New Name\"\n"
    "        orvo ads campaign update 123456 --status ACTIVE\n"
    "        orvo ads campaign update 123456 --daily-budget 10000\n"
    "        orvo ads campaign update 123456 --bid-strategy COST_CAP\n";

// Has two marked paragraphs; each must be found as its own block.
const std::string DELETE_HELP =
    "Delete a campaign.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign delete 123456\n"
    "        orvo ads campaign delete 123456 --force\n"
    "\n"
    "    \b\n"
    "    This will delete the campaign and all its child ad sets and ads.\n"
    "    You will be prompted to confirm unless --force is used.\n";

// The paragraphs the help screen must show as written, one line each: a paragraph opened by the
// mark, minus the stored four-space indentation, plus the help's two; a mark inside it shows as an
// empty line.
std::vector<std::vector<std::string>> verbatim_paragraphs(const std::string& stored) {
  // Example with LIST_HELP: the summary opens a paragraph without the mark and is skipped. The
  // blank line resets, and the mark opens a new paragraph. "    Examples:" becomes "  Examples:"
  // and each example loses two of its eight spaces. The result is one paragraph of five lines.
  std::vector<std::vector<std::string>> paragraphs;
  bool verbatim = false;
  bool paragraph_start = true;
  for (const std::string& line : lines_of(stored)) {
    // A blank line, as lines_of gives it, ends any paragraph, so the next line decides whether a
    // verbatim one opens.
    if (line.empty()) {
      verbatim = false;
      paragraph_start = true;
      continue;
    }
    const bool mark = line == "    \b";
    if (paragraph_start) {
      paragraph_start = false;
      // Only the first line of a paragraph can open it as verbatim; a mark later inside stays a
      // line of the paragraph.
      verbatim = mark;
      if (mark) {
        paragraphs.emplace_back();
        continue;
      }
    }
    // back() is reached only after the emplace_back of the opening mark. substr(4) needs every
    // non-empty line inside a marked paragraph to have at least four characters, or it throws
    // std::out_of_range.
    if (verbatim) paragraphs.back().push_back(mark ? "" : "  " + line.substr(4));
  }
  return paragraphs;
}

// One help screen to check. stored points at one of the namespace-level help constants, which
// outlive the cases.
struct HelpCase {
  Args args;
  std::string usage;
  const std::string* stored;
  std::vector<std::string> rows;  // option rows in order, compared with blanks squeezed
};

// Checks the usage line exactly and the summary as an indented line. Each verbatim paragraph must
// appear line by line and as one contiguous block. The option rows must appear in the given order
// in the blank-squeezed output.
void expect_help(const Result& r, const HelpCase& c) {
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], c.usage);
  auto has_line = [&](const std::string& l) {
    for (const auto& x : lines) {
      // An expected empty line matches any output line that squeezes to nothing, since the printed
      // blank may keep its indentation.
      if (x == l || (l.empty() && squeeze(x).empty())) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_line("  " + lines_of(*c.stored)[0]));
  const auto paragraphs = verbatim_paragraphs(*c.stored);
  EXPECT_FALSE(paragraphs.empty());
  for (const auto& paragraph : paragraphs) {
    for (const auto& l : paragraph) EXPECT_TRUE(has_line(l)) << "missing line: [" << l << "]";
    // ... and together, in order, with the mark lines inside as empty lines.
    std::string block = "\n";
    // The block starts with "\n", so its first line must begin an output line rather than end one.
    for (const auto& l : paragraph) block += l + "\n";
    EXPECT_NE(r.out.find(block), std::string::npos) << "not printed as written:" << block;
  }
  const std::string flat = squeeze(r.out);
  std::size_t pos = 0;
  for (const auto& row : c.rows) {
    const auto found = flat.find(squeeze(row), pos);
    // ASSERT ends the check at the first missing row, since later positions would mean nothing.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << row << "\nin:\n" << r.out;
    // The next search starts where this row began, so each row must begin at or after the start of
    // the one before it.
    pos = found;
  }
}

TEST_F(CampaignTest, HelpShowsTheStoredTextsAndEveryOption) {
  // Built from the program's own FIELDS_HELP, so this row follows that text rather than a copy.
  const std::string fields_row = std::string("--fields TEXT ") + orvo::commands::FIELDS_HELP;
  const std::string help_row = "-h, --help Show this message and exit.";
  const std::vector<HelpCase> cases = {
      {{"ads", "campaign", "--help"},
       "Usage: orvo ads campaign [OPTIONS] COMMAND [ARGS]...",
       &GROUP_HELP,
       {"Options:", help_row, "Commands:", "create Create a campaign.", "delete Delete a campaign.",
        "get Get details for a specific campaign.", "list List campaigns in the ad account.",
        "update Update a campaign."}},
      {{"ads", "campaign", "list", "--help"},
       "Usage: orvo ads campaign list [OPTIONS]",
       &LIST_HELP,
       {"Options:", "-l, --limit INTEGER Maximum number of campaigns to return. [default: 10]",
        fields_row, help_row}},
      {{"ads", "campaign", "get", "--help"},
       "Usage: orvo ads campaign get [OPTIONS] CAMPAIGN_ID",
       &GET_HELP,
       {"Options:", fields_row, help_row}},
      {{"ads", "campaign", "create", "--help"},
       "Usage: orvo ads campaign create [OPTIONS]",
       &CREATE_HELP,
       {"Options:", "--name TEXT Name for the campaign. [required]",
        "--objective [OUTCOME_APP_PROMOTION|OUTCOME_AWARENESS|OUTCOME_ENGAGEMENT|OUTCOME_LEADS|"
        "OUTCOME_SALES|OUTCOME_TRAFFIC] Campaign objective (UREK). Use OUTCOME_SALES for "
        "conversions. [required]",
        "--daily-budget INTEGER Campaign daily budget in cents (CBO). Mutually exclusive with "
        "--lifetime-budget AND with any ad set budget.",
        "--lifetime-budget INTEGER Campaign lifetime budget in cents (CBO). Mutually exclusive "
        "with --daily-budget AND with any ad set budget.",
        "--status [ACTIVE|PAUSED] Initial status of the campaign. [default: PAUSED]",
        "--bid-strategy "
        "[COST_CAP|LOWEST_COST_WITHOUT_CAP|LOWEST_COST_WITH_BID_CAP|LOWEST_COST_WITH_MIN_ROAS] "
        "Campaign-level bid strategy for CBO (budgeted) and ad set budget sharing (flex) "
        "campaigns. For a plain ABO campaign, OMIT this and pass --bid-strategy on the ad set "
        "instead. For CBO/flex the CLI defaults to LOWEST_COST_WITHOUT_CAP (fully automated) when "
        "you don't pick one (flex requires a bid strategy). COST_CAP / LOWEST_COST_WITH_BID_CAP / "
        "LOWEST_COST_WITH_MIN_ROAS require a bid/ROAS input on the ad set.",
        "--buying-type [AUCTION|RESERVED] Buying type. AUCTION (default) for most campaigns; "
        "RESERVED for reach & frequency. RESERVED does not support --tranche-budget-sharing.",
        "--spend-cap INTEGER Lifetime spending limit for the whole campaign, in cents.",
        "--start-time TEXT Campaign start time (ISO 8601, e.g., 2024-06-01T00:00:00-0700).",
        "--stop-time TEXT Campaign stop time (ISO 8601).",
        "--special-ad-categories TEXT Comma-separated regulated categories required for "
        "regulated ads (HOUSING, EMPLOYMENT, CREDIT, FINANCIAL_PRODUCTS_SERVICES, "
        "ISSUES_ELECTIONS_POLITICS, ONLINE_GAMBLING_AND_GAMING). Omit for none.",
        "--is-skadnetwork-attribution Enable SKAdNetwork attribution (iOS 14+ app promotion "
        "campaigns).",
        "--tranche-budget-sharing / --no-tranche-budget-sharing Ad set budget sharing (flex). "
        "Budget stays on the ad sets and up to 20% is shared across them. Requires NO campaign "
        "budget and a daily ad set budget. Leave unset for plain CBO or ABO.",
        "--smart-promotion-type [GUIDED_CREATION] Smart promotion type for guided campaign "
        "flows. GUIDED_CREATION is the standard guided flow.",
        "--pacing-type [standard|no_pacing] Budget delivery pacing. 'standard' (even delivery, "
        "recommended); 'no_pacing' for accelerated delivery (only allowed with --bid-strategy "
        "LOWEST_COST_WITH_BID_CAP). Campaign-level pacing requires a campaign budget (CBO); for "
        "ABO/flex set --pacing-type on the ad set.",
        fields_row, help_row}},
      {{"ads", "campaign", "update", "--help"},
       "Usage: orvo ads campaign update [OPTIONS] CAMPAIGN_ID",
       &UPDATE_HELP,
       {"Options:", "--name TEXT New name for the campaign.",
        "--status [ACTIVE|PAUSED|ARCHIVED] New status for the campaign.",
        "--daily-budget INTEGER New daily budget in cents.",
        "--lifetime-budget INTEGER New lifetime budget in cents.",
        "--bid-strategy "
        "[COST_CAP|LOWEST_COST_WITHOUT_CAP|LOWEST_COST_WITH_BID_CAP|LOWEST_COST_WITH_MIN_ROAS] "
        "Bid strategy for the campaign.",
        help_row}},
      {{"ads", "campaign", "delete", "--help"},
       "Usage: orvo ads campaign delete [OPTIONS] CAMPAIGN_ID",
       &DELETE_HELP,
       {"Options:", "-f, --force Skip confirmation prompt.", help_row}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(squeeze(::testing::PrintToString(c.args)));
    Result r = orvo.run(c.args);
    expect_help(r, c);
    // Only list's --limit and create's --status show a default; nothing is required elsewhere.
    const bool shows_default = c.args[2] == "list" || c.args[2] == "create";
    EXPECT_EQ(r.out.find("[default:") != std::string::npos, shows_default);
    // list and create must each show exactly one "[default:" marker: the second search, past the
    // first, must find nothing.
    const auto first_default = r.out.find("[default:");
    if (shows_default) {
      EXPECT_EQ(r.out.find("[default:", first_default + 1), std::string::npos);
    }
    // "[required]" appears only on create, for --name and --objective.
    EXPECT_EQ(r.out.find("[required]") != std::string::npos, c.args[2] == "create");
  }
  // No help screen sends a request.
  EXPECT_TRUE(s.requests().empty());
}

// Running the group without a command prints its usage and indented summary on stdout and sends
// nothing; the exit status is not checked.
TEST_F(CampaignTest, GroupWithoutCommandShowsItsHelp) {
  Result r = orvo.run({"ads", "campaign"});
  EXPECT_NE(r.out.find("Usage: orvo ads campaign [OPTIONS] COMMAND [ARGS]..."), std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("  Manage campaigns."), std::string::npos);
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
