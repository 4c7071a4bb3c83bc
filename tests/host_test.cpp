// The command host: global options and their variables, usage errors, help, and what happens to
// failures that escape a command. A test-only group stands in for the real ones where the host's
// own behaviour is under test; the campaign group and the built binary cover the real wiring.
#include "orvo/host.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "kinnet_business/api.hpp"
#include "orvo/cli.hpp"
#include "orvo/status.hpp"
#include "simulator.hpp"
#include "support.hpp"

namespace {

namespace cli = orvo::cli;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::run_binary;
using orvo::testing::run_groups;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

std::string shown(const std::optional<std::string>& v) {
  return v ? "[" + *v + "]" : "-";
}

// Group `t`: `ctx` reports the context it was given; `need` has a required argument and option;
// `boom` runs `action`.
struct TestGroup {
  std::optional<std::string> seen;  // the context as `ctx` saw it
  bool ran = false;
  std::function<void()> action;
  std::string item;
  std::optional<std::string> name;

  std::function<void(CLI::App&)> add() {
    return [this](CLI::App& ads) {
      CLI::App& grp =
          cli::group(ads, "t",
                     "Test group.\n"
                     "\n"
                     "    The quick brown fox jumps over the lazy dog again and again.\n");
      cli::command(grp, "ctx", "Show the context.", [this](orvo::Context& ctx) {
        ran = true;
        seen = "account=" + shown(ctx.ad_account_id) + " business=" + shown(ctx.business_id) +
               " output=" + shown(ctx.output) + " format=" + ctx.output_format() +
               " io=" + (ctx.io != nullptr ? "set" : "null");
      });
      CLI::App& need =
          cli::command(grp, "need", "Needs things.", [this](orvo::Context&) { ran = true; });
      cli::argument(need, "ITEM_ID", item);
      cli::text(need, "--name", name, "Name.")->required();
      cli::command(grp, "boom", "Fails.", [this](orvo::Context&) {
        ran = true;
        action();
      });
    };
  }
};

TEST(HostContext, GlobalOptionsWinOverVariablesAndGoAnywhere) {
  const Env vars = {{"AD_ACCOUNT_ID", "act_env"}, {"BUSINESS_ID", "biz_env"}};
  struct Case {
    Args args;
    Env env;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"ads", "t", "ctx"}, {}, "account=- business=- output=- format=table io=set"},
      {{"ads", "t", "ctx"}, vars, "account=[act_env] business=[biz_env] output=- format=table"},
      {{"--ad-account-id", "act_opt", "--business-id", "biz_opt", "ads", "t", "ctx"},
       vars,
       "account=[act_opt] business=[biz_opt]"},
      // Given empty, the option still wins: the command then reports that no account is set.
      {{"--ad-account-id", "", "--business-id=", "ads", "t", "ctx"},
       vars,
       "account=[] business=[]"},
      {{"ads", "t", "ctx", "--ad-account-id", "act_after", "--output", "json"},
       vars,
       "account=[act_after] business=[biz_env] output=[json] format=json"},
      {{"ads", "--output", "json", "t", "ctx"}, {}, "output=[json] format=json"},
      {{"ads", "t", "--ad-account-id=act_mid", "ctx"}, {}, "account=[act_mid]"},
      {{"--output", "table", "ads", "t", "ctx", "--output", "json"}, {}, "output=[json]"},
      {{"--output", "table", "ads", "t", "ctx"}, {}, "output=[table] format=table"},
  };
  for (const auto& c : cases) {
    TestGroup g;
    const Result r = run_groups(c.args, g.add(), c.env);
    const std::string line = ::testing::PrintToString(c.args);
    ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
    ASSERT_TRUE(g.seen) << line;
    EXPECT_NE(g.seen->find(c.expected), std::string::npos)
        << line << "\n  got:  " << *g.seen << "\n  want: " << c.expected;
  }
}

TEST(HostUsage, HelpAnywhereAndGroupsWithoutACommandShowHelp) {
  struct Case {
    Args args;
    int status;
    std::string usage;  // first line of stdout
  };
  const std::vector<Case> cases = {
      {{}, 2, "Usage: orvo [OPTIONS] COMMAND [ARGS]..."},
      {{"--output", "json"}, 2, "Usage: orvo [OPTIONS] COMMAND [ARGS]..."},
      {{"ads"}, 2, "Usage: orvo ads [OPTIONS] COMMAND [ARGS]..."},
      {{"ads", "t"}, 2, "Usage: orvo ads t [OPTIONS] COMMAND [ARGS]..."},
      {{"--help"}, 0, "Usage: orvo [OPTIONS] COMMAND [ARGS]..."},
      {{"ads", "-h"}, 0, "Usage: orvo ads [OPTIONS] COMMAND [ARGS]..."},
      {{"ads", "t", "need", "--help"}, 0, "Usage: orvo ads t need [OPTIONS] ITEM_ID"},
      {{"--help", "ads", "t", "need"}, 0, "Usage: orvo ads t need [OPTIONS] ITEM_ID"},
      {{"ads", "t", "need", "1", "-h", "--name", "x"},
       0,
       "Usage: orvo ads t need [OPTIONS] ITEM_ID"},
  };
  for (const auto& c : cases) {
    TestGroup g;
    const Result r = run_groups(c.args, g.add());
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << line;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.usage) << line;
    EXPECT_EQ(r.err, "") << line;
    EXPECT_FALSE(g.ran) << line;
  }
}

TEST(HostUsage, RootHelpListsGlobalOptionsAndAds) {
  TestGroup g;
  const Result r = run_groups({"--help"}, g.add());
  EXPECT_EQ(r.status, 0);
  const std::string options =
      "Options:\n"
      "  --output [table|json]  Output format.\n"
      "  --ad-account-id TEXT   Ad account ID (act_ prefix optional). Overrides\n"
      "                         AD_ACCOUNT_ID.\n"
      "  --business-id TEXT     Business ID. Overrides BUSINESS_ID.\n"
      "  -h, --help             Show this message and exit.\n"
      "\n"
      "Commands:\n"
      "  ads  Manage the ad platform's objects, reports and accounts.\n";
  EXPECT_NE(r.out.find(options), std::string::npos) << r.out;
}

TEST(HostUsage, HelpIsWrappedToTheColumnsVariable) {
  const std::string wide = "  The quick brown fox jumps over the lazy dog again and again.\n";
  const std::string narrow =
      "  The quick brown fox jumps\n"
      "  over the lazy dog again and\n"
      "  again.\n";
  struct Case {
    Env env;
    std::string paragraph;
  };
  const std::vector<Case> cases = {
      {{}, wide},
      {{{"COLUMNS", "30"}}, narrow},
      {{{"COLUMNS", "wide"}}, wide},
      {{{"COLUMNS", ""}}, wide},
  };
  for (const auto& c : cases) {
    TestGroup g;
    const Result r = run_groups({"ads", "t", "--help"}, g.add(), c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n\n" + c.paragraph + "\n"), std::string::npos) << r.out;
  }
}

TEST(HostUsage, ErrorsNameTheCulpritAndRunNothing) {
  struct Case {
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"ads", "t", "need"},
       "Error: Missing argument 'ITEM_ID'.\nTry 'orvo ads t need --help' for help.\n"},
      {{"ads", "t", "need", "1"},
       "Error: Missing option '--name'.\nTry 'orvo ads t need --help' for help.\n"},
      {{"ads", "t", "nope"}, "Error: No such command 'nope'.\nTry 'orvo ads t --help' for help.\n"},
      {{"nope"}, "Error: No such command 'nope'.\nTry 'orvo --help' for help.\n"},
      // A help request does not make an unknown command known.
      {{"ads", "nope", "--help"},
       "Error: No such command 'nope'.\nTry 'orvo ads --help' for help.\n"},
      {{"--output", "json", "ads", "t", "nope", "--help"},
       "Error: No such command 'nope'.\nTry 'orvo ads t --help' for help.\n"},
      {{"ads", "t", "need", "1", "--name", "x", "--foo"},
       "Error: No such option: --foo\nTry 'orvo ads t need --help' for help.\n"},
      {{"--foo", "ads", "t", "need"},
       "Error: No such option: --foo\nTry 'orvo ads t need --help' for help.\n"},
      {{"--output", "xml", "ads", "t", "need", "1", "--name", "x"},
       "Error: Invalid value for '--output': 'xml' is not one of 'table', 'json'.\n"
       "Try 'orvo --help' for help.\n"},
      {{"--output", "JSON", "ads", "t", "ctx"},
       "Error: Invalid value for '--output': 'JSON' is not one of 'table', 'json'.\n"
       "Try 'orvo --help' for help.\n"},
      {{"ads", "t", "need", "1", "--name", "x", "--output"},
       "Error: Option '--output' requires an argument.\nTry 'orvo ads t need --help' for help.\n"},
      {{"ads", "t", "ctx", "extra"},
       "Error: Got unexpected extra argument (extra)\nTry 'orvo ads t ctx --help' for help.\n"},
  };
  for (const auto& c : cases) {
    TestGroup g;
    const Result r = run_groups(c.args, g.add());
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_FALSE(g.ran) << line;
  }
}

TEST(HostFailures, WhatEscapesACommandEndsWithOneReport) {
  struct Case {
    std::string what;
    std::function<void()> action;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"unexpected exception", [] { throw std::runtime_error("disk\nfull"); }, 1,
       "Error: unexpected failure: disk full\n"},
      {"not an exception", [] { throw 42; }, 1, "Error: unexpected failure.\n"},
      {"exit status", [] { throw orvo::Exit{orvo::Status::usage}; }, 2, ""},
      {"request failure",
       [] {
         throw kinnet_business::KinnetRequestError(
             "Unsupported request", 100,
             {{"error", {{"message", "Unsupported request"}, {"error_user_msg", "Not shown."}}}});
       },
       4, "Error: API error (100): Unsupported request\n"},
      {"configuration", [] { throw kinnet_business::ConfigurationError("No access token."); }, 2,
       "Error: No access token.\n"},
  };
  for (const auto& c : cases) {
    TestGroup g;
    g.action = c.action;
    const Result r = run_groups({"ads", "t", "boom"}, g.add());
    EXPECT_TRUE(g.ran) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// The real groups: the account the host selects is the one the platform is asked about.
TEST(HostWithCampaigns, SelectedAccountAndFormatReachTheCommand) {
  struct Case {
    Args args;
    int status;
    std::string path;  // of the one request; "" for none
    bool json;
  };
  const std::vector<Case> cases = {
      {{"ads", "campaign", "list"}, 0, "act_env/campaigns", false},
      {{"--ad-account-id", "act_opt", "ads", "campaign", "list"}, 0, "act_opt/campaigns", false},
      {{"ads", "campaign", "list", "--ad-account-id", "act_opt", "--output", "json"},
       0,
       "act_opt/campaigns",
       true},
      {{"--ad-account-id", "", "ads", "campaign", "list"}, 2, "", false},
  };
  for (const auto& c : cases) {
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_env"}, {"name", "Env"}});
    s.add("Ledger", {{"id", "act_opt"}, {"name", "Opt"}});
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_env";
    const Result r = orvo.run(c.args);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    const auto requests = s.requests();
    if (c.path.empty()) {
      EXPECT_TRUE(requests.empty()) << line;
      EXPECT_EQ(r.err,
                "Error: No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID "
                "environment variable.\n")
          << line;
      continue;
    }
    ASSERT_EQ(requests.size(), 1u) << line;
    EXPECT_EQ(requests[0].method, "GET") << line;
    EXPECT_EQ(requests[0].path, c.path) << line;
    EXPECT_EQ(nlohmann::ordered_json::accept(r.out), c.json) << line << "\n" << r.out;
  }
}

TEST(HostBinary, HelpAndUsageErrorsOfTheBuiltProgram) {
  const Result help = run_binary(ORVO_BINARY, {"ads", "campaign", "--help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: orvo ads campaign [OPTIONS] COMMAND [ARGS]...\n"
                           "\n"
                           "  Manage campaigns.\n"
                           "\n"
                           "  Examples:\n"
                           "      orvo ads campaign list\n",
                           0),
            0u)
      << help.out;
  EXPECT_NE(help.out.find("Commands:\n"
                          "  create  Create a campaign.\n"
                          "  delete  Delete a campaign.\n"
                          "  get     Get details for a specific campaign.\n"
                          "  list    List campaigns in the ad account.\n"
                          "  update  Update a campaign.\n"),
            std::string::npos)
      << help.out;

  // COLUMNS is read from the real environment.
  const Result narrow = run_binary(ORVO_BINARY, {"--help"}, {{"COLUMNS", "40"}});
  EXPECT_EQ(narrow.status, 0);
  EXPECT_NE(narrow.out.find("  Commands print tables by default;\n"
                            "  --output json prints JSON for scripts.\n"),
            std::string::npos)
      << narrow.out;

  const Result bad = run_binary(ORVO_BINARY, {"ads", "campaign", "list", "--limit", "x"}, {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "Error: Invalid value for '-l' / '--limit': 'x' is not a valid integer.\n"
            "Try 'orvo ads campaign list --help' for help.\n");

  const Result bare = run_binary(ORVO_BINARY, {}, {});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out.rfind("Usage: orvo [OPTIONS] COMMAND [ARGS]...\n", 0), 0u);
}

// A stream that takes nothing: every write fails as a full disk or a closed descriptor would.
class RefusingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(HostOutput, OutputThatCannotBeWrittenIsAFailure) {
  struct Case {
    std::string what;
    Args args;  // `boom` prints a record, then ends with status 3 when `fails`
    bool fails;
    int error;  // as the stream reports it
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"full disk",
       {"--help"},
       false,
       ENOSPC,
       1,
       "Error: Could not write to standard output: No space left on device.\n"},
      {"closed",
       {"ads", "t", "boom"},
       false,
       EBADF,
       1,
       "Error: Could not write to standard output: Bad file descriptor.\n"},
      {"cause unknown", {"--help"}, false, 0, 1, "Error: Could not write to standard output.\n"},
      {"reader gone", {"ads", "t", "boom"}, false, EPIPE, 1, ""},
      {"a failure of its own keeps its status",
       {"ads", "t", "boom"},
       true,
       ENOSPC,
       4,
       "Error: Could not write to standard output: No space left on device.\n"},
      {"nothing written", {"ads", "t", "need", "x", "--name", "n"}, false, ENOSPC, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::istringstream in;
    std::ostringstream err;
    orvo::Io io{in, out, err, nullptr, false, false, [&c] { return c.error; }};
    TestGroup g;
    g.action = [&] {
      io.out << "[]\n";
      if (c.fails) throw orvo::Exit{orvo::Status::request_failed};
    };
    std::vector<const char*> argv = {"orvo"};
    for (const auto& a : c.args) argv.push_back(a.c_str());

    const int status =
        orvo::run_with_groups(static_cast<int>(argv.size()), argv.data(), io, g.add());

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(HostBinary, OutputToAFullDiskOrAClosedStdoutFails) {
  sim::Simulator s;
  s.add("Campaign", {{"name", "A"}}, "act_1", "campaigns");
  const Env env = {{"ORVO_ACCESS_TOKEN", "test-token"},
                   {"ORVO_API_URL", s.base_url()},
                   {"AD_ACCOUNT_ID", "act_1"}};
  struct Case {
    std::string redirect;
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {">/dev/full",
       {"--help"},
       "Error: Could not write to standard output: No space left on device.\n"},
      {">/dev/full",
       {"--output", "json", "ads", "campaign", "list"},
       "Error: Could not write to standard output: No space left on device.\n"},
      {">&-",
       {"ads", "campaign", "list"},
       "Error: Could not write to standard output: Bad file descriptor.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect + " " + ::testing::PrintToString(c.args));
    Args args = {"-c", "exec \"$0\" \"$@\" " + c.redirect, ORVO_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run_binary("/bin/sh", args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The request still went out once: only the printing failed.
  EXPECT_EQ(orvo::testing::requests_of(s, "GET").size(), 2u);
}

// A listing larger than the output buffer goes to the descriptor in large pieces: a write that
// fails there is reported as any other, in tables and JSON.
TEST(HostBinary, ALargeListingToAFullDiskFails) {
  sim::Simulator s;
  for (int i = 0; i < 300; ++i)
    s.add("Campaign", {{"name", std::string(400, 'a') + std::to_string(i)}}, "act_1", "campaigns");
  const Env env = {{"ORVO_ACCESS_TOKEN", "test-token"},
                   {"ORVO_API_URL", s.base_url()},
                   {"AD_ACCOUNT_ID", "act_1"}};
  for (const std::string format : {"table", "json"}) {
    SCOPED_TRACE(format);
    const Result r = run_binary("/bin/sh",
                                {"-c", "exec \"$0\" \"$@\" >/dev/full", ORVO_BINARY, "--output",
                                 format, "ads", "campaign", "list", "--limit", "300"},
                                env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not write to standard output: No space left on device.\n");
  }
}

// What orvo prints when its standard output or standard error (`fd`, 1 or 2) is a non-blocking
// pipe that is full when it starts: the reader pauses, then takes a little at a time, so that
// every write meets a full pipe at first. The other stream is read as it comes. `cpu` is the
// processor time the child used in all, in seconds.
struct Piped {
  Result result;
  double cpu = 0;
};
Piped run_on_a_full_nonblocking_pipe(int fd, const Args& args, const Env& env,
                                     std::chrono::milliseconds pause) {
  int pipes[2][2];
  if (::pipe2(pipes[0], O_CLOEXEC) != 0 || ::pipe2(pipes[1], O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  const int slow = pipes[fd - 1][0];
  const int other = pipes[2 - fd][0];
  const int slow_end = pipes[fd - 1][1];
  ::fcntl(slow_end, F_SETFL, ::fcntl(slow_end, F_GETFL) | O_NONBLOCK);
  // Full to the last byte: large pieces first, then single bytes into the last page.
  std::size_t filled = 0;
  const std::string filler(4096, 'f');
  for (const std::size_t piece : {filler.size(), std::size_t{1}}) {
    for (ssize_t n; (n = ::write(slow_end, filler.data(), piece)) > 0;)
      filled += static_cast<std::size_t>(n);
  }
  orvo::testing::SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), pipes[0][1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), pipes[1][1], 2);
  orvo::testing::SpawnVectors vectors(ORVO_BINARY, args, env);
  // A writer that blocks for ever is ended at its limit, which ends the reads below.
  orvo::testing::Child child(ORVO_BINARY, actions.get(), vectors);
  ::close(pipes[0][1]);
  ::close(pipes[1][1]);

  Piped piped;
  std::string& slow_text = fd == 1 ? piped.result.out : piped.result.err;
  std::string& other_text = fd == 1 ? piped.result.err : piped.result.out;
  std::thread reader([&] {
    std::this_thread::sleep_for(pause);
    char piece[4096];
    for (;;) {
      const ssize_t n = ::read(slow, piece, sizeof piece);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
      if (n > 0) slow_text.append(piece, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  char piece[4096];
  for (ssize_t n; (n = ::read(other, piece, sizeof piece)) != 0;) {
    if (n > 0) other_text.append(piece, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  reader.join();
  ::close(slow);
  ::close(other);
  slow_text.erase(0, filled);
  rusage usage{};
  piped.result.status = child.wait(&usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  piped.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return piped;
}

// A parent may hand orvo a non-blocking pipe and read it slowly: a full pipe is waited on, and
// everything arrives, on standard output whether written through the buffer (a table) or in large
// pieces (JSON), and on standard error (a short report, and a long one).
TEST(HostBinary, ANonBlockingStreamReadSlowlyGetsEverything) {
  sim::Simulator s;
  for (int i = 0; i < 400; ++i)
    s.add("Campaign", {{"name", std::string(1000, 'a') + std::to_string(i)}}, "act_1", "campaigns");
  const Env env = {{"ORVO_ACCESS_TOKEN", "test-token"},
                   {"ORVO_API_URL", s.base_url()},
                   {"AD_ACCOUNT_ID", "act_1"}};
  Env without_account = env;
  without_account.erase("AD_ACCOUNT_ID");
  // Past the pipe's 64 KiB, before the report is cut short.
  const kinnet_business::Json long_report = {
      {"message", "Invalid parameter"},
      {"code", 100},
      {"error_user_msg", kinnet_business::Json(20, std::string(4000, 'u'))}};
  struct Case {
    int fd;
    Args args;
    Env env;
    std::size_t at_least;  // bytes on the slow stream
  };
  const std::vector<Case> cases = {
      {1, {"--output", "table", "ads", "campaign", "list", "--limit", "400"}, env, 400 * 1000},
      {1, {"--output", "json", "ads", "campaign", "list", "--limit", "400"}, env, 400 * 1000},
      {2, {"ads", "campaign", "list"}, without_account, 60},
      {2,
       {"ads", "creative", "create", "--name", "N", "--page-id", "P", "--body", "B"},
       env,
       16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    if (c.args[1] == "creative") s.error_next("POST", "act_1/adcreatives", long_report);
    const Result expected = run_binary(ORVO_BINARY, c.args, c.env);
    ASSERT_GE((c.fd == 1 ? expected.out : expected.err).size(), c.at_least) << expected.err;
    if (c.args[1] == "creative") s.error_next("POST", "act_1/adcreatives", long_report);

    const Result r =
        run_on_a_full_nonblocking_pipe(c.fd, c.args, c.env, std::chrono::milliseconds(500)).result;
    EXPECT_EQ(r.status, expected.status);
    EXPECT_EQ(r.out.size(), expected.out.size());
    EXPECT_TRUE(r.out == expected.out);
    EXPECT_EQ(r.err.size(), expected.err.size());
    EXPECT_TRUE(r.err == expected.err);
  }
}

// A full pipe is waited on without spinning: a reader that pauses for two seconds costs the child
// little more processor time than one that reads at once, on either stream. Processor time, not
// wall time, so a busy machine only makes a spinning wait look cheaper; and the difference, so
// that a slow start (a sanitised build) is not counted.
TEST(HostBinary, AFullNonBlockingStreamIsWaitedOnWithoutSpinning) {
  sim::Simulator s;
  const Env env = {{"ORVO_ACCESS_TOKEN", "test-token"}, {"ORVO_API_URL", s.base_url()}};
  for (const auto& [fd, args] :
       std::vector<std::pair<int, Args>>{{1, {"--help"}}, {2, {"ads", "campaign", "list"}}}) {
    SCOPED_TRACE(fd);
    const Piped at_once = run_on_a_full_nonblocking_pipe(fd, args, env, {});
    ASSERT_NE((fd == 1 ? at_once.result.out : at_once.result.err), "");

    const Piped paused = run_on_a_full_nonblocking_pipe(fd, args, env, std::chrono::seconds(2));
    EXPECT_EQ(paused.result.out, at_once.result.out);
    EXPECT_EQ(paused.result.err, at_once.result.err);
    EXPECT_LT(paused.cpu - at_once.cpu, 0.5);
  }
}

// Runs `program` with its standard output on a new pseudo-terminal `columns` wide (no line-break
// translation) and its errors on a pipe.
Result run_on_a_terminal(const std::string& program, const Args& args, const Env& env,
                         unsigned short columns) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0)
    throw std::runtime_error("pseudo-terminal");
  const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  int err[2];
  if (terminal < 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("open");
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  termios mode{};
  ::tcgetattr(terminal, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::ioctl(terminal, TIOCSWINSZ, &size) != 0 || ::tcsetattr(terminal, TCSANOW, &mode) != 0)
    throw std::runtime_error("terminal settings");

  orvo::testing::SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), terminal, 1);
  posix_spawn_file_actions_adddup2(actions.get(), err[1], 2);
  orvo::testing::SpawnVectors vectors(program, args, env);
  orvo::testing::Child child(program, actions.get(), vectors);
  ::close(terminal);
  ::close(err[1]);

  Result result;
  char piece[4096];
  // Once the program has ended and the terminal has no other holder, reading it fails with EIO.
  for (ssize_t n; (n = ::read(master, piece, sizeof piece)) != 0;) {
    if (n > 0) result.out.append(piece, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  for (ssize_t n; (n = ::read(err[0], piece, sizeof piece)) != 0;) {
    if (n > 0) result.err.append(piece, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(master);
  ::close(err[0]);
  result.status = child.wait();
  return result;
}

// Shells do not export COLUMNS: on a terminal, help takes the terminal's own width, laid out as
// COLUMNS of that width lays it out on a pipe. A set COLUMNS still wins, and a terminal that does
// not know its width gets what a pipe gets.
TEST(HostBinary, HelpOnATerminalTakesItsWidthUnlessColumnsIsSet) {
  struct Case {
    unsigned short terminal;
    Env env;
    Env on_a_pipe;  // the environment that gives the same help on a pipe
  };
  const std::vector<Case> cases = {
      {50, {}, {{"COLUMNS", "50"}}},
      {132, {}, {{"COLUMNS", "132"}}},
      {0, {}, {}},
      {50, {{"COLUMNS", "100"}}, {{"COLUMNS", "100"}}},
  };
  for (const Args& args : {Args{"--help"}, Args{"ads", "campaign", "create", "--help"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(args) + " on " + std::to_string(c.terminal) +
                   " columns, COLUMNS " + (c.env.empty() ? "unset" : c.env.begin()->second));
      const Result expected = run_binary(ORVO_BINARY, args, c.on_a_pipe);
      ASSERT_EQ(expected.status, 0) << expected.err;
      const Result r = run_on_a_terminal(ORVO_BINARY, args, c.env, c.terminal);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, expected.out);
    }
  }
}

}  // namespace
