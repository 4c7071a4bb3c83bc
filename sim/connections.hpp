#pragma once
// The server's connections: each served on a thread of its own, up to a bound at once, its request
// read within bounds of bytes and time. A client that sends its request slowly, or part of it and
// then nothing, holds up only its own thread, and only until a bound cuts it off.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  // `most` is read as each connection comes.
  explicit ConnectionThreads(const std::atomic<std::size_t>& most) : most_(most) {}
  // Hands the connection to a thread that waits for one, or starts a thread while fewer than
  // `most` are started; past that it waits for a thread to be done with its connection.
  void enqueue(std::function<void()> fn) override;
  // Serves what waits, ends every thread and joins it.
  void shutdown() override;

 private:
  void run();

  const std::atomic<std::size_t>& most_;
  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::function<void()>> waiting_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;  // threads waiting for a connection
  bool ending_ = false;
};

// Serves one request a connection, read within the bounds below: past one, the connection is
// answered with the platform's refusal (when nothing was answered yet) and closed.
class BoundedServer : public httplib::Server {
 public:
  BoundedServer();
  ~BoundedServer() override;
  BoundedServer(const BoundedServer&) = delete;
  BoundedServer& operator=(const BoundedServer&) = delete;

  // Cuts off every connection's wait for its request, then stops as httplib::Server::stop does.
  void stop_serving();

  std::atomic<std::size_t> max_connections;
  // From when its connection is taken up: the head must have come by `head_time`, the head and the
  // body by `request_time`.
  std::atomic<std::chrono::milliseconds> head_time;
  std::atomic<std::chrono::milliseconds> request_time;

 private:
  bool process_and_close_socket(socket_t sock) override;

  int wake_ = -1;  // an eventfd, readable once the server stops
};

// Whether the request this thread serves was cut off by a bound while its body was read: its
// handler then answers nothing of its own (the refusal is written in its place) and keeps nothing.
bool request_cut_off();

}  // namespace sim
