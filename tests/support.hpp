#pragma once
// Running orvo in-process against a simulator, and the built binaries as subprocesses.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "orvo/listing_bound.hpp"
#include "simulator.hpp"

namespace CLI {
class App;
}

namespace orvo::testing {

// Whether this is the sanitised build, whose allocator is the sanitizers'. It leaves to the Release
// build what runs no more of orvo's code under the sanitizers than other tests do: the tests of the
// scripts and of the bench, whose work is shell, make and compilers, and the largest sizes of the
// scale tests.
#ifdef ORVO_SANITIZED
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// One orvo "installation" pointed at a simulator. `env` starts with ORVO_ACCESS_TOKEN and
// ORVO_API_URL set for the simulator; tests add AD_ACCOUNT_ID and the like.
class Orvo {
 public:
  explicit Orvo(sim::Simulator& simulator);
  // Runs `orvo ARGS...` through orvo::run with `input` as stdin.
  Result run(const std::vector<std::string>& args, const std::string& input = "");
  std::map<std::string, std::string> env;
  // What bounds the listings of every run: the program's own unless a test sets a smaller one.
  ListingBound listing_bound;
  // The certificates that https trusts in every run, in place of the system's (Io's field of
  // that name): a test's own certificate authority. Empty: the system's.
  std::string trusted_certificates;

 private:
  sim::Simulator& sim_;
};

// Runs `orvo ARGS...` in-process with `add_groups` as the only groups under `ads` (no simulator),
// its listings held under `listing_bound`.
Result run_groups(const std::vector<std::string>& args,
                  const std::function<void(CLI::App&)>& add_groups,
                  const std::map<std::string, std::string>& env = {}, const std::string& input = "",
                  const ListingBound& listing_bound = {});

// The lines of a text, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);
// PREFIX followed by N, as in "C7": out of line, since g++ -O3 misreads the inlined concatenation.
std::string numbered(const std::string& prefix, int n);
// A 1x1 PNG image, which the platform takes as an image by its first bytes. `tag` follows its end,
// so that images with different tags differ in content and hash.
std::string png(const std::string& tag = "");
// The blank-separated words of a text.
std::vector<std::string> words_of(const std::string& text);

// The text with every occurrence of each key replaced by its value ("{T}" -> a seeded id).
std::string subst(std::string text, const std::map<std::string, std::string>& values);
// The text without blanks, tabs and line breaks, to compare help that may be re-wrapped.
std::string without_blanks(const std::string& text);
// The words of `text` joined by single blanks: help screens compared without their layout.
std::string squeeze(const std::string& text);
// `a` followed by `b`.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b);
// The "id" of every record of a JSON list as printed by --output json.
std::vector<std::string> ids_of(const std::string& json_out);

// The sentence a failed change's report ends with when its answer was lost and the platform may
// have made it all the same; it names `check` (as the shell reads it) when a command shows what
// the change made.
std::string lost_answer_sentence(const std::string& check = "");

// The argument and environment vectors that posix_spawn takes for `program ARGS...` with exactly
// `env`; they point into this object.
class SpawnVectors {
 public:
  SpawnVectors(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env);
  char** argv() { return argv_.data(); }
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_, env_text_;
  std::vector<char*> argv_, envp_;
};

// How long a child may run before it counts as hung: a bound against hangs, not a speed check, so
// far beyond what the slowest run takes on a machine loaded many times over.
constexpr std::chrono::milliseconds HUNG_AFTER = std::chrono::minutes(10);

// A child's file actions, destroyed however the spawn ends.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A program the tests run: every process of the tests starts as one. It is started as posix_spawn
// starts it with `actions`, as the leader of a new process group (so that whatever it starts goes
// with it), with default signal handling and nothing blocked. Its group is killed once it has run
// for `limit` (a hung program then closes its ends of the pipes and terminals, so that no read of
// the test waits for ever), when the test process is interrupted, terminated or loses its
// terminal, and at the latest when this object goes: nothing it started outlives the test.
class Child {
 public:
  Child(const std::string& program, const posix_spawn_file_actions_t* actions,
        SpawnVectors& vectors, std::chrono::milliseconds limit = HUNG_AFTER);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the program has ended (it is then not reaped yet).
  bool ended() const;
  // Waits for the program to end, kills what it left running in its group and reaps it. Returns
  // its status as a shell shows it (128 + the signal that ended it); throws when it ran past its
  // limit. `usage`, when given, receives the processor time it used.
  int wait(rusage* usage = nullptr);

 private:
  void end();
  std::string program_;
  std::chrono::milliseconds limit_;
  pid_t pid_ = -1;
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// Runs a built program (ORVO_BINARY, ORVO_SIM_BINARY) with exactly `env` as its environment, as a
// Child: when it has ended, whatever else of its group still runs (a child it left behind) is
// killed too, and when it runs for `limit` this throws.
Result run_binary(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& input = "",
                  std::chrono::milliseconds limit = HUNG_AFTER);

// The folder that the tests' temporary folders go below: $TMPDIR (scripts/test sets one for its
// run, which it removes however the run ends), else /tmp.
std::string temp_root();

// A fault that answers `method PATH` with `status` and exactly `body`, as JSON; when `carried_out`,
// the store carries the request out first.
sim::Fault raw_answer(const std::string& method, const std::string& path, int status,
                      const std::string& body, bool carried_out);

// The simulator's requests with this method ("GET", "POST", "DELETE").
std::vector<sim::RecordedRequest> requests_of(const sim::Simulator& s, const std::string& method);

// A temporary directory below temp_root(), removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path() const { return path_; }
  // Writes a file below the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// SDK settings for `base` with `token`, the rest left at their defaults.
kinnet_business::ApiSettings api_settings(const std::string& base, const std::string& token);
// The KinnetRequestError that `f` raises; a test failure when it raises none.
kinnet_business::KinnetRequestError failure_of(const std::function<void()>& f);

// The processor time that `f` takes on this thread, in seconds. Unlike the time that passes, it
// holds still when other work shares a loaded machine, so two measurements compare fairly.
double thread_seconds_of(const std::function<void()>& f);

// The running processes whose environment holds `entry` ("NAME=value"), by pid, with their command
// lines (NUL-separated). One that has ended (a zombie) has neither, so it is not among them.
std::map<pid_t, std::string> running_with(const std::string& entry);
// Waits for the processes with `entry` to be gone (a killed one takes a moment to end) and
// returns those that are not; it kills them, so that the test leaves nothing behind either way.
std::map<pid_t, std::string> left_running(const std::string& entry);
// The processes, one line each: pid and command line.
std::string describe(const std::map<pid_t, std::string>& processes);

}  // namespace orvo::testing
