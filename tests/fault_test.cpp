// Transport faults through the built binary: each kind of command against a loopback proxy in front
// of the simulator that breaks one exchange on purpose. Every fault ends with status 4, one line on
// stderr, nothing on stdout and no request after the failed one.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kinnet_business/address.hpp"
#include "kinnet_business/objects.hpp"
#include "kinnet_business/transport.hpp"
#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::lines_of;
using orvo::testing::lost_answer_sentence;
using orvo::testing::Result;
using orvo::testing::run_binary;

enum class Fault {
  Reset,      // part of the body, then a reset connection
  CutShort,   // part of the body, then a normal close
  Stall,      // the head of an answer, then nothing until the client gives up
  HtmlError,  // 502 with an HTML page
  NotJson,    // 200 with an HTML page
  NoAnswer,   // the connection closes before any answer
};

// The exchange to break: the `skip`+1-th request with this method and path ("/v1/c1").
struct Target {
  std::string method;
  std::string path;
  int skip = 0;
};

int listen_loopback(int& port, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before listening, so that the connections accepted take it.
  if (fd >= 0 && receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port = ntohs(addr.sin_port);
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads one request (head and a Content-Length body); empty when the peer closed first.
std::string read_request(int fd) {
  std::string data;
  char buf[65536];
  std::size_t body_start = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    if (body_start == std::string::npos) {
      body_start = data.find("\r\n\r\n");
      if (body_start != std::string::npos) {
        body_start += 4;
        std::string head = data.substr(0, body_start);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = head.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
      }
    }
    if (body_start != std::string::npos && data.size() >= body_start + length) return data;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// A proxy on loopback in front of the simulator that breaks one exchange with `fault`. The
// simulator answers one request per connection, and so does the proxy.
class FaultProxy {
 public:
  FaultProxy(int upstream_port, Target target, Fault fault)
      : upstream_port_(upstream_port), target_(std::move(target)), fault_(fault) {
    listen_fd_ = listen_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FaultProxy() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "METHOD /path" of every request received, in order.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    const std::string request = read_request(client);
    if (request.empty()) return;
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::string method = line.substr(0, line.find(' '));
    std::string path = line.substr(method.size() + 1);
    path = path.substr(0, path.find_first_of("? "));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(method + " " + path);
    }
    if (method == target_.method && path == target_.path && seen_++ == target_.skip) {
      breaks(client);
    } else {
      send_all(client, forward(request));
    }
  }

  void breaks(int client) {
    const std::string partial =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
        "{\"data\": [{\"id\": \"1\", \"name\": \"half";
    const auto page = [](const std::string& status, const std::string& body) {
      return "HTTP/1.1 " + status +
             "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    };
    switch (fault_) {
      case Fault::Reset: {
        send_all(client, partial);
        linger hard{1, 0};  // close with a reset instead of a normal end
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
      case Fault::CutShort:
        send_all(client, partial);
        break;
      case Fault::Stall: {
        send_all(client, partial.substr(0, partial.find("\r\n\r\n") + 4));
        // Hold the connection until the client gives up, however late a loaded machine lets it:
        // one that never does is ended by the limit it runs under, and that closes it too.
        pollfd p{client, POLLIN, 0};
        char buf[256];
        while (!stop_) {
          if (::poll(&p, 1, 50) > 0 && ::recv(client, buf, sizeof buf, 0) <= 0) break;
        }
        break;
      }
      case Fault::HtmlError:
        send_all(client, page("502 Bad Gateway",
                              "<html><head><title>502 Bad Gateway</title></head>"
                              "<body><h1>Bad Gateway</h1></body></html>\n"));
        break;
      case Fault::NotJson:
        send_all(client, page("200 OK", "<html><body>Welcome</body></html>\n"));
        break;
      case Fault::NoAnswer:
        break;
    }
  }

  // The simulator's whole answer to one request (it closes after each).
  std::string forward(const std::string& request) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(upstream_port_));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      send_all(fd, request);
      char buf[65536];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }

  int upstream_port_;
  Target target_;
  Fault fault_;
  int listen_fd_ = -1;
  int port_ = 0;
  int seen_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback server that answers every connection with `answer` (nothing: it closes without one)
// and keeps each request it read.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string answer) : answer_(std::move(answer)) {
    listen_fd_ = listen_loopback(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::string request = read_request(client);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(request);
        }
        send_all(client, answer_);
        ::close(client);
      }
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  int port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::string answer_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback server for one exchange at a time that reads a request's head and at most `body`
// bytes of its body, sends `answer` (if any) and then holds the connection without reading
// another byte until the client goes away; or, given `resume`, reads the rest of the body after
// that pause and then answers; or, given `close`, closes the connection soon after answering, the
// rest of the body unread (the client sees a reset). A small receive buffer keeps little of an
// unread upload in flight.
class HoldingServer {
 public:
  HoldingServer(std::size_t body, std::string answer,
                std::optional<std::chrono::milliseconds> resume = std::nullopt, bool close = false)
      : body_(body), answer_(std::move(answer)), resume_(resume), close_(close) {
    listen_fd_ = listen_loopback(port_, 64 * 1024);
    thread_ = std::thread([this] { serve(); });
  }
  ~HoldingServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The first line of each request taken.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // How much of the last request's body was read, and how long it announced it to be.
  std::size_t body_read() const { return body_read_; }
  std::size_t body_announced() const { return body_announced_; }
  // When the server began to send its last answer, on the tests' own clock.
  std::chrono::steady_clock::time_point answered_at() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(answered_at_.load()));
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (take(client, body_)) {
        if (resume_) {
          std::this_thread::sleep_for(*resume_);
          if (take_rest(client)) answer(client);
        } else if (close_) {
          answer(client);
          // A moment after the answer: closed at the instant it answered, the reset would race the
          // answer, and a client that meets the reset first while sending never sees the answer.
          if (!answer_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else {
          answer(client);
          // Until the client closes its end (or the test ends).
          for (pollfd held{client, POLLRDHUP, 0}; !stop_;)
            if (::poll(&held, 1, 50) > 0) break;
        }
      }
      ::close(client);
    }
  }

  void answer(int client) {
    answered_at_ = std::chrono::steady_clock::now().time_since_epoch().count();
    send_all(client, answer_);
  }

  // The head and at most `most` bytes of the body.
  bool take(int client, std::size_t most) {
    std::string data;
    std::size_t end = std::string::npos;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(client, buf_, sizeof buf_, 0);
      if (n <= 0) return false;
      data.append(buf_, static_cast<std::size_t>(n));
    }
    std::string head = data.substr(0, end);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head.substr(0, head.find("\r\n")));
    }
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = head.find("\r\ncontent-length:");
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    body_announced_ = length;
    body_read_ = std::min(length, data.size() - end - 4);
    return read_body(client, std::min(length, most));
  }
  bool take_rest(int client) { return read_body(client, body_announced_); }
  // Reads the body up to `until` bytes of it.
  bool read_body(int client, std::size_t until) {
    while (body_read_ < until) {
      const ssize_t n = ::recv(client, buf_, std::min(sizeof buf_, until - body_read_), 0);
      if (n <= 0) return false;
      body_read_ += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::size_t body_;
  std::string answer_;
  std::optional<std::chrono::milliseconds> resume_;
  bool close_;
  char buf_[65536];
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> body_read_{0};
  std::atomic<std::size_t> body_announced_{0};
  std::atomic<std::chrono::steady_clock::rep> answered_at_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port that nothing listens on, kept bound while the object lives: a port let go
// could be taken by a server of another test running at the same time, which would then take the
// connection and hold it until the client's limit.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot bind a loopback port");
    port_ = ntohs(addr.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Kind {
  std::string name;
  std::vector<std::string> args;
  Target target;  // the exchange each fault breaks
};

const std::vector<Kind> KINDS = {
    {"list", {"ads", "campaign", "list"}, {"GET", "/v1/act_1/campaigns"}},
    {"get", {"ads", "campaign", "get", "c1"}, {"GET", "/v1/c1"}},
    {"create",
     {"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"},
     {"POST", "/v1/act_1/campaigns"}},
    {"update", {"ads", "campaign", "update", "c1", "--name", "Renamed"}, {"POST", "/v1/c1"}},
    {"delete", {"ads", "campaign", "delete", "c1", "--force"}, {"DELETE", "/v1/c1"}},
};

// Each fault, and what the one line on stderr must say about it.
struct FaultCase {
  std::string what;
  Fault fault;
  std::string says;
};

const std::vector<FaultCase> FAULTS = {
    {"reset in the middle of a body", Fault::Reset, "closed before the whole answer arrived"},
    {"a body cut short", Fault::CutShort, "closed before the whole answer arrived"},
    {"an answer that stalls past the timeout", Fault::Stall, "timed out"},
    {"an HTML error page", Fault::HtmlError, "answered HTTP 502 with a response that is not JSON"},
    {"a 200 whose body is not JSON", Fault::NotJson,
     "it is not JSON (parse error at line 1, column 1: syntax error while parsing value - "
     "invalid literal; last read: '<')"},
    {"closed without an answer", Fault::NoAnswer, "closed without an answer"},
};

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Spring"}}, "act_1", "campaigns");
    s.add("Campaign", {{"id", "c2"}, {"name", "Autumn"}}, "act_1", "campaigns");
  }

  // A stall ends only when the client gives up, so it gets a short timeout; every other exchange
  // gets one that a loaded machine stays well inside.
  Result run(const std::string& url, const std::vector<std::string>& args, bool stalls = false) {
    return run_binary(ORVO_BINARY, args,
                      {{"ORVO_ACCESS_TOKEN", "test-token"},
                       {"ORVO_API_URL", url},
                       {"AD_ACCOUNT_ID", "act_1"},
                       {"ORVO_TIMEOUT", stalls ? "2" : "30"}});
  }

  // Status 4, one error line on stderr (after the progress line of an upload), nothing on stdout.
  static void expect_clean_failure(const Result& r, const std::string& says,
                                   const std::string& progress = "") {
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    auto err = lines_of(r.err);
    if (!progress.empty()) {
      ASSERT_FALSE(err.empty()) << r.err;
      EXPECT_EQ(err.front(), progress);
      err.erase(err.begin());
    }
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(err[0].find(says), std::string::npos) << r.err;
  }

  sim::Simulator s;
};

TEST_F(FaultTest, EveryFaultOfEveryKindOfCommandEndsCleanly) {
  for (const Kind& kind : KINDS) {
    for (const auto& [what, fault, says] : FAULTS) {
      SCOPED_TRACE(kind.name + ": " + what);
      FaultProxy proxy(s.port(), kind.target, fault);
      expect_clean_failure(run(proxy.base_url(), kind.args, fault == Fault::Stall), says);
      const auto sent = proxy.requests();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), kind.target.method + " " + kind.target.path) << "a request followed";
      EXPECT_EQ(std::count(sent.begin(), sent.end(), sent.back()), kind.target.skip + 1)
          << "the failed request was sent again";
    }
  }
  // Nothing was changed by a failed create, update or delete.
  EXPECT_EQ(s.nodes_of("Campaign").size(), 2u);
  EXPECT_EQ(s.node("c1").value()["name"], "Spring");
}

TEST_F(FaultTest, ConnectionRefusedEndsCleanlyForEveryKindOfCommand) {
  const ClosedPort closed;
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.port());
  for (const Kind& kind : KINDS) {
    SCOPED_TRACE(kind.name);
    const Result r = run(url, kind.args);
    expect_clean_failure(r, "Could not connect to " + url + ": Connection refused");
  }
}

// A change whose request went out whole and whose answer was then lost may have been made (here
// the simulator makes it): the failure says so and names the command that shows the object. Each
// change was sent once.
TEST_F(FaultTest, AChangeWhoseAnswerIsLostSaysItMayHaveBeenMade) {
  s.add("Tranche", {{"id", "t1"}, {"name", "T"}}, "act_1", "adsets");
  s.add("Ad", {{"id", "a1"}, {"name", "A"}}, "act_1", "ads");
  s.add("ProductCatalog", {{"id", "cat1"}, {"name", "Shop"}});
  orvo::testing::TempDir dir;
  const std::string image = dir.write("a.png", "png");
  struct Change {
    std::string what;
    std::vector<std::string> args;
    std::string method;
    std::string path;      // of the change's request
    std::string progress;  // the line before the failure, if any
    std::string check;     // the command the sentence names, if any
  };
  const std::vector<Change> changes = {
      {"campaign create",
       {"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"},
       "POST",
       "act_1/campaigns",
       "",
       "orvo ads campaign list --limit 0"},
      {"catalog entry create",
       {"ads", "catalog-entry", "create", "--catalog-id", "cat1", "--retailer-id", "SKU1", "--name",
        "P", "--url", "https://shop.example/p", "--image-url", "https://shop.example/p.png",
        "--price", "999", "--currency", "USD"},
       "POST",
       "cat1/products",
       "",
       "orvo ads catalog-entry list --catalog-id cat1 --limit 0"},
      {"tranche update",
       {"ads", "tranche", "update", "t1", "--name", "Renamed"},
       "POST",
       "t1",
       "",
       "orvo ads tranche get t1"},
      {"ad delete",
       {"ads", "ad", "delete", "a1", "--force"},
       "DELETE",
       "a1",
       "",
       "orvo ads ad get a1"},
      // No command shows an uploaded file.
      {"creative image upload",
       {"ads", "creative", "create", "--name", "C", "--image", image, "--page-id", "p1"},
       "POST",
       "act_1/adimages",
       "Uploading image a.png...",
       ""},
  };
  struct Loss {
    std::string what;
    sim::FaultKind kind;
    std::string says;  // of the report before the sentence
  };
  const std::vector<Loss> losses = {
      {"closed mid-answer", sim::FaultKind::drop,
       "was closed before the whole answer arrived: transfer closed with 4092 bytes remaining to "
       "read. "},
      // Whichever of the request's limit and the stall guard ends it.
      {"timed out after the request went", sim::FaultKind::stall, "timed out: "},
      {"a 2xx answer that is not JSON", sim::FaultKind::raw_body, "it is not JSON"},
  };
  for (const Change& change : changes) {
    for (const Loss& loss : losses) {
      SCOPED_TRACE(change.what + ": " + loss.what);
      if (!s.node("a1")) s.add("Ad", {{"id", "a1"}, {"name", "A"}}, "act_1", "ads");
      s.clear_requests();
      sim::Fault fault;
      fault.method = change.method;
      fault.path = change.path;
      fault.kind = loss.kind;
      fault.status = 200;
      fault.raw = "<html>done</html>";
      fault.carried_out = true;
      s.fault(fault);

      // A stall ends only when orvo gives up, so it gets a short limit; the other losses end by
      // themselves and get a limit far above how long they take on a loaded machine.
      const Result r =
          run_binary(ORVO_BINARY, change.args,
                     {{"ORVO_ACCESS_TOKEN", "test-token"},
                      {"ORVO_API_URL", s.base_url()},
                      {"AD_ACCOUNT_ID", "act_1"},
                      {"ORVO_TIMEOUT", loss.kind == sim::FaultKind::stall ? "1" : "30"}});

      const std::string sentence = lost_answer_sentence(change.check);
      EXPECT_EQ(r.status, 4);
      EXPECT_EQ(r.out, "");
      std::vector<std::string> err = lines_of(r.err);
      if (!change.progress.empty() && !err.empty() && err.front() == change.progress)
        err.erase(err.begin());
      ASSERT_EQ(err.size(), 1u) << r.err;
      EXPECT_EQ(err[0].rfind("Error: ", 0), 0u) << r.err;
      EXPECT_NE(err[0].find(loss.says), std::string::npos) << r.err;
      ASSERT_GE(err[0].size(), sentence.size());
      EXPECT_EQ(err[0].substr(err[0].size() - sentence.size()), sentence) << r.err;
      const auto sent = orvo::testing::requests_of(s, change.method);
      EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                              [&](const sim::RecordedRequest& q) { return q.path == change.path; }),
                1);
    }
  }
}

// A create answered 2xx without the id it made may have made it all the same.
TEST_F(FaultTest, ACreateAnsweredWithoutItsIdSaysItMayHaveBeenMade) {
  s.fault(orvo::testing::raw_answer("POST", "act_1/campaigns", 200, R"({"ok": true})", true));
  const Result r = run(
      s.base_url(), {"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "Error: API error (None): Could not read the platform's answer: the answer to a create "
            "request holds no id. " +
                lost_answer_sentence("orvo ads campaign list --limit 0") + "\n");
}

// A failure that leaves no doubt says nothing of a change that may have been made: a request that
// never went out, the platform's refusal, and a read whose answer was lost (the one in a delete's
// flow included).
TEST_F(FaultTest, AFailureWhoseOutcomeIsKnownSaysNothingOfAChangeMade) {
  s.add("Tranche", {{"id", "t1"}, {"name", "T"}}, "act_1", "adsets");
  s.add("Ad", {{"id", "a1"}, {"name", "A"}}, "act_1", "ads");
  const ClosedPort closed;
  const std::string refusing = "http://127.0.0.1:" + std::to_string(closed.port());
  const auto drop = [&](const std::string& method, const std::string& path) {
    sim::Fault f;
    f.method = method;
    f.path = path;
    f.kind = sim::FaultKind::drop;
    s.fault(f);
  };
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string url;
    std::function<void()> arm;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a refused connection",
       {"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"},
       refusing,
       [] {},
       "Could not connect to " + refusing + ": Connection refused"},
      {"an error answer",
       {"ads", "tranche", "update", "t1", "--name", "Renamed"},
       s.base_url(),
       [&] {
         s.error_next("POST", "t1", {{"message", "Refused"}, {"code", 100}}, 500);
       },
       "API error (100): Refused"},
      {"a read cut mid-answer",
       {"ads", "campaign", "get", "c1"},
       s.base_url(),
       [&] { drop("GET", "c1"); },
       "closed before the whole answer arrived"},
      {"a delete's read cut mid-answer",
       {"ads", "ad", "delete", "a1", "--force"},
       s.base_url(),
       [&] { drop("GET", "a1"); },
       "closed before the whole answer arrived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arm();
    const Result r = run_binary(ORVO_BINARY, c.args,
                                {{"ORVO_ACCESS_TOKEN", "test-token"},
                                 {"ORVO_API_URL", c.url},
                                 {"AD_ACCOUNT_ID", "act_1"},
                                 {"ORVO_TIMEOUT", "30"}});
    expect_clean_failure(r, c.says);
    EXPECT_EQ(r.err.find("may have made"), std::string::npos) << r.err;
  }
}

TEST_F(FaultTest, EveryFaultOnALaterPagePrintsNothing) {
  s.set_max_page_size(1);
  for (const auto& [what, fault, says] : FAULTS) {
    SCOPED_TRACE(what);
    FaultProxy proxy(s.port(), {"GET", "/v1/act_1/campaigns", 1}, fault);
    s.set_next_origin(proxy.base_url());
    expect_clean_failure(run(proxy.base_url(), {"ads", "campaign", "list"}, fault == Fault::Stall),
                         says);
    const auto sent = proxy.requests();
    EXPECT_EQ(sent.size(), 2u);
  }
}

TEST_F(FaultTest, EveryFaultOfAnUploadEndsCleanly) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("banner.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg");
  const std::vector<std::string> args = {"ads",     "creative", "create",    "--name", "C",
                                         "--image", image,      "--page-id", "p1"};
  for (const auto& [what, fault, says] : FAULTS) {
    SCOPED_TRACE(what);
    FaultProxy proxy(s.port(), {"POST", "/v1/act_1/adimages"}, fault);
    expect_clean_failure(run(proxy.base_url(), args, fault == Fault::Stall), says,
                         "Uploading image banner.jpg...");
    const auto sent = proxy.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "POST /v1/act_1/adimages") << "a request followed";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), sent.back()), 1) << "the upload was sent again";
  }
}

TEST_F(FaultTest, ATimeoutThatIsNotAWholeNumberOfSecondsIsRefused) {
  for (const std::string value : {"0", "-1", "1.5", "abc", "86401", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    const Result r = run_binary(ORVO_BINARY, {"ads", "campaign", "get", "c1"},
                                {{"ORVO_ACCESS_TOKEN", "test-token"},
                                 {"ORVO_API_URL", s.base_url()},
                                 {"ORVO_TIMEOUT", value}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error: ORVO_TIMEOUT must be a whole number of seconds from 1 to 86400.\n");
    EXPECT_TRUE(s.requests().empty());
  }
}

// A redirect is never followed: the one line says where it points (escaped, the token masked in
// any encoding, a long address cut short) and which setting to check, whatever its body holds.
TEST_F(FaultTest, ARedirectSaysWhereItPointsAndIsNotFollowed) {
  const std::string token = "test-token+Redirect/5c1e==";
  const std::string far(100000, 'a');
  struct Case {
    std::string what;
    std::string head;  // status line and headers, without the blank line
    std::string body;
    std::string says;  // after "The platform redirected the request "
  };
  const std::string check = ": redirects are not followed; check ORVO_API_URL.";
  const std::vector<Case> cases = {
      {"301 to another host", "301 Moved Permanently\r\nLocation: https://api2.orvo.example/v1/c1",
       "", "(HTTP 301) to https://api2.orvo.example/v1/c1" + check},
      {"302 to a path", "302 Found\r\nLocation: /v2/c1", "<html>moved</html>",
       "(HTTP 302) to /v2/c1" + check},
      {"303 with a JSON error body", "303 See Other\r\nLocation: https://orvo.example/login",
       R"({"error":{"message":"Moved","code":1}})",
       "(HTTP 303) to https://orvo.example/login" + check},
      {"307 without a Location", "307 Temporary Redirect", "",
       "(HTTP 307) without a Location" + check},
      {"308 with an empty Location", "308 Permanent Redirect\r\nLocation: ", "",
       "(HTTP 308) without a Location" + check},
      {"301 with a record as its body", "301 Moved Permanently\r\nLocation: https://x.example/c1",
       R"({"id":"c1","name":"Spring"})", "(HTTP 301) to https://x.example/c1" + check},
      {"308 to an address that acts on a terminal",
       "308 Permanent Redirect\r\nLocation: https://x.example/\x1b]0;owned\x07\x1b[2J\xe2\x80\xae"
       "cba",
       "", "(HTTP 308) to https://x.example/\\x1b]0;owned\\x07\\x1b[2J\\u202ecba" + check},
      {"302 to an address holding the token",
       "302 Found\r\nLocation: https://x.example/?t=" + token, "",
       "(HTTP 302) to https://x.example/?t=***" + check},
      {"302 to an address holding the token percent-encoded",
       "302 Found\r\nLocation: https://x.example/?t=test-token%2BRedirect%2F5c1e%3D%3D", "",
       "(HTTP 302) to https://x.example/?t=***" + check},
      {"302 to an address holding the token percent-encoded in lower case",
       "302 Found\r\nLocation: https://x.example/?t=test-token%2bRedirect%2f5c1e%3d%3d", "",
       "(HTTP 302) to https://x.example/?t=***" + check},
      {"301 to an address of 100 KB", "301 Moved Permanently\r\nLocation: https://x.example/" + far,
       "",
       "(HTTP 301) to https://x.example/" + far.substr(0, 22) +
           "... (cut short from 100018 bytes)" + check},
      // Masked before it is cut: the cut falls inside the token.
      {"302 to a long address with the token where it is cut",
       "302 Found\r\nLocation: https://x.example/?access_token=" + token + "&" + far, "",
       "(HTTP 302) to https://x.example/?access_token=***&aaaa... (cut short from 100059 bytes)" +
           check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server("HTTP/1.1 " + c.head + "\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(c.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + c.body);
    const Result r =
        run_binary(ORVO_BINARY, {"ads", "campaign", "get", "c1"},
                   {{"ORVO_ACCESS_TOKEN", token},
                    {"ORVO_API_URL", "http://127.0.0.1:" + std::to_string(server.port())}});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: API error (None): The platform redirected the request " + c.says + "\n");
    EXPECT_EQ(server.requests().size(), 1u) << "the redirect was followed";
  }
}

// Through a proxy, a failure before the tunnel to the platform is open names the proxy and what
// it did, never the proxy's credentials nor the token; the token never reaches the proxy. A proxy
// setting that is not an address is named by its variable. The platform's host is a literal that
// only ever goes to the proxies on loopback, so nothing is looked up.
TEST_F(FaultTest, AFailureAtAProxyNamesTheProxyWithoutItsCredentials) {
  const std::string token = "test-token-Proxy-93d0";
  const std::string platform = "https://192.0.2.1";
  ScriptedServer forbids("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  ScriptedServer asks(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Content-Length: 0\r\n\r\n");
  ScriptedServer hangs_up("");
  const ClosedPort closed;
  const int refusing = closed.port();
  const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  struct Case {
    std::string what;
    std::map<std::string, std::string> proxy_env;
    std::string says;
    std::string platform = {};  // when not the one above
  };
  const std::string secret = "user-Kim:pass-Hidden-71";
  const std::string unusable =
      "') is not a usable proxy address: set it to one such as http://host:port, or unset it.";
  const std::vector<Case> cases = {
      {"connection refused",
       {{"HTTPS_PROXY", "http://" + secret + "@" + at(refusing)}},
       "Could not connect to the proxy http://" + at(refusing) + " to reach " + platform +
           ": Connection refused"},
      {"connection refused, proxy without credentials",
       {{"HTTPS_PROXY", "http://" + at(refusing)}},
       "Could not connect to the proxy http://" + at(refusing) + " to reach " + platform +
           ": Connection refused"},
      {"connection refused, proxy without credentials nor a scheme",
       {{"https_proxy", at(refusing)}},
       "Could not connect to the proxy http://" + at(refusing) + " to reach " + platform +
           ": Connection refused"},
      {"tunnel forbidden",
       {{"https_proxy", "http://" + secret + "@" + at(forbids.port())}},
       "The proxy http://" + at(forbids.port()) + " refused the tunnel to " + platform +
           ": HTTP 403."},
      {"tunnel needs other credentials, proxy given without a scheme",
       {{"ALL_PROXY", secret + "@" + at(asks.port())}},
       "The proxy http://" + at(asks.port()) + " refused the tunnel to " + platform +
           ": HTTP 407."},
      {"closed before answering the tunnel",
       {{"HTTPS_PROXY", "http://" + secret + "@" + at(hangs_up.port())}},
       "The proxy http://" + at(hangs_up.port()) + " did not open a tunnel to " + platform +
           ": Proxy CONNECT aborted"},
      {"scheme libcurl does not proxy with",
       {{"HTTPS_PROXY", "ftp://" + secret + "@" + at(refusing)}},
       "Could not connect to the proxy ftp://" + at(refusing) + " to reach " + platform +
           ": Unsupported proxy scheme for 'ftp://***@" + at(refusing) + "'"},
      // Too short to be masked wherever it appears: the proxy is quoted without it.
      {"scheme libcurl does not proxy with, short credentials",
       {{"HTTPS_PROXY", "ftp://Kim:Hid@" + at(refusing)}},
       "Could not connect to the proxy ftp://" + at(refusing) + " to reach " + platform +
           ": Unsupported proxy scheme for 'ftp://***@" + at(refusing) + "'"},
      {"address that is not valid",
       {{"HTTPS_PROXY", "http://" + secret + "@[127.0.0.1"}},
       "The proxy setting HTTPS_PROXY ('http://***@[127.0.0.1" + unusable},
      // libcurl takes a value as written: blanks are neither an unset variable nor trimmed.
      {"blank", {{"https_proxy", " "}}, "The proxy setting https_proxy (' " + unusable},
      {"tab", {{"all_proxy", "\t"}}, "The proxy setting all_proxy ('\\x09" + unusable},
      {"blanks around an address",
       {{"HTTPS_PROXY", " http://" + secret + "@" + at(refusing) + " "}},
       "The proxy setting HTTPS_PROXY (' http://***@" + at(refusing) + " " + unusable},
      // A loopback platform is reached directly, whatever the proxy variables say.
      {"platform on loopback",
       {{"HTTPS_PROXY", "http://" + secret + "@" + at(forbids.port())}},
       "Could not connect to https://" + at(refusing) + ": Connection refused",
       "https://" + at(refusing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> env = {
        {"ORVO_ACCESS_TOKEN", token},
        {"ORVO_API_URL", c.platform.empty() ? platform : c.platform},
        {"ORVO_TIMEOUT", "30"}};
    env.insert(c.proxy_env.begin(), c.proxy_env.end());
    const Result r = run_binary(ORVO_BINARY, {"ads", "campaign", "get", "c1"}, env);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: API error (None): " + c.says + "\n");
    EXPECT_EQ(r.err.find("Hid"), std::string::npos);
    EXPECT_EQ(r.err.find("Kim"), std::string::npos);
  }
  for (const auto* proxy : {&forbids, &asks, &hangs_up}) {
    const auto seen = proxy->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("CONNECT 192.0.2.1:443 ", 0), 0u) << seen[0];
    EXPECT_EQ(seen[0].find(token), std::string::npos) << seen[0];
  }
}

// ---- uploads that stall ----

// An upload of `file` through the SDK with `settings`; a failure's message, or "" when it went.
std::string upload_failure(const kinnet_business::ApiSettings& settings, const std::string& file) {
  kinnet_business::AdImage image("act_1", std::make_shared<kinnet_business::Api>(settings));
  image.set(kinnet_business::AdImage::Field::filename, file);
  try {
    image.remote_create();
  } catch (const kinnet_business::KinnetRequestError& e) {
    return e.api_error_message();
  }
  return "";
}

// Far more than a loopback connection holds in flight once the server stops reading.
constexpr std::size_t LARGE_UPLOAD = 16u << 20;

// Through an http proxy an https exchange first asks the proxy for a tunnel; the proxy's answer
// to that is not the platform's: it neither starts the bound of an upload's answer nor stands
// for the answer's head. The proxy here opens the tunnel and then says nothing, so the secure
// connection is never set up; the platform is a literal that only ever goes to the proxy.
TEST(UploadStalls, AProxysAnswerToConnectIsNotThePlatformsAnswer) {
  HoldingServer proxy(0, "HTTP/1.1 200 Connection established\r\n\r\n");
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", "png");
  kinnet_business::ApiSettings settings =
      orvo::testing::api_settings("https://192.0.2.1", "test-token");
  settings.environment = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "https_proxy") return "http://" + proxy.address();
    return std::nullopt;
  };
  settings.request_timeout_seconds = 1;
  settings.connect_timeout_seconds = 3;
  settings.stall_timeout_seconds = 3;

  // Ended by the connection's limit: the one that bounds setting up the secure connection.
  EXPECT_EQ(upload_failure(settings, file),
            "Could not connect to https://192.0.2.1: the connection timed out.");
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "CONNECT 192.0.2.1:443 HTTP/1.1");
}

// A platform that takes the first MiB of an upload and then reads nothing more. The exchange ends
// at the stall limit from the last byte that could be sent, saying so: libcurl's own stall rule
// averages the speed over its last five seconds, so after a fast start it would have ended the
// exchange seconds later as one to which nothing arrived. Which rule ended it shows in the
// message alone, however late a loaded machine runs either: this one is checked first at every
// turn. An answer that came whole before the platform stopped reading is what it said.
TEST_F(FaultTest, AnUploadThePlatformStopsReadingEndsAtTheStallLimitAndSaysSo) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  const std::string refused = R"({"error":{"message":"Image too large","code":1487}})";
  const auto whole = [&](const std::string& status) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(refused.size()) + "\r\n\r\n" + refused;
  };
  struct Case {
    std::string what;
    std::string answer;  // sent once the first MiB is in
    std::string says;    // after "Error: "
  };
  const std::vector<Case> cases = {
      {"no answer", "",
       "Image upload failed (None): The request to {O} timed out: the platform stopped reading the "
       "file; nothing could be sent for 2 seconds."},
      {"an error answered with success", whole("200 OK"),
       "Image upload failed (1487): Image too large"},
      {"an error", whole("400 Bad Request"), "Image upload failed (1487): Image too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HoldingServer server(1u << 20, c.answer);
    const std::string base = "http://" + server.address();

    const Result r =
        run(base, {"ads", "creative", "create", "--name", "C", "--image", image, "--page-id", "p1"},
            true);

    std::string says = c.says;
    if (says.find("{O}") != std::string::npos) says.replace(says.find("{O}"), 3, base);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Uploading image a.png...\nError: " + says + "\n");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.body_read(), 1u << 20);
  }
}

// A platform that pauses reading for less than the stall limit is waited for.
TEST(UploadStalls, APauseInReadingShorterThanTheStallLimitIsWaitedOut) {
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  const std::string body = R"({"images":{"a.png":{"hash":"h1"}}})";
  HoldingServer server(1u << 20,
                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body,
                       std::chrono::seconds(1));
  kinnet_business::ApiSettings settings =
      orvo::testing::api_settings("http://" + server.address(), "test-token");
  settings.stall_timeout_seconds = 30;  // far above the pause, however late the server wakes

  EXPECT_EQ(upload_failure(settings, file), "");
  EXPECT_EQ(server.body_read(), server.body_announced());
}

// With a stall limit below the request's, the stall rule ends an upload the platform stopped
// reading; an answer that had come whole by then is what the platform said, but one whose body
// was still arriving is no answer: the exchange failed.
TEST(UploadStalls, AStuckUploadIsReportedAsItsAnswerOnlyWhenTheAnswerCameWhole) {
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  const std::string body = R"({"images":{"a.png":{"hash":"h1"}}})";
  const auto head = [](std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };
  struct Case {
    std::string what;
    std::string answer;  // sent once the first MiB is in
    std::string says;    // "" for a success
  };
  const std::vector<Case> cases = {
      {"whole", head(body.size()) + body, ""},
      {"a byte short", head(body.size() + 1) + body,
       "The request to http://{A} timed out: the platform stopped reading the file; nothing could "
       "be sent for 1 second."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HoldingServer server(1u << 20, c.answer);
    kinnet_business::ApiSettings settings =
        orvo::testing::api_settings("http://" + server.address(), "test-token");
    settings.stall_timeout_seconds = 1;
    settings.request_timeout_seconds = 60;
    std::string says = c.says;
    if (says.find("{A}") != std::string::npos) says.replace(says.find("{A}"), 3, server.address());

    EXPECT_EQ(upload_failure(settings, file), says);
    EXPECT_EQ(server.body_read(), 1u << 20);
  }
}

// An upload whose file the platform takes whole and then never answers ends at the request's
// limit, counted from when the file had gone, well before the stall limit.
TEST(UploadStalls, AFileTakenWholeButNeverAnsweredEndsAtTheRequestLimit) {
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  HoldingServer server(LARGE_UPLOAD + (1u << 20), "");
  kinnet_business::ApiSettings settings =
      orvo::testing::api_settings("http://" + server.address(), "test-token");
  settings.request_timeout_seconds = 1;
  settings.stall_timeout_seconds = 30;

  EXPECT_EQ(upload_failure(settings, file),
            "The request to http://" + server.address() +
                " timed out: no complete answer within 1 second after the file was sent.");
  EXPECT_EQ(server.body_read(), server.body_announced());
}

// A large change of either kind to a platform at `base`: an upload of `file`, or a form as large.
struct LargeChange {
  std::string what;
  std::function<std::string(kinnet_business::Api&, const std::string& file)> send;  // what it made
};

const std::vector<LargeChange> LARGE_CHANGES = {
    {"upload",
     [](kinnet_business::Api& api, const std::string& file) {
       kinnet_business::AdImage image(
           "act_1", std::shared_ptr<kinnet_business::Api>(&api, [](kinnet_business::Api*) {}));
       image.set(kinnet_business::AdImage::Field::filename, file);
       image.remote_create();
       return image.get("hash").get<std::string>();
     }},
    {"form",
     [](kinnet_business::Api& api, const std::string&) {
       return api
           .post_form({"act_1", "campaigns"}, {{"name", std::string(LARGE_UPLOAD, 'n')}},
                      kinnet_business::Api::Change::create)
           .id.value_or("");
     }},
};

std::string json_answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A platform may answer before it has read the whole request: a whole 2xx answer is its word,
// whether it then closes the connection or stops reading, on an upload as on a form, and the
// exchange ends with it rather than at a limit.
TEST(UploadStalls, AWholeAnswerBeforeTheRequestWasAllSentIsTheAnswer) {
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  const std::string answer = json_answer(R"({"id":"5","images":{"a.png":{"hash":"h"}}})");
  for (const auto& change : LARGE_CHANGES) {
    for (const bool close : {true, false}) {
      SCOPED_TRACE(change.what + (close ? ", then a close" : ", then a stall"));
      HoldingServer server(1u << 20, answer, std::nullopt, close);
      kinnet_business::ApiSettings settings =
          orvo::testing::api_settings("http://" + server.address(), "test-token");
      // Far beyond how long the answer takes to come, however loaded the machine.
      settings.stall_timeout_seconds = settings.request_timeout_seconds = 30;
      kinnet_business::Api api(settings);

      std::string made;
      try {
        made = change.send(api, file);
      } catch (const kinnet_business::KinnetRequestError& e) {
        ADD_FAILURE() << e.api_error_message();
      }

      EXPECT_EQ(made, change.what == "upload" ? "h" : "5");
      EXPECT_LT(server.body_read(), server.body_announced());
      // Ended by the answer, not by a limit: counted from the answer, so that what came before it
      // (a large form encoded, its first MiB sent) is not counted, however slow the machine.
      EXPECT_LT(std::chrono::steady_clock::now() - server.answered_at(), std::chrono::seconds(20));
    }
  }
}

// A platform that reads the head of a large request and closes the connection cut the request:
// the failure says so, and that the change was not sent whole.
TEST(CutRequests, ARequestCutWhileItWasSentIsSaidToBeCut) {
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  for (const auto& change : LARGE_CHANGES) {
    SCOPED_TRACE(change.what);
    HoldingServer server(0, "", std::nullopt, true);
    kinnet_business::Api api(
        orvo::testing::api_settings("http://" + server.address(), "test-token"));

    const auto e = orvo::testing::failure_of([&] { change.send(api, file); });

    const std::string says = "The connection to http://" + server.address() +
                             " was closed before the whole request was sent: ";
    EXPECT_EQ(e.api_error_message().substr(0, says.size()), says) << e.api_error_message();
    EXPECT_EQ(e.kind(), kinnet_business::KinnetRequestError::Kind::transport);
  }
}

// Which of its codes libcurl ends a cut exchange with depends on what it was doing when the
// connection went, and a real platform cannot be made to pick one: each is worded by whether the
// request had all gone out. A cut request is said to be cut even when libcurl got nothing back;
// only a whole one that got nothing was closed without an answer.
TEST(CutRequests, ACutRequestIsSaidToBeCutWhateverLibcurlCallsTheEnd) {
  const std::string base = "http://127.0.0.1:9";
  const std::optional<kinnet_business::Origin> origin = kinnet_business::parse_origin(base);
  ASSERT_TRUE(origin.has_value());
  const std::string cut =
      "The connection to " + base + " was closed before the whole request was sent: ";
  const std::string answer_cut =
      "The connection to " + base + " was closed before the whole answer arrived: ";
  struct Case {
    CURLcode code;
    std::string detail;  // libcurl's words
    bool request_cut;
    std::string message;
  };
  const std::vector<Case> cases = {
      {CURLE_GOT_NOTHING, "Empty reply from server", true, cut + "Empty reply from server"},
      {CURLE_GOT_NOTHING, "Empty reply from server", false,
       "The connection to " + base + " was closed without an answer."},
      {CURLE_SEND_ERROR, "Send failure: Broken pipe", true, cut + "Send failure: Broken pipe"},
      {CURLE_SEND_ERROR, "Send failure: Broken pipe", false,
       answer_cut + "Send failure: Broken pipe"},
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", true,
       cut + "Recv failure: Connection reset by peer"},
      {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", false,
       answer_cut + "Recv failure: Connection reset by peer"},
      {CURLE_HTTP2_STREAM, "Stream error", true, cut + "Stream error"},
      {CURLE_HTTP2_STREAM, "Stream error", false, answer_cut + "Stream error"},
      {CURLE_PARTIAL_FILE, "transfer closed with 3 bytes remaining to read", false,
       answer_cut + "transfer closed with 3 bytes remaining to read"},
  };
  const kinnet_business::ApiSettings settings = orvo::testing::api_settings(base, "test-token");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail + (c.request_cut ? ", the request cut" : ", the request whole"));
    kinnet_business::TransferFacts facts;
    facts.connected = true;
    facts.request_cut = c.request_cut;
    const kinnet_business::KinnetRequestError e = kinnet_business::transfer_failure(
        c.code, facts, *origin, kinnet_business::ProxySetting{}, c.detail, settings, true);
    EXPECT_EQ(e.api_error_message(), c.message);
  }
}

// An answer whose head the connection cut is said to be cut, not to be JSON that is not whole.
// The head of a 2xx answer to a change had begun: the change may have been made.
TEST(CutAnswers, AnAnswerWhoseHeadIsCutIsSaidToBeCut) {
  using Kind = kinnet_business::KinnetRequestError::Kind;
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "a create" : "a read");
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Type: appl");
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    kinnet_business::Api api(orvo::testing::api_settings(base, "test-token"));

    const auto e = orvo::testing::failure_of([&] {
      if (change)
        api.post_form({"act_1", "campaigns"}, {{"name", "N"}},
                      kinnet_business::Api::Change::create);
      else
        api.get({"c1"}, kinnet_business::Json::object());
    });

    EXPECT_EQ(e.api_error_message(), "The connection to " + base +
                                         " was closed before the whole answer arrived: its head "
                                         "was cut short.");
    EXPECT_EQ(e.kind(), change ? Kind::lost : Kind::transport);
  }
}

// A change whose answer began with a status of 300 or more was refused, whatever became of the
// rest of the answer: it was not made. One whose 2xx answer was cut may have been.
TEST(CutAnswers, AChangeRefusedBeforeItsAnswerWasCutWasNotMade) {
  using Kind = kinnet_business::KinnetRequestError::Kind;
  const std::vector<std::pair<int, Kind>> cases = {
      {200, Kind::lost},      {299, Kind::lost},      {300, Kind::transport},
      {302, Kind::transport}, {500, Kind::transport},
  };
  for (const auto& [status, kind] : cases) {
    for (const bool form : {true, false}) {
      SCOPED_TRACE(std::to_string(status) + (form ? " to a create" : " to a delete"));
      ScriptedServer server("HTTP/1.1 " + std::to_string(status) +
                            " X\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
                            "{\"error\": {\"message\": \"Refu");
      kinnet_business::Api api(orvo::testing::api_settings(
          "http://127.0.0.1:" + std::to_string(server.port()), "test-token"));

      const auto e = orvo::testing::failure_of([&] {
        if (form)
          api.post_form({"act_1", "campaigns"}, {{"name", "N"}},
                        kinnet_business::Api::Change::create);
        else
          api.del({"c1"});
      });

      EXPECT_NE(e.api_error_message().find("closed before the whole answer arrived"),
                std::string::npos)
          << e.api_error_message();
      EXPECT_EQ(e.kind(), kind);
    }
  }
}

// Through a proxy, the CONNECT that opens the tunnel goes out before the request: a change that
// fails once the tunnel is open, before its own head went out, was not sent. The platform is a
// literal that only ever goes to the proxy on loopback, which opens the tunnel and closes it.
TEST(ProxiedChanges, AChangeThatFailsOnceTheTunnelIsOpenWasNotSent) {
  HoldingServer proxy(0, "HTTP/1.1 200 Connection established\r\n\r\n", std::nullopt, true);
  kinnet_business::ApiSettings settings =
      orvo::testing::api_settings("https://192.0.2.1", "test-token");
  settings.environment = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "https_proxy") return "http://" + proxy.address();
    return std::nullopt;
  };
  settings.connect_timeout_seconds = settings.stall_timeout_seconds =
      settings.request_timeout_seconds = 5;
  kinnet_business::Api api(settings);

  const auto e = orvo::testing::failure_of([&] { api.del({"c1"}); });

  EXPECT_EQ(e.kind(), kinnet_business::KinnetRequestError::Kind::transport)
      << e.api_error_message();
  EXPECT_FALSE(e.may_have_made_change());
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "CONNECT 192.0.2.1:443 HTTP/1.1");
}

// A refused setting is worded once, by the names its program gives the settings: the SDK's own
// words for a program that sets the fields itself, the program's names (here options) otherwise.
TEST(SettingWording, ARefusedSettingIsWordedByTheNamesItsProgramGives) {
  const kinnet_business::SettingNames options = {"--token", "--api-url", "--api-version", "option"};
  const std::string rule =
      " must be an https:// address; plain http:// is allowed only for a loopback host "
      "(127.0.0.1, localhost or [::1]).";
  struct Case {
    std::string token;
    std::string base;
    std::string version;
    std::string sdk;      // by the SDK's own names
    std::string program;  // by `options`
  };
  const std::string loopback = "http://127.0.0.1:9";
  const std::vector<Case> cases = {
      {"", loopback, "v1", "No access token configured.",
       "No access token configured. Set the --token option."},
      {"t", "", "v1", "No API address configured.",
       "No API address configured. Set the --api-url option."},
      {"t\n", loopback, "v1",
       "The access token holds a control character (it may hold a line break); set it to the "
       "token alone.",
       "--token holds a control character (it may hold a line break); set it to the token alone."},
      {"t", loopback, "v1.", "The API version must be a version such as v1 or v19.0.",
       "--api-version must be a version such as v1 or v19.0."},
      {"t", "api.orvo.example", "v1",
       "The API address is not a valid address (api.orvo.example). The API address" + rule,
       "--api-url is not a valid address (api.orvo.example). --api-url" + rule},
      {"t", loopback + "/?q", "v1",
       "The API address must not hold a user name, a query or a fragment: use "
       "scheme://host[:port][/path].",
       "--api-url must not hold a user name, a query or a fragment: use "
       "scheme://host[:port][/path]."},
      {"t", "http://10.1.2.3", "v1",
       "Refusing to send the access token over plain http to http://10.1.2.3. The API address" +
           rule,
       "Refusing to send the access token over plain http to http://10.1.2.3. --api-url" + rule},
      {"t", "ftp://127.0.0.1", "v1",
       "The API address uses an unsupported scheme (ftp). The API address" + rule,
       "--api-url uses an unsupported scheme (ftp). --api-url" + rule},
  };
  for (const auto& c : cases) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(c.token + " " + c.base + " " + c.version + (named ? " named" : ""));
      kinnet_business::ApiSettings settings;
      settings.access_token = c.token;
      settings.base_url = c.base;
      settings.version = c.version;
      if (named) settings.names = options;
      auto api = std::make_shared<kinnet_business::Api>(settings);
      try {
        kinnet_business::Campaign("c1", api).api_get({"name"});
        ADD_FAILURE() << "expected a ConfigurationError";
      } catch (const kinnet_business::ConfigurationError& e) {
        EXPECT_EQ(e.what(), named ? c.program : c.sdk);
        ASSERT_TRUE(e.fault().has_value());
        EXPECT_EQ(kinnet_business::describe(*e.fault(), settings.names), e.what());
      }
    }
  }
}

}  // namespace
