#pragma once
// How an invocation ends: its exit status, and the exception that ends it early. Nothing calls
// std::exit, so the whole program runs in-process under test.
namespace orvo {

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

// Ends the invocation with `status`, whatever has been reported by then; run() catches it.
struct Exit {
  Status status;
};

}  // namespace orvo
