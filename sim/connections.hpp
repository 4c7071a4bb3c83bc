#pragma once
// The server's connections, each on a thread of its own up to MAX_CONNECTIONS at once: a client
// that sends its request slowly, or part of it and then nothing, holds up only its own thread until
// the read times out, never the others'.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace sim {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t most) : most_(most) {}
  // Starts a thread for the connection, or queues it while `most` are served.
  void enqueue(std::function<void()> fn) override;
  // Waits for every connection to end.
  void shutdown() override;

 private:
  void run(std::function<void()> fn);

  std::size_t most_;
  std::mutex mu_;
  std::condition_variable done_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace sim
