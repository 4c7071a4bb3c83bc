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
  // The width of the terminal that `out` shows on, in columns; 0 when unknown.
  std::function<int()> out_columns = nullptr;
  // A PEM file of the certificates that https trusts in place of the system's; empty: the
  // system's. Only code sets it (a test trusting a certificate it made): no user setting reaches
  // it.
  std::string trusted_certificates = {};

  // The process's own streams and environment.
  static Io& standard();
  std::optional<std::string> getenv(const std::string& name) const {
    return env ? env(name) : std::nullopt;
  }
};

}  // namespace orvo
