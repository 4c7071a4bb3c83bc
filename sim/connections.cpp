#include "connections.hpp"

#include <thread>
#include <utility>

namespace sim {

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (running_ >= most_) {
    waiting_.push_back(std::move(fn));
    return;
  }
  ++running_;
  std::thread([this, fn = std::move(fn)]() mutable { run(std::move(fn)); }).detach();
}

void ConnectionThreads::shutdown() {
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [&] { return running_ == 0; });
}

void ConnectionThreads::run(std::function<void()> fn) {
  while (true) {
    fn();
    std::lock_guard<std::mutex> lock(mu_);
    if (waiting_.empty()) {
      // Nothing of this object is touched once the lock is released: shutdown() may then return.
      --running_;
      done_.notify_all();
      return;
    }
    fn = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

}  // namespace sim
