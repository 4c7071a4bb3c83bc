/*
 * Runs the CLI in tests, either in-process through string streams with a map as its environment,
 * or as a spawned binary fed and drained through pipes, and adds small text, JSON, file and fault
 * helpers. Each spawned Child leads its own process group, recorded in a fixed atomic table so
 * that a signal handler can kill it. A watcher thread kills that group once the time limit passes.
 * run_binary writes stdin and reads stdout and stderr with poll until both pipes close, then reaps
 * through Child::wait, which reports an overrun as an exception. /proc scans find processes by an
 * environment entry, so leftovers can be reported and killed.
 */
#include "support.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "orvo/host.hpp"
#include "orvo/io.hpp"

namespace orvo::testing {

namespace {

[[noreturn]] void fail_errno(const std::string& what) {
  // errno is read when the exception is built, so this must be called right after the failing
  // call, before anything else can change errno.
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor it holds, once.
struct Fd {
  // -1 means no descriptor. reset() can be called any number of times; only the first closes.
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps these ends out of spawned children. Only the ends that dup2 places on 0, 1 and
  // 2 reach the child, since dup2 clears the flag on its target.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail_errno("pipe2");
  read_end.fd = fds[0];
  write_end.fd = fds[1];
}

}  // namespace

// Every run gets a token and points at the simulator's URL; tests may change `env` afterwards.
Orvo::Orvo(sim::Simulator& simulator) : sim_(simulator) {
  env["ORVO_ACCESS_TOKEN"] = "test-token";
  env["ORVO_API_URL"] = sim_.base_url();
}

namespace {

// Runs one invocation in-process through `entry` with string streams and `env` as the environment.
Result run_in_process(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input,
                      const std::function<int(int, const char* const*, Io&)>& entry) {
  // argv[0] is "orvo" and argv ends with a null pointer. The char pointers point into `argv_text`,
  // which lives until `entry` returns. The environment lookup works on its own copy of `env`, and
  // a missing name yields nullopt.
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  Io io{in, out, err, [env](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        }};
  std::vector<std::string> argv_text = {"orvo"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const auto& a : argv_text) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Result r;
  r.status = entry(static_cast<int>(argv_text.size()), argv.data(), io);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace

Result Orvo::run(const std::vector<std::string>& args, const std::string& input) {
  // The certificates and the listing bound are read at each run, so changes between runs take
  // effect.
  return run_in_process(args, env, input, [this](int argc, const char* const* argv, Io& io) {
    io.trusted_certificates = trusted_certificates;
    return orvo::run(argc, argv, io, listing_bound);
  });
}

Result run_groups(const std::vector<std::string>& args,
                  const std::function<void(CLI::App&)>& add_groups,
                  const std::map<std::string, std::string>& env, const std::string& input,
                  const ListingBound& listing_bound) {
  // Same path as Orvo::run, with the caller's command groups. Capturing by reference holds because
  // `entry` runs before this returns.
  return run_in_process(args, env, input,
                        [&add_groups, &listing_bound](int argc, const char* const* argv, Io& io) {
                          return orvo::run_with_groups(argc, argv, io, add_groups, listing_bound);
                        });
}

// A fixed binary prefix followed by `tag`, so that different tags give different contents with the
// same start.
std::string png(const std::string& tag) {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + tag;
}

std::string numbered(const std::string& prefix, int n) {
  std::string out = prefix;
  out += std::to_string(n);
  return out;
}

// Splits at '\n'. A final newline adds no empty last line; empty lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// Any run of whitespace separates words, and none are empty.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream s(text);
  for (std::string w; s >> w;) words.push_back(w);
  return words;
}

// Keys are applied in the map's sorted order, and a later key can match text put in by an earlier
// one. The search resumes after the inserted value, so a value that contains its own key is not
// rescanned.
std::string subst(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (auto at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Only blanks, newlines and tabs are removed; other whitespace stays.
std::string without_blanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

// Collapses each whitespace run to one blank and trims both ends; e.g. " a \n b " gives "a b".
std::string squeeze(const std::string& text) {
  std::string out;
  for (const std::string& w : words_of(text)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Expects a JSON array of objects, each with a string `id`. `at` and `get` throw on anything else.
std::vector<std::string> ids_of(const std::string& json_out) {
  std::vector<std::string> ids;
  for (const auto& r : nlohmann::json::parse(json_out))
    ids.push_back(r.at("id").get<std::string>());
  return ids;
}

std::string lost_answer_sentence(const std::string& check) {
  // An empty `check` drops the " with '...'" part, leaving "check before sending it again."
  return "The platform may have made the change all the same: check" +
         (check.empty() ? "" : " with '" + check + "'") + " before sending it again.";
}

SpawnVectors::SpawnVectors(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  argv_text_.push_back(program);
  argv_text_.insert(argv_text_.end(), args.begin(), args.end());
  // Pointers are taken only after `argv_text_` is complete, so no later growth moves the strings
  // under them.
  for (auto& a : argv_text_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  // Entries follow the map's key order, each as "NAME=value".
  for (const auto& [k, v] : env) env_text_.push_back(k + "=" + v);
  for (auto& e : env_text_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

namespace {

// The process groups of the children that run now, for a signal handler to end: a fixed table of
// atomics, as a handler may touch nothing else.
std::atomic<pid_t> running_groups[256];

// A negative pid makes kill target the whole group. Restoring the default action and raising again
// ends the test with the signal's usual outcome.
void end_running_groups_and_die(int signal) {
  for (auto& group : running_groups) {
    const pid_t pgid = group.load();
    if (pgid > 0) ::kill(-pgid, SIGKILL);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// An interrupt (Ctrl-C reaches the test but not the groups of its children), a termination or a
// closed terminal ends the test's children with it.
void end_children_with_the_test() {
  // The static initialiser installs the handler once per process, whatever the number of Child
  // objects.
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = end_running_groups_and_die;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    return true;
  }();
  (void)installed;
}

// Claims the first free (zero) slot with a compare-exchange, so threads spawning at once never
// share a slot. All 256 slots in use is an error.
void remember_group(pid_t pgid) {
  for (auto& group : running_groups) {
    pid_t free = 0;
    if (group.compare_exchange_strong(free, pgid)) return;
  }
  throw std::runtime_error("too many children at once");
}

// Clears the slot holding `pgid`; a group not in the table is ignored.
void forget_group(pid_t pgid) {
  for (auto& group : running_groups) {
    pid_t held = pgid;
    if (group.compare_exchange_strong(held, 0)) return;
  }
}

}  // namespace

// Kills the child's group once the limit has passed, unless it has been reaped by then.
struct Child::Watch {
  std::mutex mu;
  std::condition_variable done_changed;
  // Set by end() under `mu` once the child has ended, to stop the watcher.
  bool done = false;
  // Set only by the watcher when the limit passed first; wait() reads it after the thread is
  // joined.
  bool overran = false;
  std::thread thread;
};

Child::Child(const std::string& program, const posix_spawn_file_actions_t* actions,
             SpawnVectors& vectors, std::chrono::milliseconds limit)
    : program_(program), limit_(limit), watch_(std::make_unique<Watch>()) {
  end_children_with_the_test();
  // The child starts with default signal handling and nothing blocked, whatever the test runner
  // set up for itself (an ignored SIGPIPE would otherwise be inherited through exec).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // These four signals are reset to their default action in the child.
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child the leader of a new group whose id is its pid, which is why `-pid_`
  // addresses the group throughout.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int rc =
      posix_spawn(&pid_, program.c_str(), actions, &attr, vectors.argv(), vectors.envp());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + program);
  try {
    // If no table slot is free, the child is killed and reaped before rethrowing, so no unrecorded
    // child remains.
    remember_group(pid_);
  } catch (...) {
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  // The predicate covers spurious wakeups and a `done` set before the wait starts. The raw pointer
  // stays valid because end() joins the thread before the Watch can be destroyed.
  watch_->thread = std::thread([watch = watch_.get(), pid = pid_, limit] {
    std::unique_lock<std::mutex> lock(watch->mu);
    if (!watch->done_changed.wait_for(lock, limit, [watch] { return watch->done; })) {
      watch->overran = true;
      ::kill(-pid, SIGKILL);
    }
  });
}

bool Child::ended() const {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its pid stays reserved; this is true only once it has
  // exited.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

// Until the child is reaped its pid, and so its group's, cannot be taken by another process.
void Child::end() {
  siginfo_t info{};
  // Waits, retrying on EINTR, for the child to exit without reaping it. The zombie keeps its group
  // id from reuse while the rest of the group is killed.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  ::kill(-pid_, SIGKILL);
  {
    std::lock_guard<std::mutex> lock(watch_->mu);
    watch_->done = true;
  }
  watch_->done_changed.notify_all();
  watch_->thread.join();
}

int Child::wait(rusage* usage) {
  end();
  forget_group(pid_);
  int status = 0;
  rusage ignored{};
  // Reaps the child and fills `usage`, or a local that is then dropped.
  while (::wait4(pid_, &status, 0, usage != nullptr ? usage : &ignored) < 0) {
    if (errno != EINTR) fail_errno("wait4");
  }
  pid_ = -1;
  // Checked after reaping, so a timed-out child never outlives the exception.
  if (watch_->overran) {
    throw std::runtime_error(program_ + " did not finish within " + std::to_string(limit_.count()) +
                             " ms");
  }
  // A death by signal maps to 128 plus its number; e.g. SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Child::~Child() {
  // A pid of -1 means wait() already reaped the child. Otherwise the kill lets end()'s blocking
  // waitid return at once.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  end();
  forget_group(pid_);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

Result run_binary(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& input,
                  std::chrono::milliseconds limit) {
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  make_pipe(in_r, in_w);
  make_pipe(out_r, out_w);
  make_pipe(err_r, err_w);

  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), in_r.fd, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_w.fd, 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_w.fd, 2);
  SpawnVectors vectors(program, args, env);
  Child child(program, actions.get(), vectors, limit);
  const pid_t pid = child.pid();
  // The parent's copies of the child's ends must close, or the output pipes never report end of
  // file and stdin never ends.
  in_r.reset();
  out_w.reset();
  err_w.reset();
  // Readable once the child has ended, though a child it left behind may still hold the pipes.
  Fd ended;
  // A Linux pidfd turns the child's exit into a pollable event.
  ended.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (ended.fd < 0) fail_errno("pidfd_open");

  // Writing to a child that has closed its stdin must not kill the test process with SIGPIPE.
  sigset_t pipe_set, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // Blocks SIGPIPE in this thread only, so a write to a closed pipe fails with EPIPE instead.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

  Result result;
  std::size_t written = 0;
  // With no input, stdin is closed at once and the child reads end of file.
  if (input.empty())
    in_w.reset();
  else
    ::fcntl(in_w.fd, F_SETFL,
            ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);  // never block on a full pipe
  // The pipes close when the child and its group end, or when its limit kills them.
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    std::vector<pollfd> fds;
    if (in_w.fd >= 0) fds.push_back({in_w.fd, POLLOUT, 0});
    if (out_r.fd >= 0) fds.push_back({out_r.fd, POLLIN, 0});
    if (err_r.fd >= 0) fds.push_back({err_r.fd, POLLIN, 0});
    if (ended.fd >= 0) fds.push_back({ended.fd, POLLIN, 0});
    // -1 waits with no timeout; the watcher's kill ends a hung child, which closes the pipes.
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno("poll");
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      // The child has exited: its group is killed so descendants still holding the pipes let them
      // close. The pidfd is then dropped from polling.
      if (p.fd == ended.fd) {
        // What the child left running would hold the pipes open: it goes with its parent.
        ::kill(-pid, SIGKILL);
        ended.reset();
        continue;
      }
      if (p.fd == in_w.fd) {
        ssize_t w = ::write(in_w.fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Any other write error, such as EPIPE, ends the input as if all of it had been written,
        // closing stdin.
        if (w < 0 && errno != EINTR && errno != EAGAIN) written = input.size();  // reader gone
        if (written >= input.size()) in_w.reset();
        continue;
      }
      // Any remaining ready descriptor is one of the two output pipes.
      Fd& source = p.fd == out_r.fd ? out_r : err_r;
      std::string& sink = p.fd == out_r.fd ? result.out : result.err;
      char buf[65536];
      ssize_t r = ::read(source.fd, buf, sizeof buf);
      // A read of 0 is end of file. A real error also stops that pipe; EINTR and EAGAIN retry on
      // the next poll.
      if (r > 0)
        sink.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        source.reset();
    }
  }
  in_w.reset();

  // Drop a SIGPIPE our writes may have raised before unblocking it.
  timespec zero{0, 0};
  // A zero timeout collects any pending SIGPIPE without waiting, so restoring the mask delivers
  // none.
  while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  try {
    result.status = child.wait();
  } catch (const std::runtime_error& e) {
    // The timeout message gains the child's standard error, to show where it stopped.
    throw std::runtime_error(std::string(e.what()) + "; its standard error:\n" + result.err);
  }
  return result;
}

std::string temp_root() {
  const char* root = std::getenv("TMPDIR");
  // TMPDIR is used only when it is set and not empty.
  return root != nullptr && *root != '\0' ? root : "/tmp";
}

// A fault that answers with `body` as JSON and the given status. `carried_out` marks whether the
// change is applied anyway.
sim::Fault raw_answer(const std::string& method, const std::string& path, int status,
                      const std::string& body, bool carried_out) {
  sim::Fault f;
  f.method = method;
  f.path = path;
  f.kind = sim::FaultKind::raw_body;
  f.status = status;
  f.raw = body;
  f.content_type = "application/json";
  f.carried_out = carried_out;
  return f;
}

std::vector<sim::RecordedRequest> requests_of(const sim::Simulator& s, const std::string& method) {
  std::vector<sim::RecordedRequest> out;
  // Keeps the recorded order, limited to the one method.
  for (auto& r : s.requests())
    if (r.method == method) out.push_back(std::move(r));
  return out;
}

TempDir::TempDir() {
  std::string templ = temp_root() + "/orvo-test-XXXXXX";
  // mkdtemp replaces the X's in place with a unique name and creates the directory, so `templ`
  // then holds the real path.
  if (::mkdtemp(templ.data()) == nullptr) fail_errno("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are swallowed so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

// `name` may hold subdirectories, which are created. An existing file is truncated. Returns the
// full path.
std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  return file.string();
}

kinnet_business::ApiSettings api_settings(const std::string& base, const std::string& token) {
  kinnet_business::ApiSettings s;
  s.access_token = token;
  s.base_url = base;
  return s;
}

// Returns the caught error. If `f` throws none, a non-fatal failure is recorded and a placeholder
// is returned, so the caller can go on. Other exception types pass through.
kinnet_business::KinnetRequestError failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kinnet_business::KinnetRequestError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a KinnetRequestError";
  return kinnet_business::KinnetRequestError("(none)", nullptr, nullptr);
}

double thread_seconds_of(const std::function<void()>& f) {
  // Measures this thread's CPU time, not wall time; work done on other threads is not counted.
  const auto now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double start = now();
  f();
  return now() - start;
}

namespace {

// What the file holds; as much as could be read of a process's file when the process ends
// meanwhile.
std::string read_whole_file(const std::string& path) {
  // An unopenable file gives "". Reading stops at end of file or at the first error.
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

}  // namespace

// The pids of the running processes whose environment holds `entry` ("NAME=value"), with their
// command lines. One that has ended (a zombie) has neither, so it is not among them.
std::map<pid_t, std::string> running_with(const std::string& entry) {
  std::map<pid_t, std::string> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) throw std::runtime_error("cannot read /proc");
  while (const dirent* e = ::readdir(proc)) {
    // Names that are not numbers, such as "self", parse as 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    // An environment that cannot be read (another user's process) is empty and so never matches.
    const std::string environ = read_whole_file(dir + "/environ");
    // The entry must start the block or follow a NUL, and end with a NUL, so "A=1" does not match
    // "A=10" or "XA=1".
    if (environ.find(std::string(1, '\0') + entry + '\0') == std::string::npos &&
        environ.rfind(entry + '\0', 0) != 0)
      continue;
    found[pid] = read_whole_file(dir + "/cmdline");
  }
  ::closedir(proc);
  return found;
}

// Waits for the processes with `entry` to be gone (a killed one takes a moment to end) and
// returns those that are not; it kills them, so that the test leaves nothing behind either way.
// The bound is against a hang only: on a fault those processes run on indefinitely.
std::map<pid_t, std::string> left_running(const std::string& entry) {
  // Polls every 20 ms for at most 60 s.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto left = running_with(entry);
  while (!left.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = running_with(entry);
  }
  // Kills by pid only, not by group.
  for (const auto& [pid, cmdline] : left) ::kill(pid, SIGKILL);
  return left;
}

std::string describe(const std::map<pid_t, std::string>& processes) {
  std::string out;
  // Taken by value, so turning the NUL separators of the command line into blanks leaves the map
  // unchanged.
  for (auto [pid, cmdline] : processes) {
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    out += std::to_string(pid) + ": " + cmdline + "\n";
  }
  return out;
}

}  // namespace orvo::testing
