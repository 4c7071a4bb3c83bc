// The scripts a developer runs stop cleanly and check what they are given.
//
// scripts/try and scripts/test are each run in a scratch copy of the checkout whose build and test
// run are stand-ins: a `cmake` and a `ctest` first on PATH that either end at once or hang as a
// build or a test run of minutes does, and, for try, a build/orvo-sim that is this build's
// simulator beside a build/orvo that hangs as a stalled command does. The scripts themselves, make
// and the pipes and traps they set up run as they are, so an interrupt lands in the phase it would,
// in seconds and without building. scripts/setup is a no-op there: what it installs is not what is
// tested. As a terminal does on Ctrl-C, the test sends SIGINT to the script's whole process group
// once the phase's stand-in runs, then checks the status, the words, the processes of the run and
// its temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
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

const fs::path ROOT = fs::path(__FILE__).parent_path().parent_path();

// The stand-ins' hangs, each a `sleep` of its own length, so that the test sees which one runs.
const std::string BUILD_HANGS = "1001";
const std::string TESTS_HANG = "1002";
const std::string COMMAND_HANGS = "1003";

// A stand-in `cmake`: configures by making the build folder; `--build` ends at once, hangs (as
// make does on an interrupt, it says "Interrupt" and ends with 2, the case a script must not take
// for a failed build), or fails, in every build folder or only in `fails_in`; for try, a build puts
// in place this build's simulator and either this build's orvo or one that hangs.
std::string cmake_standin(const std::string& build, bool real_orvo, const std::string& fails_in) {
  std::string body = R"(#!/bin/bash
prev=
for arg in "$@"; do
  [ "$prev" = -B ] && mkdir -p "$arg"
  if [ "$arg" = --build ]; then
    echo "[ 50%] Building CXX object"
)";
  if (build == "hangs") {
    body +=
        "    trap 'kill $!; echo \"make: *** [all] Interrupt\"; exit 2' INT\n"
        "    sleep " +
        BUILD_HANGS + " & wait\n";
  } else if (build == "fails") {
    const std::string fail = "echo 'error: it does not compile'; exit 2";
    body += fails_in.empty()
                ? "    " + fail + "\n"
                : "    case \" $* \" in *\" --build " + fails_in + " \"*) " + fail + ";; esac\n";
  }
  body += R"(    mkdir -p build
    ln -sf ")" +
          std::string(ORVO_SIM_BINARY) + R"(" build/orvo-sim
)";
  if (real_orvo) {
    body += "    ln -sf \"" + std::string(ORVO_BINARY) + "\" build/orvo\n";
  } else {
    body += "    printf '#!/bin/bash\\nexec sleep " + COMMAND_HANGS +
            "\\n' >build/orvo\n"
            "    chmod +x build/orvo\n";
  }
  body += R"(    exit 0
  fi
  prev=$arg
done
)";
  return body;
}

// A stand-in `ctest`: a test passes, then the run ends or hangs; in the build folder `fails_in`,
// the test fails instead, saying why, and the run ends with ctest's 8.
std::string ctest_standin(bool hangs, const std::string& fails_in) {
  std::string body = "#!/bin/bash\necho '    Start 1: Suite'\n";
  if (!fails_in.empty()) {
    body += "if [ \"${PWD##*/}\" = " + fails_in +
            " ]; then\n"
            "  echo '1/1 Test #1: Suite ........***Failed    0.01 sec'\n"
            "  echo 'Expected equality of these values'\n"
            "  echo '0% tests passed, 1 tests failed out of 1'\n"
            "  exit 8\n"
            "fi\n";
  }
  return body + "echo '1/1 Test #1: Suite ........   Passed    0.01 sec'\n" +
         (hangs ? "exec sleep " + TESTS_HANG + "\n" : "echo '100% tests passed'\n");
}

// For a real build of try's two targets, in seconds: a project whose `orvo` and `orvo-sim` are
// made in a few steps each, as CMake's make files build them, and are this build's programs.
std::string tiny_project() {
  std::string text = "cmake_minimum_required(VERSION 3.22)\nproject(tiny NONE)\n";
  const auto target = [&](const std::string& name, const std::string& library,
                          const std::string& binary, int steps) {
    std::string outputs;
    for (int i = 1; i <= steps; ++i) {
      const std::string step = library + std::to_string(i);
      text += "add_custom_command(OUTPUT " + step + " COMMAND ${CMAKE_COMMAND} -E touch " + step +
              " COMMENT \"Building " + step + "\")\n";
      outputs += " " + step;
    }
    text += "add_custom_target(" + library + " DEPENDS" + outputs + ")\n";
    text += "add_custom_target(" + name + " COMMAND ${CMAKE_COMMAND} -E create_symlink " + binary +
            " " + name + " COMMENT \"Linking " + name + "\")\n";
    text += "add_dependencies(" + name + " " + library + ")\n";
  };
  target("orvo", "orvo_core", ORVO_BINARY, 5);
  target("orvo-sim", "orvo_sim", ORVO_SIM_BINARY, 3);
  text += "add_custom_target(programs)\nadd_dependencies(programs orvo orvo-sim)\n";
  return text;
}

// A scratch checkout holding the scripts under test and stand-ins for what they run.
class Scratch {
 public:
  // `fails_in`: the one build folder in which a failing build or the tests fail.
  Scratch(const std::string& build, bool tests_hang, bool real_orvo = false,
          const std::string& fails_in = "") {
    for (const char* script : {"try", "test", "jobs", "leftovers", "configure"})
      fs::copy_file(ROOT / "scripts" / script,
                    dir_.write(std::string("repo/scripts/") + script, ""),
                    fs::copy_options::overwrite_existing);
    dir_.write("repo/scripts/setup", "");
    // The folders scripts/test checks the layout of, empty.
    for (const char* folder : {"src", "sim", "tests", "fuzz"})
      fs::create_directories(fs::path(dir_.path()) / "repo" / folder);
    if (build == "real") {
      dir_.write("repo/CMakeLists.txt", tiny_project());
    } else {
      standin("cmake", cmake_standin(build, real_orvo, fails_in));
    }
    standin("ctest", ctest_standin(tests_hang, fails_in));
    standin("clang-format", "#!/bin/sh\n");
    fs::create_directories(tmp());
  }

  std::string script(const std::string& name) const { return repo() + "/scripts/" + name; }
  std::string repo() const { return dir_.path() + "/repo"; }
  // The run's TMPDIR.
  std::string tmp() const { return dir_.path() + "/tmp"; }
  // In the environment of every process of the run, and of no other.
  std::string mark() const { return "ORVO_TEST_MARK=" + dir_.path(); }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> env = {{"PATH", dir_.path() + "/bin:/usr/bin:/bin"},
                                              {"TMPDIR", tmp()},
                                              {"JOBS", "2"},
                                              {"ORVO_TEST_MARK", dir_.path()}};
    if (const char* home = std::getenv("HOME")) env["HOME"] = home;
    return env;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_.path() + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string out_file() const { return dir_.path() + "/out"; }
  std::string err_file() const { return dir_.path() + "/err"; }

 private:
  void standin(const std::string& name, const std::string& body) {
    fs::permissions(dir_.write("bin/" + name, body),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
  }
  TempDir dir_;
};

// Whether a process of the run runs `sleep SECONDS`.
bool sleeping(const Scratch& s, const std::string& seconds) {
  for (const auto& [pid, cmdline] : running_with(s.mark()))
    if (cmdline == "sleep" + std::string(1, '\0') + seconds + std::string(1, '\0')) return true;
  return false;
}

bool sim_running(const Scratch& s) {
  for (const auto& [pid, cmdline] : running_with(s.mark()))
    if (cmdline.substr(0, cmdline.find('\0')).ends_with("orvo-sim")) return true;
  return false;
}

struct Interrupted {
  int status;
  std::string out, err;
  std::map<pid_t, std::string> left;   // processes of the run still running after it ended
  std::vector<std::string> temporary;  // what the run left in its TMPDIR
};

// Runs the script in the scratch checkout; once `reached` holds, sends SIGINT to its process group
// as a terminal does (or, when `reached` is empty, lets it end).
Interrupted run_script(const Scratch& s, const std::string& name,
                       const std::function<bool()>& reached,
                       const std::map<std::string, std::string>& settings = {}) {
  std::map<std::string, std::string> env = s.env();
  for (const auto& [key, value] : settings) env[key] = value;
  orvo::testing::SpawnVectors vectors("/bin/bash", {s.script(name)}, env);
  orvo::testing::SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, s.out_file().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(actions.get(), 2, s.err_file().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  orvo::testing::Child child("/bin/bash", actions.get(), vectors);
  if (reached) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!child.ended() && !reached() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(child.ended()) << "it ended before the phase to interrupt\n"
                                << s.read("out") << s.read("err");
    ::kill(-child.pid(), SIGINT);
  }
  // The script's own end first: what it left running is found before its group is killed. The
  // bound is against a hang only.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!child.ended() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(child.ended()) << "it did not end";
  Interrupted r;
  r.left = left_running(s.mark());
  r.status = child.wait();
  r.out = s.read("out");
  r.err = s.read("err");
  for (const auto& entry : fs::directory_iterator(s.tmp()))
    r.temporary.push_back(entry.path().string());
  return r;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the scripts do is shell, make and stand-ins, the same in either build: they run once, in
// the Release build.
class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orvo::testing::SANITIZED) GTEST_SKIP() << "the scripts are tested in the Release build";
  }
};

// Ctrl-C during try's build is no failed build: nothing is said of one, its log goes, the status is
// 130; during its run the simulator it started is stopped. Beside them, a build that fails keeps
// its log and says where, and a whole run (the real orvo against the simulator) leaves nothing.
TEST_F(Scripts, TryStopsCleanlyWhereverItIsInterrupted) {
  struct Case {
    std::string what;
    std::string build;
    std::string command;  // the real orvo or one that hangs
    std::function<bool(const Scratch&)> reached;
    int status;
  };
  const std::vector<Case> cases = {
      {"interrupted in the build", "hangs", "hangs",
       [](const Scratch& s) { return sleeping(s, BUILD_HANGS); }, 130},
      {"interrupted in a command, the simulator running", "passes", "hangs",
       [](const Scratch& s) { return sim_running(s) && sleeping(s, COMMAND_HANGS); }, 130},
      {"a failed build", "fails", "hangs", nullptr, 1},
      {"a whole run", "passes", "real", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s(c.build, false, c.command == "real");
    std::function<bool()> reached;
    if (c.reached) reached = [&] { return c.reached(s); };
    const Interrupted r = run_script(s, "try", reached);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(holds(r.err, "Build failed"), c.build == "fails") << r.err;
    EXPECT_TRUE(r.left.empty()) << describe(r.left);
    if (c.build == "fails") {
      ASSERT_EQ(r.temporary.size(), 1u);
      EXPECT_TRUE(holds(r.err, "The whole log is in " + r.temporary[0])) << r.err;
      EXPECT_TRUE(holds(r.err, "error: it does not compile")) << r.err;
    } else {
      EXPECT_TRUE(r.temporary.empty()) << ::testing::PrintToString(r.temporary);
    }
    if (c.status == 0) {
      EXPECT_TRUE(holds(r.out, "Done. The simulator stops now")) << r.out << r.err;
    }
  }
}

// try builds its two targets with one progress: make builds them one after the other, each from 0
// to 100% of its own, and try shows them as one climb from the first step to 100% at the end.
// The build is CMake's and make's own, of a small project made of the same targets.
TEST_F(Scripts, TryShowsOneProgressForItsBuild) {
  Scratch s("real", false);
  // One job: steps that run at once may print their percentages out of order.
  const Interrupted r = run_script(s, "try", nullptr, {{"JOBS", "1"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(holds(r.out, "Done. The simulator stops now")) << r.out;
  std::vector<std::pair<int, std::string>> progress;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 6 && line[0] == '[' && line[5] == ']' && line[4] == '%')
      progress.emplace_back(std::stoi(line.substr(1, 3)), line.substr(7));
  }
  ASSERT_GE(progress.size(), 10u) << r.out;
  for (std::size_t i = 1; i < progress.size(); ++i)
    EXPECT_GE(progress[i].first, progress[i - 1].first) << r.out;
  for (const char* built : {"Built target orvo", "Built target orvo-sim"})
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                            [&](const auto& p) { return p.second == built; }))
        << built << "\n"
        << r.out;
  EXPECT_EQ(progress.back(), std::make_pair(100, std::string("Built target programs"))) << r.out;
}

// Ctrl-C of scripts/test, in the build or in the tests, says the run was interrupted, gives no
// summary of tests that did not run and ends with 130, leaving no process and no file; a run that
// is not interrupted gives its summary.
TEST_F(Scripts, TestStopsCleanlyWhereverItIsInterrupted) {
  struct Case {
    std::string what;
    std::string build;
    bool tests_hang;
    std::string hang;  // the stand-in's sleep at which it is interrupted; none: not interrupted
  };
  const std::vector<Case> cases = {
      {"interrupted in the build", "hangs", false, BUILD_HANGS},
      {"interrupted in the tests", "passes", true, TESTS_HANG},
      {"not interrupted", "passes", false, ""},
  };
  const std::string said = "The test run was interrupted.\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s(c.build, c.tests_hang);
    std::function<bool()> reached;
    if (!c.hang.empty()) reached = [&] { return sleeping(s, c.hang); };
    const Interrupted r = run_script(s, "test", reached);
    EXPECT_TRUE(r.left.empty()) << describe(r.left);
    EXPECT_TRUE(r.temporary.empty()) << ::testing::PrintToString(r.temporary);
    if (c.hang.empty()) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(holds(r.out, "== tests of build-asan\n")) << r.out;
      EXPECT_FALSE(holds(r.err, said)) << r.err;
    } else {
      EXPECT_EQ(r.status, 130) << r.out << r.err;
      EXPECT_TRUE(r.err.ends_with(said)) << r.err;
      EXPECT_FALSE(holds(r.out, "== tests of")) << r.out;
    }
  }
}

// Every line scripts/test prints starts with its build's name or belongs to the summary at its end,
// a build or tests that fail included: make says nothing of its own ("make: *** [...] Error 8").
// A build or tests that fail in one build fail the run, name the build in the summary and leave
// the other build's tests to run.
TEST_F(Scripts, TestNamesTheBuildOfEveryLine) {
  struct Case {
    std::string what;
    std::string build;
    std::string fails_in;  // none: all passes
    std::string ran;       // a line of the build that passed
  };
  const std::vector<Case> cases = {
      {"the sanitised build's tests fail", "passes", "build-asan", "normal: 1/1 Test #1: Suite"},
      {"the Release build fails", "fails", "build", "asan: 1/1 Test #1: Suite"},
      {"all passes", "passes", "", "asan: 1/1 Test #1: Suite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s(c.build, false, false, c.fails_in);
    const Interrupted r = run_script(s, "test", nullptr);
    EXPECT_EQ(r.status, c.fails_in.empty() ? 0 : 1) << r.out << r.err;
    EXPECT_TRUE(r.left.empty()) << describe(r.left);
    EXPECT_TRUE(r.temporary.empty()) << ::testing::PrintToString(r.temporary);
    const auto named = [](const std::string& line) {
      return line.starts_with("asan: ") || line.starts_with("normal: ");
    };
    EXPECT_EQ(r.err, "");
    // The builds' lines, then the summary: from the first line that starts with "==".
    std::istringstream lines(r.out);
    bool summary = false;
    std::size_t builds_lines = 0;
    for (std::string line; std::getline(lines, line);) {
      summary = summary || line.starts_with("== ");
      if (summary) continue;
      EXPECT_TRUE(named(line)) << line << "\n" << r.out;
      ++builds_lines;
    }
    EXPECT_GE(builds_lines, 4u) << r.out;
    EXPECT_TRUE(holds(r.out, c.ran)) << r.out;
    EXPECT_FALSE(holds(r.out + r.err, "make:")) << r.out << r.err;
    if (c.fails_in == "build-asan") {
      EXPECT_TRUE(holds(r.out, "asan: 1/1 Test #1: Suite ........***Failed")) << r.out;
      EXPECT_TRUE(holds(r.out, "== asan: its build or its tests failed (status 8)\n")) << r.out;
      // The summary shows the failure's own words again.
      EXPECT_TRUE(holds(r.out, "\nExpected equality of these values\n")) << r.out;
    } else if (c.fails_in == "build") {
      EXPECT_TRUE(holds(r.out, "normal: error: it does not compile\n")) << r.out;
      EXPECT_TRUE(holds(r.out, "== normal: its build or its tests failed (status 2)\n")) << r.out;
    } else {
      EXPECT_FALSE(holds(r.out, "failed (status")) << r.out;
    }
  }
}

// scripts/test fails a run whose tests left a file in their temporary folders; the check it runs,
// on folders of its own here, passes on empty ones and fails on one holding a file, naming it, and
// on one it cannot read, a missing one and a file, saying so. A folder of mode 000 is unreadable to
// anyone but root, which reads it through its capabilities: as root, the check runs without the
// two that pass over a folder's mode (setpriv drops them), as a user's would.
TEST(Leftovers, AFolderHoldingAFileOrThatCannotBeReadFails) {
  TempDir empty;
  TempDir holding;
  TempDir around;
  const std::string file = holding.write("left.txt", "x");
  const std::string unreadable = around.path() + "/unreadable";
  fs::create_directories(unreadable);
  // Readable again however the test ends, so that TempDir can remove it.
  struct Readable {
    std::string path;
    ~Readable() {
      std::error_code ignored;
      fs::permissions(path, fs::perms::owner_all, ignored);
    }
  } readable{unreadable};
  fs::permissions(unreadable, fs::perms::none);
  const std::string missing = around.path() + "/missing";
  const std::string plain = around.write("plain", "x");
  struct Case {
    std::vector<std::string> folders;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{empty.path()}, 0, ""},
      {{holding.path()},
       1,
       "== files the tests left behind in " + holding.path() + "\n" + file + "\n"},
      {{empty.path(), holding.path()},
       1,
       "== files the tests left behind in " + holding.path() + "\n" + file + "\n"},
      {{unreadable, empty.path()}, 1, "== cannot read the folder " + unreadable + "\n"},
      {{missing}, 1, "== cannot read the folder " + missing + "\n"},
      {{plain}, 1, "== cannot read the folder " + plain + "\n"},
  };
  std::vector<std::string> command = {"/bin/bash"};
  if (::geteuid() == 0) {
    command = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
               "--bounding-set=-dac_override,-dac_read_search", "/bin/bash"};
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.folders));
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.push_back((ROOT / "scripts" / "leftovers").string());
    args.insert(args.end(), c.folders.begin(), c.folders.end());
    const Result r = run_binary(command[0], args, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// JOBS is a whole number from 1 to 1024; unset or empty, it is the number of cores. Anything else
// is refused with a message, and scripts/test and scripts/try, which take it first, do not start.
TEST(Jobs, TakesAWholeNumberFromOneTo1024) {
  const std::string cores = run_binary("/usr/bin/nproc", {}, {}).out;
  const std::string refused = "JOBS must be a whole number from 1 to 1024, not '";
  struct Case {
    std::optional<std::string> jobs;
    std::string out;  // empty: refused
  };
  const std::vector<Case> cases = {
      {std::nullopt, cores},
      {"", cores},
      {"0", ""},
      {"1", "1\n"},
      {"2", "2\n"},
      {"1023", "1023\n"},
      {"1024", "1024\n"},
      {"1025", ""},
      {"99999999999999999999", ""},
      {"-1", ""},
      {"01", ""},
      {"2x", ""},
      {" 2", ""},
      {"two", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobs.value_or("(unset)"));
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
    if (c.jobs) env["JOBS"] = *c.jobs;
    const Result r = run_binary("/bin/bash", {(ROOT / "scripts" / "jobs").string()}, env);
    if (c.out.empty()) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, refused + *c.jobs + "'\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
    }
  }
  // What takes it stops there, before it builds.
  for (const char* script : {"test", "try"}) {
    SCOPED_TRACE(script);
    Scratch s("hangs", true);
    auto env = s.env();
    env["JOBS"] = "0";
    // The stand-in build hangs: a script that went on to build would run into the limit.
    const Result r = run_binary("/bin/bash", {s.script(script)}, env, "", std::chrono::seconds(60));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, refused + "0'\n");
  }
}

}  // namespace
