#include "connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "errors.hpp"
#include "simulator.hpp"

namespace sim {

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.push_back(std::move(fn));
  // A thread woken but not yet running still counts as idle: it takes one of those waiting.
  if (idle_ >= waiting_.size()) {
    work_.notify_one();
  } else if (threads_.size() < most_) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // Out of threads: the connection waits for one of those started.
    }
  }
}

void ConnectionThreads::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void ConnectionThreads::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    ++idle_;
    work_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
    --idle_;
    if (waiting_.empty()) return;
    std::function<void()> fn = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "10 seconds", "0.25 seconds".
std::string seconds_text(milliseconds ms) {
  char buf[32];
  if (ms.count() % 1000 == 0)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(ms.count() / 1000));
  else
    std::snprintf(buf, sizeof buf, "%.3g", static_cast<double>(ms.count()) / 1000);
  return std::string(buf) + (ms.count() == 1000 ? " second" : " seconds");
}

// How long a refused connection is read on after its refusal, for the client to read it.
constexpr milliseconds LINGER(1000);

// Why a request was cut off.
enum class Cut { none, head_bytes, body_bytes, head_time, request_time, idle, stopped };

// A connection's socket, read through a buffer (httplib reads a head byte by byte) and never past
// the bounds: a read that would is refused, and what httplib then answers is dropped, so that
// the refusal can be written in its place.
class BoundedStream : public httplib::Stream {
 public:
  struct Bounds {
    Clock::time_point head_by;
    Clock::time_point request_by;
    milliseconds idle;
    milliseconds write;
  };
  BoundedStream(socket_t sock, int wake, Bounds bounds) : sock_(sock), wake_(wake), b_(bounds) {}

  bool is_readable() const override { return pos_ < end_ || fill(); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, b_.write) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == end_ && !fill()) return cut_ == Cut::none ? 0 : -1;
    std::size_t n = std::min(size, end_ - pos_);
    if (in_head_) {
      if (head_bytes_ == MAX_HEAD_BYTES) {
        cut_ = Cut::head_bytes;
        return -1;
      }
      n = std::min(n, MAX_HEAD_BYTES - head_bytes_);
      head_bytes_ += n;
    } else if (body_bytes_left_) {
      if (*body_bytes_left_ == 0) {
        cut_ = Cut::body_bytes;
        return -1;
      }
      n = std::min(n, *body_bytes_left_);
      *body_bytes_left_ -= n;
    }
    std::copy(buf_ + pos_, buf_ + pos_ + n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // What httplib answers to a read refused by a bound is dropped.
    if (cut_ != Cut::none) return static_cast<ssize_t>(size);
    const ssize_t n = send_all(std::string_view(ptr, size));
    // An interim "100 Continue" is not the answer: a final one may still follow.
    if (n > 0 && std::string_view(ptr, size).rfind("HTTP/1.1 100 ", 0) != 0) answered_ = true;
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(&::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(&::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // `body_bytes`: the most bytes its body may hold, when it is read whole before it is handled.
  void head_read(std::optional<std::size_t> body_bytes) {
    in_head_ = false;
    body_bytes_left_ = body_bytes;
  }
  // Reads and drops what comes until the client closes its end, for `within` at most.
  void drain(milliseconds within) {
    const Clock::time_point until = Clock::now() + within;
    char buf[4096];
    for (Clock::time_point now; (now = Clock::now()) < until;) {
      pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
      const auto wait = std::chrono::ceil<milliseconds>(until - now);
      if (::poll(fds, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents && ::recv(sock_, buf, sizeof buf, 0) <= 0) return;
    }
  }
  Cut cut() const { return cut_; }
  bool answered() const { return answered_; }

  ssize_t send_all(std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (wait_for(sock_, POLLOUT, b_.write) <= 0) return -1;
      const ssize_t n = ::send(sock_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
  }

 private:
  static int wait_for(socket_t sock, short events, milliseconds within) {
    pollfd fd{sock, events, 0};
    int n;
    do {
      n = ::poll(&fd, 1, static_cast<int>(within.count()));
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void address_of(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char text[INET6_ADDRSTRLEN] = "";
    if (name(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    if (address.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
      ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  // Reads what has come into the buffer, waiting no longer than the bounds allow; false at the end
  // of the stream, on an error, or with cut_ saying which bound cut it off.
  bool fill() const {
    const Clock::time_point idle_by = Clock::now() + b_.idle;
    while (true) {
      const Clock::time_point now = Clock::now();
      const bool head_first = in_head_ && b_.head_by < b_.request_by;
      const Clock::time_point by = head_first ? b_.head_by : b_.request_by;
      if (now >= by) {
        cut_ = head_first ? Cut::head_time : Cut::request_time;
        return false;
      }
      if (now >= idle_by) {
        cut_ = Cut::idle;
        return false;
      }
      // Rounded up, so that a wait does not end just short of the bound and spin.
      const auto wait = std::chrono::ceil<milliseconds>(std::min(by, idle_by) - now);
      pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}};
      const int n = ::poll(fds, 2, static_cast<int>(wait.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (fds[1].revents) {
        cut_ = Cut::stopped;
        return false;
      }
      if (n == 0) continue;  // a bound: the top says which
      const ssize_t got = ::recv(sock_, buf_, sizeof buf_, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
  }

  socket_t sock_;
  int wake_;
  Bounds b_;
  bool in_head_ = true;
  std::size_t head_bytes_ = 0;
  std::optional<std::size_t> body_bytes_left_;
  bool answered_ = false;
  mutable Cut cut_ = Cut::none;
  mutable char buf_[4096];
  mutable std::size_t pos_ = 0;
  mutable std::size_t end_ = 0;
};

thread_local const BoundedStream* serving = nullptr;

}  // namespace

bool request_cut_off() {
  return serving && serving->cut() != Cut::none;
}

BoundedServer::BoundedServer()
    : max_connections(MAX_CONNECTIONS),
      head_time(MAX_HEAD_TIME),
      request_time(MAX_REQUEST_TIME),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  new_task_queue = [this] { return new ConnectionThreads(max_connections); };
}

BoundedServer::~BoundedServer() {
  ::close(wake_);
}

void BoundedServer::stop_serving() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  stop();
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const Clock::time_point start = Clock::now();
  const milliseconds idle(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
  const milliseconds write(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  BoundedStream stream(sock, wake_,
                       {start + head_time.load(), start + request_time.load(), idle, write});
  serving = &stream;
  bool closed = false;
  // One request a connection: an idle keep-alive connection would hold a thread for nothing.
  const bool served = process_request(stream, true, closed, [&](httplib::Request& req) {
    // httplib sets the request up once its head is read, before its body. A body it reads whole
    // (of any method but those the simulator reads as they come) is held to a form's bound.
    const bool read_as_it_comes = req.method == "POST" || req.method == "DELETE";
    stream.head_read(read_as_it_comes ? std::nullopt : std::optional(MAX_FORM_BODY));
  });
  serving = nullptr;
  if (stream.cut() != Cut::none && stream.cut() != Cut::stopped && !stream.answered()) {
    int status = 408;
    std::string reason = "Request Timeout";
    Json refused;
    switch (stream.cut()) {
      case Cut::head_bytes:
        status = 431;
        reason = "Request Header Fields Too Large";
        refused = refusal("The request's head is larger than " + std::to_string(MAX_HEAD_BYTES) +
                          " bytes, more than the platform takes.");
        break;
      case Cut::body_bytes:
        status = 413;
        reason = "Payload Too Large";
        refused = form_too_large(MAX_FORM_BODY);
        break;
      case Cut::head_time:
        refused =
            refusal("The request's head did not arrive within " + seconds_text(head_time) + ".");
        break;
      case Cut::request_time:
        refused = refusal("The request did not arrive within " + seconds_text(request_time) + ".");
        break;
      default:
        refused = refusal("Nothing of the request arrived for " + seconds_text(idle) + ".");
        break;
    }
    const std::string body = dump(refused);
    stream.send_all("HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    // What the client sends on is read and dropped for a while: closed with it unread, the
    // connection would be reset, and the client might lose the refusal.
    ::shutdown(sock, SHUT_WR);
    stream.drain(LINGER);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace sim
