#pragma once
// The streams and the environment of one invocation. Everything the program prints, reads or looks
// up goes through an Io, so tests can run many invocations in one process.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace orvo {

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  std::function<std::optional<std::string>(const std::string&)> env;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  // Why writing `out` failed (an errno value), 0 when unknown.
  std::function<int()> out_error = nullptr;

  // The process's own streams and environment.
  static Io& standard();
  std::optional<std::string> getenv(const std::string& name) const {
    return env ? env(name) : std::nullopt;
  }
};

// How an invocation ends: the process's exit status.
enum class Status : int {
  ok = 0,
  // Declined at a confirmation, or an unexpected failure.
  aborted = 1,
  // The command line, a setting or an argument's content cannot be used; nothing was sent.
  usage = 2,
  // A request to the platform failed.
  request_failed = 4,
};

inline int code_of(Status status) {
  return static_cast<int>(status);
}

// Ends the invocation with a status; run() catches it. Nothing calls std::exit.
struct Exit {
  int status;
};

}  // namespace orvo
