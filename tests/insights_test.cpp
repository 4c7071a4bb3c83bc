// `insights get` against the simulator: the one request it sends and the body it prints unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::run_binary;
using Json = nlohmann::ordered_json;
using Query = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// Exact standard-error text for a run that has no account from either the option or AD_ACCOUNT_ID.
// Later tests expect it even when an ad id would name the node by itself.
const std::string NO_ACCOUNT =
    "Error: No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment "
    "variable.\n";
// The fields value sent when --fields is not given. The help test also expects it as the shown
// default.
const std::string DEFAULT_FIELDS = "spend,impressions,clicks,ctr,cpc,reach";

// Puts the extra options after "get". Global options such as --output or --ad-account-id must come
// before "ads", so tests that need them build the argument list by hand.
Args insights_get(const Args& extra) {
  Args args = {"ads", "insights", "get"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Runs the built program with its standard output and error on a pseudo-terminal set to pass bytes
// unchanged; returns its exit status and what arrived on the terminal.
Result run_on_terminal(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  // openpty fills both descriptors. A failure throws with errno before anything else has been
  // opened, so nothing needs closing on that path.
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  // Raw mode on the slave turns off output processing such as turning "\n" into "\r\n". The bytes
  // read from the master then equal what the program wrote, which the exact comparisons below
  // depend on.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);

  orvo::testing::SpawnActions actions;
  // Standard input comes from /dev/null so the program never waits on input. Standard output and
  // error share the slave, so r.out holds both, in the order written, and r.err stays empty.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), slave, 1);
  posix_spawn_file_actions_adddup2(actions.get(), slave, 2);
  // Builds the spawn's argument and environment arrays from args and env. ORVO_BINARY is passed as
  // the program.
  orvo::testing::SpawnVectors vectors(ORVO_BINARY, args, env);
  // The optional lets the Child be built inside the try block and still be waited on after it.
  std::optional<orvo::testing::Child> child;
  // If spawning throws, both pty ends are closed before rethrowing, so a failed spawn leaves no
  // descriptor open.
  try {
    child.emplace(ORVO_BINARY, actions.get(), vectors);
  } catch (...) {
    ::close(slave);
    ::close(master);
    throw;
  }
  ::close(slave);

  // The terminal reads as ended (EIO) once the program and its copies of the slave are gone, or
  // once its limit has ended them.
  Result r;
  // The parent's own slave copy is closed before this loop. Otherwise the master would never
  // report an end and the loop would not stop.
  for (;;) {
    char buf[4096];
    // A read interrupted by a signal (EINTR) is retried. A return of 0, or any other error, ends
    // the loop, and the output is whatever arrived before that point.
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      // Exactly n bytes are appended, so NUL bytes and invalid UTF-8 are kept as they came.
      r.out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(master);
  // The child is waited on only after the master is drained. A child blocked writing to a full
  // terminal buffer can still finish, because the loop keeps emptying it.
  r.status = child->wait();
  return r;
}

// Each test gets a fresh simulator and a runner built on it. AD_ACCOUNT_ID is set to act_1, so
// every command has an account unless a test changes the environment.
class InsightsTest : public ::testing::Test {
 protected:
  InsightsTest() { orvo.env["AD_ACCOUNT_ID"] = "act_1"; }

  // Declared before orvo so that it is already constructed when orvo is built from it.
  sim::Simulator s;
  Orvo orvo{s};
};

// query_items is compared as an ordered list of pairs. Parameter order, repeats and exact decoded
// values all count.
TEST_F(InsightsTest, SendsOneRequestWithTheParametersInTheirOrder) {
  struct Case {
    Args args;
    std::string path;
    Query query;
  };
  // Worked defaults: with no options the node is the account, with level account, limit 50, preset
  // last_30d, increment all_days and DEFAULT_FIELDS. Weekly and daily are sent as 7 and 1, while
  // monthly and all_days go out by name. Breakdowns and sort are JSON arrays; --fields is trimmed
  // and empty pieces are dropped.
  const std::vector<Case> cases = {
      {{},
       "act_1/insights",
       {{"level", "account"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"fields", DEFAULT_FIELDS}}},
      // breakdowns and increments typed in any case go out as listed; repeats are kept
      {{"--campaign-id", "c9", "--breakdown", "AGE", "--breakdown", "country", "--time-increment",
        "WEEKLY"},
       "c9/insights",
       {{"level", "campaign"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "7"},
        {"breakdowns", R"(["age","country"])"},
        {"fields", DEFAULT_FIELDS}}},
      {{"--breakdown", "Gender", "--breakdown", "gender", "--time-increment", "daily",
        "--date-preset", "LAST_7D"},
       "act_1/insights",
       {{"level", "account"},
        {"limit", "50"},
        {"date_preset", "last_7d"},
        {"time_increment", "1"},
        {"breakdowns", R"(["gender","gender"])"},
        {"fields", DEFAULT_FIELDS}}},
      // a complete date pair wins over an explicit preset; dates go out unchecked
      {{"--date-preset", "today", "--since", "2025-02-30", "--until", "31/01/2025"},
       "act_1/insights",
       {{"level", "account"},
        {"limit", "50"},
        {"time_range", R"({"since":"2025-02-30","until":"31/01/2025"})"},
        {"time_increment", "all_days"},
        {"fields", DEFAULT_FIELDS}}},
      // two empty dates count as absent
      {{"--since", "", "--until", "", "--time-increment", "monthly"},
       "act_1/insights",
       {{"level", "account"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "monthly"},
        {"fields", DEFAULT_FIELDS}}},
      // the first non-empty of ad, tranche, campaign names the node
      {{"--campaign-id", "c1", "--ad-id", "a1", "--tranche-id", "t1"},
       "a1/insights",
       {{"level", "ad"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"fields", DEFAULT_FIELDS}}},
      {{"--campaign-id", "c1", "--tranche-id", "t1"},
       "t1/insights",
       {{"level", "tranche"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"fields", DEFAULT_FIELDS}}},
      {{"--ad-id", "", "--campaign-id", "c1", "--sort", "spend_descending", "-l", "0"},
       "c1/insights",
       {{"level", "campaign"},
        {"limit", "0"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"sort", R"(["spend_descending"])"},
        {"fields", DEFAULT_FIELDS}}},
      {{"--sort", "", "--limit", "-3", "--fields", " spend , ,clicks,, "},
       "act_1/insights",
       {{"level", "account"},
        {"limit", "-3"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"fields", "spend,clicks"}}},
      {{"--fields", " , ,"},
       "act_1/insights",
       {{"level", "account"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"fields", ""}}},
      // the output format is never read
      {{"--output", "json", "--ad-id", "1/../me"},
       "1/../me/insights",
       {{"level", "ad"},
        {"limit", "50"},
        {"date_preset", "last_30d"},
        {"time_increment", "all_days"},
        {"fields", DEFAULT_FIELDS}}},
  };
  // The last case must stay last. The raw_path check after the loop reads the one request left
  // from it, because requests are cleared at the start of each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Strips the "/insights" suffix to get the node id, for example "c9/insights" gives "c9" and
    // "1/../me/insights" gives "1/../me". That node is given an empty report before the run.
    s.set_insights(c.path.substr(0, c.path.size() - std::string("/insights").size()),
                   Json{{"data", Json::array()}});
    // Clearing here makes the one-request check count only this case's run.
    s.clear_requests();
    const Result r = orvo.run(insights_get(c.args));
    EXPECT_EQ(r.status, 0) << r.err;
    // Whatever the options, the empty report is printed back with one newline added.
    EXPECT_EQ(r.out, R"({"data":[]})"
                     "\n");
    EXPECT_EQ(r.err, "");
    const auto reqs = s.requests();
    // ASSERT stops the case here, so reqs[0] is never read from an empty list.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].query_items, c.query);
  }
  // An id that looks like a path stays one segment.
  EXPECT_EQ(s.requests()[0].raw_path, "1%2F%2E%2E%2Fme/insights");
}

// "act_" is prepended unless the value already starts with exactly "act_". The check is
// case-sensitive, so "ACT_1" becomes "act_ACT_1" and "act1" becomes "act_act1".
TEST_F(InsightsTest, TheAccountPrefixIsAddedOnlyWhenTheExactPrefixIsMissing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "act_1/insights"},
      {"act_1", "act_1/insights"},
      {"ACT_1", "act_ACT_1/insights"},
      {"act1", "act_act1/insights"},
  };
  for (const auto& [account, path] : cases) {
    SCOPED_TRACE(account);
    // Adds a Ledger entry whose id is the expected node, the path's first segment (e.g.
    // "act_ACT_1"), before the run.
    s.add("Ledger", {{"id", path.substr(0, path.find('/'))}});
    s.clear_requests();
    // Overwrites the fixture's act_1 for this case; the value is left in place after the loop.
    orvo.env["AD_ACCOUNT_ID"] = account;
    const Result r = orvo.run(insights_get({}));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, path);
  }
  // --ad-account-id wins over the environment.
  s.add("Ledger", {{"id", "act_7"}});
  s.clear_requests();
  // The option form is written before "ads" as a global option. The environment still holds the
  // last case's "act1", so a path of act_7 shows the option won.
  const Result r = orvo.run({"--ad-account-id", "7", "ads", "insights", "get"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0].path, "act_7/insights");
}

// Bodies arrive as text/plain and are printed unchanged under the default, json and table formats
// alike. Nothing in them is parsed or reformatted on the way out.
TEST_F(InsightsTest, PrintsTheBodyByteForByteWhateverTheOutputFormat) {
  const std::vector<std::string> bodies = {
      // spacing, key order, number spellings and escapes that re-serialising would change
      "{\"data\": [ {\"spend\": \"1.50\", \"ctr\": 1.0e2, \"reach\": 010} ],\n  \"b\":1,\"a\":2, "
      "\"a\":3, \"name\": \"\\u00e9t\\u00e9\"}",
      "{\"data\":[]}\n",  // its own line end, then the one echo adds
      "not json at all <html>",
      "[1,2,3]",
      "",
      "caf\xc3\xa9 \xff\xfe raw bytes\r\n\ttabbed",
  };
  // Each body is tried with no format option and with both explicit formats.
  const std::vector<Args> globals = {{}, {"--output", "json"}, {"--output", "table"}};
  for (const auto& body : bodies) {
    for (const auto& global : globals) {
      SCOPED_TRACE(::testing::PrintToString(body) + " " + ::testing::PrintToString(global));
      s.set_insights_raw("act_1", body, "text/plain");
      Args args = global;
      args.insert(args.end(), {"ads", "insights", "get"});
      const Result r = orvo.run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      // Exactly one newline is added. A body already ending in "\n" therefore prints two, and the
      // empty body prints only "\n".
      EXPECT_EQ(r.out, body + "\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

// A body that would clear the screen, retitle the window, write the clipboard (OSC 52), open an
// 8-bit CSI and reorder the text reaches a pipe unchanged, and a terminal escaped as every other
// report is; C1 controls and direction marks become \u escapes, so JSON text stays the same JSON.
TEST_F(InsightsTest, ATerminalGetsTheBodyEscapedAndAPipeGetsItUnchanged) {
  // on_terminal is the exact text expected on the terminal, before the added newline.
  struct Case {
    std::string body;
    std::string on_terminal;
    bool json;  // the body is JSON; so is what the terminal shows, with the same value
  };
  const std::vector<Case> cases = {
      {"{\"name\":\"a\x1b[2J\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\",\n \"r\":\"\r\t\x7f\"}",
       "{\"name\":\"a\\x1b[2J\\x1b]0;owned\\x07\\x1b]52;c;cm0gLXJmIH4=\\x07\",\n "
       "\"r\":\"\\r\\t\\x7f\"}",
       false},
      {"{\"data\":[{\"name\":\"x\xc2\x9b"
       "31m\xe2\x80\xae"
       "gnp.exe\xe2\x80\x8e\xe2\x80\xa8\xd8\x9c\xe2\x81\xa6\"}],\n\"spend\":\"1.50 €\"}",
       "{\"data\":[{\"name\":\"x\\u009b31m\\u202egnp.exe\\u200e\\u2028\\u061c\\u2066\"}],\n"
       "\"spend\":\"1.50 €\"}",
       true},
      {"caf\xc3\xa9 \xff raw", "caf\xc3\xa9 \\xff raw", false},
      {"{\"spend\": \"1.50\", \"ctr\": 1.0e2}", "{\"spend\": \"1.50\", \"ctr\": 1.0e2}", true},
  };
  // One copy of the fixture's environment is taken for the two child runs below. This test never
  // changes orvo.env.
  const std::map<std::string, std::string> env = orvo.env;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    s.set_insights_raw("act_1", c.body, "application/json");

    // The in-process run is expected to get the body unchanged, the same as a pipe.
    const Result in_process = orvo.run(insights_get({}));
    EXPECT_EQ(in_process.status, 0) << in_process.err;
    EXPECT_EQ(in_process.out, c.body + "\n");

    // run_binary starts the built program with its output captured separately from its error
    // stream.
    const Result piped = run_binary(ORVO_BINARY, {"ads", "insights", "get"}, env);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, c.body + "\n");
    EXPECT_EQ(piped.err, "");

    const Result terminal = run_on_terminal({"ads", "insights", "get"}, env);
    // On the terminal, error text lands in out, so that is what a failure message prints.
    EXPECT_EQ(terminal.status, 0) << terminal.out;
    EXPECT_EQ(terminal.out, c.on_terminal + "\n");
    if (c.json) {
      // For JSON cases the escaped terminal text must parse to the same value as the original
      // body.
      EXPECT_EQ(Json::parse(terminal.out), Json::parse(c.body));
    }
  }
}

// A report may name its next page by an address that carries our token, in any spelling: what
// is printed shows it masked, in every format, in a pipe as on a terminal.
TEST_F(InsightsTest, TheTokenInAReportIsMaskedWhereverItIsPrinted) {
  // The next-page address sits inside the report, and the token is appended to it in each case.
  // Only the token is expected to change.
  const std::string next = s.base_url() + "/v1/act_1/insights?after=MQ&access_token=";
  const std::string report = R"({"data":[{"spend":"1.50"}],"paging":{"next":")";
  // Expected output for every spelling: the same report with the token replaced by "***".
  const std::string shown = report + next + R"(***"}})";
  const std::map<std::string, std::string> env = orvo.env;
  for (const std::string token : {"test-token", "test%2Dtoken", "test\\u002dtoken"}) {
    SCOPED_TRACE(token);
    s.set_insights_raw("act_1", report + next + token + R"("}})");
    for (const Args& global : std::vector<Args>{{}, {"--output", "json"}, {"--output", "table"}}) {
      Args args = global;
      args.insert(args.end(), {"ads", "insights", "get"});
      const Result r = orvo.run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, shown + "\n");
    }
    // The masking is also checked when the output goes to a pipe and to a terminal, not only in
    // process.
    const Result piped = run_binary(ORVO_BINARY, {"ads", "insights", "get"}, env);
    EXPECT_EQ(piped.out, shown + "\n");
    const Result terminal = run_on_terminal({"ads", "insights", "get"}, env);
    EXPECT_EQ(terminal.out, shown + "\n");
  }
}

// Errors found before any request exit with status 2 and leave standard output empty.
TEST_F(InsightsTest, ProblemsFoundBeforeTheRequestSendNothing) {
  struct Case {
    Args args;
    std::string err;
  };
  // A single date, or one empty and one non-empty, is refused. Both dates empty count as absent,
  // as in the first test.
  const std::string pairing = "Error: --since and --until must be used together.\n";
  const std::vector<Case> cases = {
      {{"--since", "2025-01-01"}, pairing},
      {{"--until", "2025-01-31"}, pairing},
      {{"--since", "", "--until", "2025-01-31"}, pairing},
      {{"--since", "2025-01-01", "--until", "", "--ad-id", "a1"}, pairing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = orvo.run(insights_get(c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // The account is checked first, even when an ad names the node.
  for (const std::string account : {"unset", ""}) {
    SCOPED_TRACE("account " + account);
    if (account == "unset") {
      orvo.env.erase("AD_ACCOUNT_ID");
    } else {
      orvo.env["AD_ACCOUNT_ID"] = account;
    }
    for (const Args& args : {Args{"--ad-id", "a1"}, Args{"--since", "2025-01-01"}}) {
      const Result r = orvo.run(insights_get(args));
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, NO_ACCOUNT);
    }
  }
  // One check covers every run in this test. The list is never cleared here, so any request from
  // any case would show.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(InsightsTest, ValuesOutsideTheChoicesAreRefusedBeforeTheCommandRuns) {
  struct Case {
    Args args;
    std::string first_line;
  };
  const std::string presets =
      "'today', 'yesterday', 'last_3d', 'last_7d', 'last_14d', 'last_30d', 'last_90d', "
      "'this_month', 'last_month'.";
  const std::string increments = "'daily', 'weekly', 'monthly', 'all_days'.";
  // "1" is refused even though daily is sent as 1. Input takes only the listed names, which were
  // matched without case earlier ("WEEKLY", "LAST_7D").
  const std::vector<Case> cases = {
      {{"--date-preset", "last_week"},
       "Error: Invalid value for '--date-preset': 'last_week' is not one of " + presets},
      {{"--time-increment", "hourly"},
       "Error: Invalid value for '--time-increment': 'hourly' is not one of " + increments},
      {{"--time-increment", "1"},
       "Error: Invalid value for '--time-increment': '1' is not one of " + increments},
      {{"--breakdown", "age", "--breakdown", "region"},
       "Error: Invalid value for '--breakdown': 'region' is not one of 'age', 'gender', "
       "'country', 'publisher_platform', 'device_platform', 'platform_position', "
       "'impression_device'."},
      {{"--limit", "ten"},
       "Error: Invalid value for '-l' / '--limit': 'ten' is not a valid integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = orvo.run(insights_get(c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Refused choices also print a help hint as a second line, which the date-pairing errors do
    // not.
    EXPECT_EQ(r.err, c.first_line + "\nTry 'orvo ads insights get --help' for help.\n");
  }
  EXPECT_TRUE(s.requests().empty());
}

// A failed request exits with status 4 and prints nothing to standard output. error_user_title is
// never shown, and error_user_msg gets its own line only when it is not empty.
TEST_F(InsightsTest, AFailedRequestPrintsTheErrorAndTheUserMessageWhenThereIsOne) {
  struct Case {
    Json body;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{{"error",
         {{"message", "Invalid parameter"},
          {"code", 100},
          {"error_user_title", "Bad dates"},
          {"error_user_msg", "The end date is before the start date."}}}},
       "Error: API error (100): Invalid parameter\nThe end date is before the start date.\n"},
      {{{"error", {{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", ""}}}},
       "Error: API error (100): Invalid parameter\n"},
      {{{"error", {{"message", "Rate limited"}, {"code", 17}}}},
       "Error: API error (17): Rate limited\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    s.clear_requests();
    // Each case sets a fault answering GET c1/insights with status 400 and that case's JSON body.
    sim::Fault f;
    f.method = "GET";
    f.path = "c1/insights";
    f.status = 400;
    f.body = c.body;
    s.fault(f);
    const Result r = orvo.run(insights_get({"--campaign-id", "c1"}));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // Exactly one request per case: the failed request is not retried.
    EXPECT_EQ(s.requests().size(), 1u);
  }

  // An error answer that is not JSON is still a failed request, not a printed body.
  sim::Fault raw;
  raw.method = "GET";
  raw.path = "act_1/insights";
  // raw_body sends the raw text instead of a JSON body, here with status 502.
  raw.kind = sim::FaultKind::raw_body;
  raw.status = 502;
  raw.raw = "<html>Bad Gateway</html>";
  s.fault(raw);
  const Result r = orvo.run(insights_get({}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 is a starts-with check. Only the prefix is fixed, since the rest is
  // built from a body that is not JSON.
  EXPECT_EQ(r.err.rfind("Error: API error (", 0), 0u) << r.err;
}

// In the sandbox, a newcomer who builds a campaign and an ad set reads their reports, and the
// account's, with the ids and names that orvo showed them.
TEST(InsightsSandbox, ACampaignBuiltInTheSessionHasAReport) {
  // Uses its own simulator rather than the fixture, so only sandbox content is present.
  sim::Simulator s;
  // The account act_1000 used below goes with this sandbox, as the expected account_id "1000"
  // shows.
  s.add_sandbox();
  s.set_time(1773835200);  // 2026-03-18T12:00:00Z
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1000";
  // Runs a create command with JSON output and returns the id of the single row. parse is called
  // with exceptions off, so bad output becomes a discarded value; the array check then rejects it
  // and an empty string is returned.
  const auto created = [&](const Args& args) {
    const Result r = orvo.run(orvo::testing::concat({"--output", "json"}, args));
    EXPECT_EQ(r.status, 0) << r.err;
    const Json rows = Json::parse(r.out, nullptr, false);
    return rows.is_array() && rows.size() == 1 ? rows[0].value("id", "") : std::string();
  };
  const std::string campaign = created(
      {"ads", "campaign", "create", "--name", "Summer Sale", "--objective", "OUTCOME_SALES"});
  // ASSERT stops the test here, so later steps never run with an empty id.
  ASSERT_FALSE(campaign.empty());
  const std::string tranche =
      created({"ads", "tranche", "create", campaign, "--name", "US buyers", "--optimization-goal",
               "LINK_CLICKS", "--billing-event", "IMPRESSIONS", "--daily-budget", "1000",
               "--targeting-countries", "US"});
  ASSERT_FALSE(tranche.empty());

  struct Case {
    Args args;
    Json ids;
    std::size_t rows;
  };
  // Rows carry the ids and names of their own node and of every level above it. The ad set level
  // uses the adset_id and adset_name keys.
  const Json account = {{"account_id", "1000"}, {"account_name", "Sandbox account"}};
  Json in_campaign = account;
  in_campaign["campaign_id"] = campaign;
  in_campaign["campaign_name"] = "Summer Sale";
  Json in_tranche = in_campaign;
  in_tranche["adset_id"] = tranche;
  in_tranche["adset_name"] = "US buyers";
  // The fixed clock fixes the row counts. With no options, all_days gives 1 row. last_7d daily
  // gives 7, one per day, and the explicit range split monthly spans three months, giving 3.
  const std::vector<Case> cases = {
      {{}, account, 1},
      {{"--campaign-id", campaign, "--date-preset", "last_7d", "--time-increment", "daily"},
       in_campaign,
       7},
      {{"--tranche-id", tranche, "--since", "2026-01-01", "--until", "2026-03-18",
        "--time-increment", "monthly"},
       in_tranche,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = orvo.run(insights_get(c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json body = Json::parse(r.out);
    ASSERT_EQ(body["data"].size(), c.rows) << r.out;
    for (const Json& row : body["data"]) {
      // Every row must hold each expected id pair with an equal value, and a key for each default
      // metric.
      for (const auto& [key, value] : c.ids.items()) EXPECT_EQ(row[key], value) << key;
      for (const char* metric : {"spend", "impressions", "clicks", "ctr", "cpc", "reach"})
        EXPECT_TRUE(row.contains(metric)) << metric;
    }
  }
}

TEST_F(InsightsTest, HelpListsTheOptionsWithTheirDefaults) {
  const Result r = orvo.run(insights_get({"--help"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Query ad performance insights. Prints the raw Plexa API response."),
            std::string::npos);
  // The help text is checked by substring, so its layout and wrapping may change without failing
  // the test.
  for (const std::string& part : std::vector<std::string>{
           "[default: last_30d]", "[default: all_days]", "[default: " + DEFAULT_FIELDS + "]",
           "[default: 50]", "--breakdown [age|gender|country|", "Filter to a specific ad set."}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // Asking for help sends no request.
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
