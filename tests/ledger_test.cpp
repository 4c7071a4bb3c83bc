// The ledger group against the simulator: the caller's ad accounts, one account, the selected one.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;
using Query = std::map<std::string, std::string>;

// The fields query sent by both list and get. amount_spent is requested and kept in JSON output,
// but HEADER shows the table leaves it out.
const std::string ACCOUNT_FIELDS = "id,name,account_status,currency,timezone_name,amount_spent";
const std::vector<std::string> HEADER = {"id", "name", "account_status", "currency",
                                         "timezone_name"};
// The exact stderr, with exit status 2, when no source gives a non-empty account. The get tests
// expect this before any request is sent.
const std::string NO_ACCOUNT_SPECIFIED =
    "Error: No ad account specified.\n"
    "Pass an account ID (e.g., act_123456) or set --ad-account-id / AD_ACCOUNT_ID.\n";

// Each test gets a fresh simulator seeded with two ledgers under "me"/"ledgers", so request counts
// start from zero in every TEST_F.
class LedgerTest : public ::testing::Test {
 protected:
  LedgerTest() {
    // act_1 also carries a "business" field outside ACCOUNT_FIELDS. The JSON comparison in the
    // list test shows it never reaches the printed output.
    s.add("Ledger",
          {{"id", "act_1"},
           {"name", "Main"},
           {"account_status", 1},
           {"currency", "EUR"},
           {"timezone_name", "Europe/Paris"},
           {"amount_spent", "1234"},
           {"business", {{"id", "b1"}}}},
          "me", "ledgers");
    s.add("Ledger",
          {{"id", "act_2"},
           {"name", "Second"},
           {"account_status", 2},
           {"currency", "USD"},
           {"timezone_name", "America/New_York"},
           {"amount_spent", "0"}},
          "me", "ledgers");
  }

  // AD_ACCOUNT_ID set to `account`, or unset.
  void select_account(const std::optional<std::string>& account) {
    // std::nullopt removes the variable, while an empty string sets it empty. The get and current
    // cases expect both to read as no account configured.
    if (account) {
      orvo.env["AD_ACCOUNT_ID"] = *account;
    } else {
      orvo.env.erase("AD_ACCOUNT_ID");
    }
  }

  // Members are initialised in declaration order, so the simulator exists before orvo is built on
  // it.
  sim::Simulator s;
  Orvo orvo{s};
};

// ---------------------------------------------------------------------------------------------
// list

TEST_F(LedgerTest, ListAsksForTheUsersAccountsWithTheLimitAsGiven) {
  struct Case {
    Args args;
    std::string limit;
  };
  // Without --limit the query carries "25". Any given value, even 0 or -3, is passed through as
  // text for the platform to judge.
  const std::vector<Case> cases = {
      {{"--output", "json", "ads", "ledger", "list"}, "25"},
      {{"--output", "json", "ads", "ledger", "list", "--limit", "50"}, "50"},
      {{"ads", "ledger", "list", "-l", "7", "--output", "json"}, "7"},
      // no local bound: the platform judges these
      {{"--output", "json", "ads", "ledger", "list", "--limit", "0"}, "0"},
      {{"--output", "json", "ads", "ledger", "list", "-l", "-3"}, "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The fixture is shared by all cases in the loop, so the log is cleared to count only this
    // case's request.
    s.clear_requests();
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "me/ledgers");
    // The whole query map is compared, so any extra parameter would fail the case.
    EXPECT_EQ(reqs[0].query, (Query{{"fields", ACCOUNT_FIELDS}, {"limit", c.limit}}));
    // JSON output is an array in the simulator's order: act_1 then act_2.
    const Json printed = Json::parse(r.out);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], (Json{{"id", "act_1"},
                                {"name", "Main"},
                                {"account_status", 1},
                                {"currency", "EUR"},
                                {"timezone_name", "Europe/Paris"},
                                {"amount_spent", "1234"}}));
    EXPECT_EQ(printed[1]["id"], "act_2");
  }
}

TEST_F(LedgerTest, ListAndGetShowTheAccountColumnsWithoutAmountSpent) {
  struct Case {
    Args args;
    std::string path;
    std::vector<std::vector<std::string>> rows;
  };
  const std::vector<Case> cases = {
      {{"ads", "ledger", "list"},
       "me/ledgers",
       {{"act_1", "Main", "1", "EUR", "Europe/Paris"},
        {"act_2", "Second", "2", "USD", "America/New_York"}}},
      {{"ads", "ledger", "get", "act_2"},
       "act_2",
       {{"act_2", "Second", "2", "USD", "America/New_York"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto lines = lines_of(r.out);
    // The table has two lines before the rows: the header at index 0 and an unchecked line at
    // index 1. Rows start at index 2.
    ASSERT_EQ(lines.size(), 2 + c.rows.size()) << r.out;
    EXPECT_EQ(words_of(lines[0]), HEADER);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(words_of(lines[2 + i]), c.rows[i]);
    ASSERT_EQ(s.requests().size(), 1u);
    EXPECT_EQ(s.requests()[0].path, c.path);
    EXPECT_EQ(s.requests()[0].query.at("fields"), ACCOUNT_FIELDS);
  }
}

// A 200 "fault" replaces the simulator's answer with a scripted body. The test checks that
// duplicate ids are neither merged nor reordered.
TEST(LedgerList, RepeatedAccountsAreAllPrintedInTheOrderReceived) {
  sim::Simulator s;
  sim::Fault answer;
  answer.method = "GET";
  answer.path = "me/ledgers";
  answer.status = 200;
  answer.body = {{"data", Json::array({{{"id", "act_1"}, {"name", "A"}},
                                       {{"id", "act_2"}, {"name", "B"}},
                                       {{"id", "act_1"}, {"name", "A again"}}})}};
  s.fault(answer);
  Orvo orvo(s);
  Result r = orvo.run({"--output", "json", "ads", "ledger", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json printed = Json::parse(r.out);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0]["name"], "A");
  EXPECT_EQ(printed[1]["name"], "B");
  EXPECT_EQ(printed[2]["name"], "A again");
}

// A simulator holding only a user, with no ledgers. JSON prints an empty array while the table
// prints a plain notice, and both exit 0.
TEST(LedgerList, AUserWithoutAccountsGetsAnEmptyListing) {
  struct Case {
    Args args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--output", "json", "ads", "ledger", "list"}, "[]\n"},
      {{"ads", "ledger", "list"}, "No results.\n"},
  };
  for (const auto& c : cases) {
    sim::Simulator s;
    s.add("User", {{"id", "me"}});
    Orvo orvo(s);
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(s.requests().size(), 1u);
    EXPECT_EQ(s.requests()[0].path, "me/ledgers");
  }
}

// ---------------------------------------------------------------------------------------------
// get

TEST_F(LedgerTest, GetReadsTheArgumentsAccountOrElseTheConfiguredOne) {
  struct Case {
    Args args;
    std::optional<std::string> env_account;
    std::string path;
  };
  // The account comes from a non-empty argument, else --ad-account-id, else AD_ACCOUNT_ID. "act_"
  // is prepended unless the value already starts with lowercase "act_", so "123456" becomes
  // act_123456 and "ACT_123456" becomes act_ACT_123456. An empty argument falls through, as when
  // "" with environment "2" yields act_2.
  const std::vector<Case> cases = {
      {{"ads", "ledger", "get", "123456"}, std::nullopt, "act_123456"},
      {{"ads", "ledger", "get", "act_123456"}, std::nullopt, "act_123456"},
      // the prefix counts only in lower case
      {{"ads", "ledger", "get", "ACT_123456"}, std::nullopt, "act_ACT_123456"},
      // an argument wins over the configured account
      {{"ads", "ledger", "get", "act_2"}, "act_1", "act_2"},
      {{"--ad-account-id", "act_1", "ads", "ledger", "get", "2"}, std::nullopt, "act_2"},
      {{"ads", "ledger", "get"}, "act_2", "act_2"},
      {{"ads", "ledger", "get"}, "2", "act_2"},
      {{"ads", "ledger", "get", ""}, "2", "act_2"},
      {{"--ad-account-id", "1", "ads", "ledger", "get"}, "act_2", "act_1"},
  };
  // These ledgers exist so the prefixed paths of the first three cases answer successfully.
  s.add("Ledger", {{"id", "act_123456"}});
  s.add("Ledger", {{"id", "act_ACT_123456"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    select_account(c.env_account);
    s.clear_requests();
    Result r = orvo.run(c.args);
    // The request is checked before the status, so a wrong path is reported even if the command
    // then fails.
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].query, (Query{{"fields", ACCOUNT_FIELDS}}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Three lines: header, the unchecked second line and one row whose first word is the resolved
    // id.
    ASSERT_EQ(lines_of(r.out).size(), 3u) << r.out;
    EXPECT_EQ(words_of(lines_of(r.out)[2]).at(0), c.path);
  }
}

TEST_F(LedgerTest, GetWithoutAnyAccountSaysSoAndSendsNothing) {
  struct Case {
    Args args;
    std::optional<std::string> env_account;
  };
  // Empty values count as absent, but the last case shows an empty --ad-account-id does not fall
  // back to an environment of act_1. An empty positional argument, in contrast, does fall back.
  const std::vector<Case> cases = {
      {{"ads", "ledger", "get"}, std::nullopt},
      {{"ads", "ledger", "get"}, ""},
      {{"ads", "ledger", "get", ""}, ""},
      {{"--ad-account-id", "", "ads", "ledger", "get", ""}, "act_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    select_account(c.env_account);
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NO_ACCOUNT_SPECIFIED);
    // Nothing is sent when no account resolves, so no request is made before the account is known.
    EXPECT_TRUE(s.requests().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// failures

TEST_F(LedgerTest, FailedRequestsReportCodeAndMessageOnly) {
  // The error body also has a type and a user message. The expected stderr shows only the code and
  // the message survive.
  const Json error = {{"message", "Invalid parameter"},
                      {"type", "KinnetApiException"},
                      {"code", 100},
                      {"error_user_msg", "Try another account."}};
  struct Case {
    std::string path;
    Args args;
  };
  const std::vector<Case> cases = {
      {"me/ledgers", {"ads", "ledger", "list"}},
      {"me/ledgers", {"--output", "json", "ads", "ledger", "list"}},
      {"act_1", {"ads", "ledger", "get", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    // error_next arms a failure for the next GET to that path. Each case therefore sees exactly
    // one failed request.
    s.error_next("GET", c.path, error);
    Result r = orvo.run(c.args);
    // API failures exit with 4, distinct from usage errors, which exit with 2.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: API error (100): Invalid parameter\n");
    EXPECT_EQ(s.requests().size(), 1u);
  }
}

TEST_F(LedgerTest, AnUnreachablePlatformIsAFailedRequest) {
  for (const Args& args : {Args{"ads", "ledger", "list"}, Args{"ads", "ledger", "get", "act_1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // A dropped connection gives no API code, so the message prints "None" where the number would
    // be.
    sim::Fault drop;
    drop.method = "GET";
    // args[2] is the subcommand, which picks the path the drop applies to.
    drop.path = args[2] == "list" ? "me/ledgers" : "act_1";
    drop.kind = sim::FaultKind::drop;
    s.fault(drop);
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "");
    // rfind with position 0 tests only for the prefix, since the transport text after it is not
    // fixed.
    EXPECT_EQ(r.err.rfind("Error: API error (None): ", 0), 0u) << r.err;
  }
}

// ---------------------------------------------------------------------------------------------
// current

TEST_F(LedgerTest, CurrentPrintsTheConfiguredAccountAsHeldAndNeverCallsThePlatform) {
  const std::string none =
      "No ad account configured.\nSet one with --ad-account-id or AD_ACCOUNT_ID.\n";
  struct Case {
    Args args;
    std::optional<std::string> env_account;
    std::string out;
    std::string err;
  };
  // current prints the value as held, with no "act_" added ("123" stays 123) and --output json
  // ignored. The flag still beats the environment.
  const std::vector<Case> cases = {
      {{"ads", "ledger", "current"}, "act_1", "Ad Account ID: act_1\n", ""},
      {{"ads", "ledger", "current"}, "123", "Ad Account ID: 123\n", ""},
      {{"--output", "json", "ads", "ledger", "current"}, "123", "Ad Account ID: 123\n", ""},
      {{"--ad-account-id", "9", "ads", "ledger", "current"}, "act_1", "Ad Account ID: 9\n", ""},
      // shown as any other value: a line break or an escape sequence cannot forge a line
      {{"ads", "ledger", "current"},
       "act_1\x1b[2J\nAd Account ID: act_666",
       "Ad Account ID: act_1\\x1b[2J\\nAd Account ID: act_666\n",
       ""},
      {{"--ad-account-id",
        "act_\xe2\x80\xae"
        "9\r",
        "ads", "ledger", "current"},
       "act_1",
       "Ad Account ID: act_\\u202e9\\r\n",
       ""},
      // not an error: two plain lines on stderr, status 0
      {{"ads", "ledger", "current"}, std::nullopt, "", none},
      {{"ads", "ledger", "current"}, "", "", none},
      {{"--output", "json", "ads", "ledger", "current"}, std::nullopt, "", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    select_account(c.env_account);
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Not even a token is needed.
  orvo.env.erase("ORVO_ACCESS_TOKEN");
  // With the token removed, current still answers, showing it needs neither credentials nor the
  // platform.
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  EXPECT_EQ(orvo.run({"ads", "ledger", "current"}).out, "Ad Account ID: act_1\n");
  // The fixture's log was never cleared in this test, so an empty log covers every case above as
  // well.
  EXPECT_TRUE(s.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// help

TEST_F(LedgerTest, HelpShowsTheStoredTexts) {
  struct Case {
    Args args;
    std::string out;
  };
  // The help option row is identical in all four texts, so it is built once.
  const std::string help_row = "  -h, --help  Show this message and exit.\n";
  const std::vector<Case> cases = {
      {{"ads", "ledger", "--help"},
       "Usage: orvo ads ledger [OPTIONS] COMMAND [ARGS]...\n"
       "\n"
       "  Manage ad accounts.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads ledger list\n"
       "      orvo ads ledger get act_123456\n"
       "      orvo ads ledger current\n"
       "\n"
       "Options:\n" +
           help_row +
           "\n"
           "Commands:\n"
           "  current  Show the currently configured ad account.\n"
           "  get      Get details for a specific ad account.\n"
           "  list     List ad accounts you have access to.\n"},
      {{"ads", "ledger", "list", "--help"},
       "Usage: orvo ads ledger list [OPTIONS]\n"
       "\n"
       "  List ad accounts you have access to.\n"
       "\n"
       "  Shows all ad accounts the authenticated user or system user can manage.\n"
       "  Use an account ID from this list with --ad-account-id or AD_ACCOUNT_ID.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads ledger list\n"
       "      orvo ads ledger list --limit 50\n"
       "      orvo --output json ads ledger list\n"
       "\n"
       "Options:\n"
       "  -l, --limit INTEGER  Maximum number of ad accounts to return.  [default: 25]\n"
       "  -h, --help           Show this message and exit.\n"},
      {{"ads", "ledger", "get", "--help"},
       "Usage: orvo ads ledger get [OPTIONS] [ACCOUNT_ID]\n"
       "\n"
       "  Get details for a specific ad account.\n"
       "\n"
       "  If ACCOUNT_ID is omitted, uses the currently configured ad account\n"
       "  (--ad-account-id or AD_ACCOUNT_ID).\n"
       "\n"
       "  Examples:\n"
       "      orvo ads ledger get act_123456\n"
       "      orvo ads ledger get" +
           std::string(23, ' ') +
           "# uses configured ad account\n"
           "      orvo --output json ads ledger get act_123456\n"
           "\n"
           "Options:\n" +
           help_row},
      {{"ads", "ledger", "current", "--help"},
       "Usage: orvo ads ledger current [OPTIONS]\n"
       "\n"
       "  Show the currently configured ad account.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads ledger current\n"
       "\n"
       "Options:\n" +
           help_row},
  };
  // Help is printed for the group and each subcommand with status 0, and none of it reaches the
  // platform.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Checked once after the loop: no case sent a request, since the log is never cleared.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(LedgerTest, UsageErrorsStopBeforeTheCommand) {
  // A non-integer --limit and a second positional account are both refused by argument parsing
  // before the command runs. The result is status 2, nothing on stdout and no request sent.
  for (const Args& args : {Args{"ads", "ledger", "list", "--limit", "many"},
                           Args{"ads", "ledger", "get", "act_1", "act_2"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
