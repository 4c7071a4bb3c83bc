// Transport faults through the built binary: each kind of command against a loopback proxy in front
// of the simulator that breaks one exchange on purpose. Every fault ends with status 4, one line on
// stderr, nothing on stdout and no request after the failed one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::lines_of;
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

int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
        // Hold the connection until the client gives up (or the test would have failed anyway).
        pollfd p{client, POLLIN, 0};
        char buf[256];
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && std::chrono::steady_clock::now() < give_up) {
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

// A loopback port that nothing listens on.
int closed_port() {
  int port = 0;
  ::close(listen_loopback(port));
  return port;
}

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

  Result run(const std::string& url, const std::vector<std::string>& args) {
    return run_binary(ORVO_BINARY, args,
                      {{"ORVO_ACCESS_TOKEN", "test-token"},
                       {"ORVO_API_URL", url},
                       {"AD_ACCOUNT_ID", "act_1"},
                       {"ORVO_TIMEOUT", "1"}});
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
      expect_clean_failure(run(proxy.base_url(), kind.args), says);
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
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
  for (const Kind& kind : KINDS) {
    SCOPED_TRACE(kind.name);
    const Result r = run(url, kind.args);
    expect_clean_failure(r, "Could not connect to " + url + ": Connection refused");
  }
}

TEST_F(FaultTest, EveryFaultOnALaterPagePrintsNothing) {
  s.set_max_page_size(1);
  for (const auto& [what, fault, says] : FAULTS) {
    SCOPED_TRACE(what);
    FaultProxy proxy(s.port(), {"GET", "/v1/act_1/campaigns", 1}, fault);
    s.set_next_origin(proxy.base_url());
    expect_clean_failure(run(proxy.base_url(), {"ads", "campaign", "list"}), says);
    const auto sent = proxy.requests();
    EXPECT_EQ(sent.size(), 2u);
  }
}

TEST_F(FaultTest, EveryFaultOfAnUploadEndsCleanly) {
  if (run(s.base_url(), {"ads", "creative", "create", "--help"}).out.find("--image") ==
      std::string::npos)
    GTEST_SKIP() << "no creative create command to upload with yet";
  orvo::testing::TempDir dir;
  const std::string image = dir.write("banner.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg");
  const std::vector<std::string> args = {"ads",     "creative", "create",    "--name", "C",
                                         "--image", image,      "--page-id", "p1"};
  for (const auto& [what, fault, says] : FAULTS) {
    SCOPED_TRACE(what);
    FaultProxy proxy(s.port(), {"POST", "/v1/act_1/adimages"}, fault);
    expect_clean_failure(run(proxy.base_url(), args), says, "Uploading image banner.jpg...");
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

}  // namespace
