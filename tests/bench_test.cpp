// scripts/bench keeps working: run at a tiny size against the programs of this build, it prints
// its table with a row for every job. Nothing here looks at the times. Neither it, nor a program
// that the tests run and stop, leaves a process or a folder behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::testing::describe;
using orvo::testing::left_running;
using orvo::testing::Result;
using orvo::testing::run_binary;
using orvo::testing::running_with;
using orvo::testing::TempDir;
using Env = std::map<std::string, std::string>;

const fs::path ROOT = fs::path(__FILE__).parent_path().parent_path();
const fs::path BUILD = fs::path(ORVO_BINARY).parent_path();

// The environment of a bench run whose temporary folders go below `tmpdir`.
Env bench_env(const std::string& tmpdir) {
  Env env = {{"ORVO_BENCH_PAGE", "10"}, {"TMPDIR", tmpdir}};
  for (const char* name : {"PATH", "HOME", "CXX"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

bool is_empty(const std::string& dir) {
  return fs::is_empty(dir);
}

// The bench measures the Release build's programs; a sanitised orvo measured is no figure.
class Bench : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orvo::testing::SANITIZED) GTEST_SKIP() << "the bench runs in the Release build";
  }
};

TEST_F(Bench, PrintsItsTableAtATinySize) {
  TempDir tmp;
  const Result r = run_binary("/bin/bash",
                              {(ROOT / "scripts" / "bench").string(), "--build", BUILD.string(),
                               "--runs", "1", "--sizes", "25", "--upload-mib", "1", "--no-floors"},
                              bench_env(tmp.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string row :
       {"| job | reference | ratio", "| `orvo --help` | skipped: --no-floors",
        "| `orvo ads creative create --help` | skipped: --no-floors",
        "| `orvo ads campaign get ID` | curl GET | ",
        "| `orvo ads campaign list --limit 25` (table) | curl, 3 pages | ",
        "| `orvo --output json ads campaign list --limit 25` | curl, 3 pages | ",
        "| upload a 1 MiB video (`creative create --video`) | curl -F | ",
        "each page made once, then answered from memory"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("held"), std::string::npos) << r.out;
  EXPECT_TRUE(is_empty(tmp.path())) << "a folder of the bench was left in " << tmp.path();
}

// With its floors the bench builds them, checks that each prints the bytes orvo prints on a small
// listing (it fails otherwise), and measures orvo's listings against them and them against curl.
TEST_F(Bench, ItsHeldFloorsBuildAndPrintWhatOrvoPrints) {
  TempDir tmp;
  const Result r = run_binary("/bin/bash",
                              {(ROOT / "scripts" / "bench").string(), "--build", BUILD.string(),
                               "--runs", "1", "--sizes", "25", "--upload-mib", "0"},
                              bench_env(tmp.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string row :
       {"| `orvo --help` | floor program | ",
        "| `orvo ads creative create --help` | floor program | ",
        "| `orvo --output json ads campaign list --limit 25` | held JSON floor | ",
        "| `orvo ads campaign list --limit 25` (table) | held table floor | ",
        "| held JSON floor of 25 records | curl, 3 pages | ",
        "| held table floor of 25 records | curl, 3 pages | "}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
  EXPECT_TRUE(is_empty(tmp.path())) << "a folder of the bench was left in " << tmp.path();
}

// Stopped while it measures, the bench ends the simulator, the measurement and the program being
// measured, and removes its folder. Only the script is signalled, as a user's kill would do.
TEST_F(Bench, StoppedMidRunLeavesNothingBehind) {
  TempDir tmp;
  const std::string mark = "TMPDIR=" + tmp.path();
  orvo::testing::SpawnVectors vectors(
      "/bin/bash",
      {(ROOT / "scripts" / "bench").string(), "--build", BUILD.string(), "--runs", "1000000",
       "--sizes", "1", "--upload-mib", "0", "--no-floors"},
      bench_env(tmp.path()));
  orvo::testing::SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  // However the test ends, the bench's group goes and the script is reaped.
  orvo::testing::Child bench("/bin/bash", actions.get(), vectors);

  // Until both the simulator and a measurement run (a million starts of orvo: it is mid-run).
  bool ended = false, measuring = false;
  const auto give_up = std::chrono::steady_clock::now() + orvo::testing::HUNG_AFTER;
  while (!ended && !measuring && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool sim = false, measure = false;
    for (const auto& [child, cmdline] : running_with(mark)) {
      const std::string program = cmdline.substr(0, cmdline.find('\0'));
      sim = sim || program.ends_with("/orvo-sim");
      measure = measure || program.ends_with("/measure");
    }
    measuring = sim && measure;
    ended = bench.ended();
  }
  ASSERT_FALSE(ended) << "the bench ended before it measured";
  ASSERT_TRUE(measuring) << "the bench did not start measuring";

  ::kill(bench.pid(), SIGTERM);
  // Only the script was signalled: what it ended itself is gone before its group is killed.
  while (!bench.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto left = left_running(mark);
  EXPECT_EQ(bench.wait(), 143);
  EXPECT_TRUE(left.empty()) << describe(left);
  EXPECT_TRUE(is_empty(tmp.path())) << "a folder of the bench was left in " << tmp.path();
}

// A program run with a limit ends with whatever it started, whether it overran the limit or left
// a child running when it ended: nothing outlives the test, and a child that still holds the
// output does not hold the test.
TEST(RunBinary, EndsWhatTheProgramStarted) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    std::string what;
    std::string script;
    std::chrono::milliseconds limit;
    bool overruns;
  };
  const std::vector<Case> cases = {
      {"overruns its limit", "sleep 100000 & wait", milliseconds(300), true},
      // A shell that ends at once: a limit only to fail, rather than hang, when the child holds
      // the test.
      {"ends, its child holding the output", "sleep 100000 & exit 3", seconds(60), false},
      {"ends, its child on its own", "sleep 100000 >/dev/null 2>&1 & exit 3", seconds(60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir marker;  // only for a name no other process has
    const std::string mark = "ORVO_TEST_MARK=" + marker.path();
    const Env env = {{"PATH", "/usr/bin:/bin"}, {"ORVO_TEST_MARK", marker.path()}};
    bool overran = false;
    int status = -1;
    try {
      status = run_binary("/bin/sh", {"-c", c.script}, env, "", c.limit).status;
    } catch (const std::runtime_error&) {
      overran = true;
    }
    EXPECT_EQ(overran, c.overruns);
    if (!c.overruns) {
      EXPECT_EQ(status, 3);
    }
    const auto left = left_running(mark);
    EXPECT_TRUE(left.empty()) << describe(left);
  }
}

// A program read as the host tests read it, with blocking reads of its pipe, is ended at its
// limit with what it started when it hangs: the read ends, the wait says so, nothing is left.
TEST(Child, AHungProgramEndsAtItsLimitWithWhatItStarted) {
  TempDir marker;  // only for a name no other process has
  const std::string mark = "ORVO_TEST_MARK=" + marker.path();
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  orvo::testing::SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
  orvo::testing::SpawnVectors vectors(
      "/bin/sh", {"-c", "echo started; sleep 100000 & sleep 100000"},
      {{"PATH", "/usr/bin:/bin"}, {"ORVO_TEST_MARK", marker.path()}});
  orvo::testing::Child child("/bin/sh", actions.get(), vectors, std::chrono::milliseconds(300));
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(out[0]);
  EXPECT_EQ(text, "started\n");
  EXPECT_THROW(child.wait(), std::runtime_error);
  const auto left = left_running(mark);
  EXPECT_TRUE(left.empty()) << describe(left);
}

// The test process ended by an interrupt, a termination or the loss of its terminal ends its
// children's groups as it goes: what they started outlives it on none of them.
TEST(Child, EndsWithTheTestProcessOnEverySignalThatEndsIt) {
  struct Case {
    int signal;
    const char* name;
  };
  for (const Case& c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    TempDir marker;  // only for a name no other process has
    const std::string mark = "ORVO_TEST_MARK=" + marker.path();
    // A test process of its own gets the signal once its child's own child runs. Nothing of the
    // test's but its child's output pipe goes to the child: a pipe the test holds must not be
    // held open by what is left.
    EXPECT_EXIT(
        {
          ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
          int out[2];
          if (::pipe2(out, O_CLOEXEC) != 0) std::_Exit(1);
          orvo::testing::SpawnActions actions;
          posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
          orvo::testing::SpawnVectors vectors(
              "/bin/sh", {"-c", "sleep 100000 & echo started; wait"},
              {{"PATH", "/usr/bin:/bin"}, {"ORVO_TEST_MARK", marker.path()}});
          orvo::testing::Child child("/bin/sh", actions.get(), vectors);
          ::close(out[1]);
          char first = 0;
          while (::read(out[0], &first, 1) < 0 && errno == EINTR) {
          }
          ::raise(c.signal);
        },
        ::testing::KilledBySignal(c.signal), "");
    const auto left = left_running(mark);
    EXPECT_TRUE(left.empty()) << describe(left);
  }
}

}  // namespace
