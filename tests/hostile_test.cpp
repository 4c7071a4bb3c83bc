// A platform that answers badly on purpose, and odd local input: what orvo does must stay bounded,
// sent at most once where it changes something, and honest about failure.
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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/output.hpp"
#include "simulator.hpp"
#include "support.hpp"

namespace {

namespace kb = kinnet_business;
using kb::Json;
using orvo::testing::lost_answer_sentence;
using orvo::testing::Orvo;
using orvo::testing::Result;
using std::chrono::milliseconds;

const std::string TOKEN = "tok-Secret-7f3a";
// A failure that must come in bounded time comes well before the default limits it would
// otherwise meet (a minute's stall, ten minutes for a request), however loaded the machine.
constexpr auto BOUNDED = std::chrono::seconds(30);

struct RawRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // its first MiB
  std::size_t body_bytes = 0;
  int connection = 0;  // which accepted connection carried it, from 1
};

// What the server does with one request.
struct Reply {
  // Hold: no answer at all, the connection kept open until the client goes away.
  enum Kind { Answer, Close, Drip, Raw, Hold } kind = Answer;
  int status = 200;
  std::string body;  // Raw: the whole answer, head and all, sent as it is
  // Drip: `chunk` bytes every `interval` until `duration` passed or `max_bytes` went out. A drip
  // also ends when the client goes away, so the duration only bounds a client that never does.
  std::size_t chunk = 1;
  milliseconds interval{100};
  milliseconds duration{60000};
  std::size_t max_bytes = 0;
};

// An HTTP/1.1 server on 127.0.0.1 that keeps connections open and answers as `handler` says; the
// number passed is how many requests with the same method came before. `on_head`, when given,
// runs once a request's head has arrived and before its body is read, so a client sending a large
// body is held back until it returns. `before_body`: the server answers once it has the head,
// never reads the body (and keeps a small receive buffer, so that little of it is in flight) and
// closes the connection after that answer. A body is taken in as it comes, without copies: once
// a held upload is let go, what the server does before it answers must take no time to speak of.
class RawServer {
 public:
  using Handler = std::function<Reply(const RawRequest&, int seen)>;
  using HeadHook = std::function<void(const RawRequest&)>;

  explicit RawServer(Handler handler, HeadHook on_head = nullptr, bool before_body = false)
      : handler_(std::move(handler)), on_head_(std::move(on_head)), before_body_(before_body) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int small_buffer = 64 * 1024;
    if (before_body_ && listen_fd_ >= 0)
      ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
      throw std::runtime_error("cannot listen on a local port");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~RawServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listen_fd_);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RawRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }
  std::vector<RawRequest> requests_of(const std::string& method) const {
    std::vector<RawRequest> out;
    for (auto& r : requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // How many drips sent their head and first piece while the client was still there: a client
  // that gave up before any could arrive is seen here, not guessed from how long things took.
  int drips_begun() const { return drips_begun_; }

 private:
  void accept_loop() {
    for (int n = 1;; ++n) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      workers_.emplace_back([this, fd, n] { serve(fd, n); });
    }
  }

  // Whether the client has not closed its end (nor reset it).
  static bool client_is_there(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  static bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t w = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (w <= 0) return false;
      sent += static_cast<std::size_t>(w);
    }
    return true;
  }

  // One request from `fd`, with what was read beyond it kept in `buffer`.
  bool read_request(int fd, std::string& buffer, RawRequest& r) const {
    auto fill = [&] {
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    };
    constexpr std::size_t KEPT = 1u << 20;
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return false;
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    const auto lines = orvo::testing::lines_of(head);
    const auto words = orvo::testing::words_of(lines.at(0));
    r.method = words.at(0);
    r.target = words.at(1);
    std::size_t length = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!value.empty() && value.back() == '\r') value.pop_back();
      if (name == "content-length") length = std::stoul(value);
      r.headers[name] = value;
    }
    if (on_head_) on_head_(r);
    if (before_body_) return true;
    const std::size_t buffered = std::min(buffer.size(), length);
    r.body = buffer.substr(0, std::min(buffered, KEPT));
    buffer.erase(0, buffered);
    r.body_bytes = buffered;
    std::vector<char> chunk(1u << 20);
    while (r.body_bytes < length) {
      const ssize_t n = ::recv(fd, chunk.data(), std::min(chunk.size(), length - r.body_bytes), 0);
      if (n <= 0) return false;
      const std::size_t got = static_cast<std::size_t>(n);
      if (r.body.size() < KEPT) r.body.append(chunk.data(), std::min(got, KEPT - r.body.size()));
      r.body_bytes += got;
    }
    return true;
  }

  void serve(int fd, int connection) {
    std::string buffer;
    RawRequest r;
    r.connection = connection;
    while (!stopping_ && read_request(fd, buffer, r)) {
      int seen = 0;
      {
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto& earlier : log_) seen += earlier.method == r.method ? 1 : 0;
        log_.push_back(r);
      }
      const Reply reply = handler_(r, seen);
      if (reply.kind == Reply::Close) break;
      if (reply.kind == Reply::Hold) {
        while (!stopping_ && client_is_there(fd)) std::this_thread::sleep_for(milliseconds(20));
        break;
      }
      if (reply.kind == Reply::Answer || reply.kind == Reply::Raw) {
        const std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                                 " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(reply.body.size()) + "\r\n\r\n";
        if (!send_all(fd, reply.kind == Reply::Raw ? reply.body : head + reply.body)) break;
        if (before_body_) break;
        continue;
      }
      // Drip: promise far more than is sent. The head goes with the first piece.
      const auto until = std::chrono::steady_clock::now() + reply.duration;
      const std::string piece(reply.chunk, ' ');
      if (!client_is_there(fd) ||
          !send_all(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    "1000000000\r\n\r\n" +
                        piece))
        break;
      ++drips_begun_;
      for (std::size_t sent = piece.size();
           !stopping_ && std::chrono::steady_clock::now() < until &&
           (reply.max_bytes == 0 || sent < reply.max_bytes);
           sent += piece.size()) {
        if (reply.interval.count() > 0) std::this_thread::sleep_for(reply.interval);
        if (!send_all(fd, piece)) break;
      }
      break;
    }
    std::lock_guard<std::mutex> lock(mu_);
    ::close(fd);
    open_.erase(std::find(open_.begin(), open_.end(), fd));
  }

  Handler handler_;
  HeadHook on_head_;
  bool before_body_ = false;
  std::atomic<int> drips_begun_{0};
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<RawRequest> log_;
};

Reply answer(std::string body, int status = 200) {
  Reply r;
  r.body = std::move(body);
  r.status = status;
  return r;
}

Reply close_without_answer() {
  Reply r;
  r.kind = Reply::Close;
  return r;
}

Reply hold_without_answer() {
  Reply r;
  r.kind = Reply::Hold;
  return r;
}

kb::ApiSettings settings_for(const std::string& base) {
  return orvo::testing::api_settings(base, TOKEN);
}

using orvo::testing::failure_of;

// orvo pointed at `base` instead of the simulator it is built with.
struct OrvoAt {
  explicit OrvoAt(const std::string& base) : orvo(idle) {
    orvo.env["ORVO_API_URL"] = base;
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }
  sim::Simulator idle;
  Orvo orvo;
};

// ---- a change is sent at most once ----

TEST(HostileConnection, AChangeIsNeverSentAgainWhenAReusedConnectionDies) {
  // Every request after a read goes out on the read's kept-alive connection unless told
  // otherwise; the server drops each kind of request the first time it arrives.
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", "png");
  struct Case {
    std::string method;
    std::function<void(std::shared_ptr<kb::Api>)> send;
  };
  const std::vector<Case> cases = {
      {"DELETE", [](auto api) { kb::Campaign("c1", api).api_delete(); }},
      {"POST",
       [](auto api) {
         kb::Campaign("c1", api).api_update({{"name", "B"}});
       }},
      {"POST",
       [](auto api) {
         kb::Ledger("act_1", api).create_campaign({{"name", "N"}});
       }},
      {"POST",
       [&](auto api) {
         kb::AdImage image("act_1", api);
         image.set(kb::AdImage::Field::filename, file);
         image.remote_create();
       }},
      {"POST",
       [](auto api) {
         api->call("POST", {"c1"}, {{"name", "B"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    RawServer server([](const RawRequest& r, int seen) {
      if (r.method == "GET") return answer(R"({"id":"c1","name":"A"})");
      if (seen == 0) return close_without_answer();
      return answer(R"({"id":"c2","success":true,"images":{"a.png":{"hash":"h"}}})");
    });
    auto api = std::make_shared<kb::Api>(settings_for(server.base_url()));
    kb::Campaign("c1", api).api_get({"name"});

    auto e = failure_of([&] { c.send(api); });

    EXPECT_EQ(e.api_error_message(),
              "The connection to " + server.base_url() + " was closed without an answer.");
    EXPECT_EQ(server.requests_of(c.method).size(), 1u);
  }
}

// A request that goes out on a kept-alive connection and whose answer stalls was sent: it timed out
// as one on a fresh connection does, under the whole-exchange limit (as ORVO_TIMEOUT sets every
// limit) and under the stall rule alike, whether it asks for a later page of a listing or reads
// back what a create made.
TEST(HostileConnection, AStallOnAReusedConnectionIsAStalledAnswer) {
  struct Path {
    std::string what;
    std::function<void(kb::Api&, const std::string& base)> send;  // ends with the stalled request
  };
  const std::vector<Path> paths = {
      {"a later page",
       [](kb::Api& api, const std::string& base) {
         api.get_text({"act_1", "campaigns"}, Json::object());
         api.get_url_text(base + "/v1/act_1/campaigns?after=p2");
       }},
      {"a create's read-back",
       [](kb::Api& api, const std::string&) {
         api.post_form({"act_1", "campaigns"}, {{"name", "N"}}, kb::Api::Change::create);
         api.get({"c9"}, {{"fields", "id,name"}});
       }},
  };
  struct Rule {
    std::string what;
    std::function<void(kb::ApiSettings&)> set;
    std::string says;  // after "The request to BASE timed out: "
  };
  const std::vector<Rule> rules = {
      {"every limit at a second",
       [](kb::ApiSettings& s) {
         s.connect_timeout_seconds = s.stall_timeout_seconds = s.request_timeout_seconds = 1;
       },
       "no complete answer within 1 second."},
      {"the stall rule",
       [](kb::ApiSettings& s) {
         s.stall_timeout_seconds = 1;
         s.request_timeout_seconds = 60;
       },
       "nothing arrived for 1 second."},
  };
  for (const auto& path : paths) {
    for (const auto& rule : rules) {
      SCOPED_TRACE(path.what + ", " + rule.what);
      RawServer server([](const RawRequest& r, int) {
        if (r.method == "POST") return answer(R"({"id":"c9"})");
        if (r.target == "/v1/act_1/campaigns") return answer(R"({"data":[{"id":"c1"}]})");
        return hold_without_answer();
      });
      kb::ApiSettings settings = settings_for(server.base_url());
      rule.set(settings);
      kb::Api api(settings);

      auto e = failure_of([&] { path.send(api, server.base_url()); });

      EXPECT_EQ(e.api_error_message(),
                "The request to " + server.base_url() + " timed out: " + rule.says);
      EXPECT_EQ(e.kind(), kb::KinnetRequestError::Kind::transport);
      const auto sent = server.requests();
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[1].connection, sent[0].connection) << "not on a reused connection";
    }
  }
}

// The same through the commands, with ORVO_TIMEOUT: a listing's later page and a create's read-back
// whose answers stall on the connection of the request before them say the request timed out.
TEST(HostileConnection, ACommandWhoseLaterRequestStallsSaysItTimedOut) {
  std::string base;
  RawServer server([&base](const RawRequest& r, int) {
    if (r.method == "POST") return answer(R"({"id":"c9"})");
    if (r.target.rfind("/v1/act_1/campaigns?", 0) == 0 &&
        r.target.find("after=") == std::string::npos)
      return answer(R"({"data":[{"id":"c1","name":"A"}],"paging":{"next":")" + base +
                    R"(/v1/act_1/campaigns?after=p2"}})");
    return hold_without_answer();
  });
  base = server.base_url();
  struct Command {
    std::vector<std::string> args;
    std::string before;  // on stderr before the failure
  };
  const std::vector<Command> commands = {
      {{"ads", "campaign", "list", "--limit", "100"}, ""},
      {{"ads", "campaign", "create", "--name", "N", "--objective", "OUTCOME_SALES", "--fields",
        "id,name"},
       "Created campaign 'N' (ID: c9)\n"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args.at(2));
    OrvoAt at(base);
    at.orvo.env["ORVO_TIMEOUT"] = "1";
    const std::size_t before = server.requests().size();

    const Result r = at.orvo.run(c.args);

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, c.before + "Error: API error (None): The request to " + base +
                         " timed out: no complete answer within 1 second.\n");
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before + 1].connection, sent[before].connection) << "not on a reused connection";
  }
}

TEST(HostileConnection, AReadIsRetriedOnceOnAFreshConnection) {
  RawServer server([](const RawRequest& r, int seen) {
    if (r.connection == 1 && seen == 1) return close_without_answer();
    return answer(R"({"id":"c1","name":"A"})");
  });
  auto api = std::make_shared<kb::Api>(settings_for(server.base_url()));
  kb::Campaign("c1", api).api_get({"name"});

  kb::Campaign read("c1", api);
  read.api_get({"name"});
  EXPECT_EQ(read.get("name"), "A");
  auto gets = server.requests_of("GET");
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[1].connection, 1);
  EXPECT_EQ(gets[2].connection, 2);
}

TEST(HostileConnection, TheDeleteCommandReportsADroppedDeleteAndSendsItOnce) {
  RawServer server([](const RawRequest& r, int seen) {
    if (r.method == "GET") return answer(R"({"name":"Spring","id":"c1"})");
    if (seen == 0) return close_without_answer();
    return answer(R"({"success":true})");
  });
  OrvoAt at(server.base_url());

  Result r = at.orvo.run({"ads", "campaign", "delete", "c1", "--force"});

  EXPECT_EQ(r.status, 4);
  // The delete went out whole: the platform may have made it.
  EXPECT_EQ(r.err, "Error: API error (None): The connection to " + server.base_url() +
                       " was closed without an answer. " +
                       lost_answer_sentence("orvo ads campaign get c1") + "\n");
  EXPECT_EQ(server.requests_of("DELETE").size(), 1u);
}

// ---- answers that never end ----

Reply drip(std::size_t chunk, milliseconds interval, std::size_t max_bytes = 0) {
  Reply r;
  r.kind = Reply::Drip;
  r.chunk = chunk;
  r.interval = interval;
  r.max_bytes = max_bytes;
  return r;
}

TEST(HostileAnswers, ASlowOrEndlessAnswerFailsInBoundedTimeAndMemory) {
  struct Case {
    std::string name;
    Reply reply;
    std::function<void(kb::ApiSettings&)> tune;
    std::string message;  // after "...to ORIGIN" / "...from ORIGIN"
    // What is said instead when the client gave up before the server, kept from running by a
    // loaded machine, had sent anything. Empty: the same.
    std::string before_any;
  };
  const std::vector<Case> cases = {
      {"a drip below the least speed", drip(1, milliseconds(100)),
       [](kb::ApiSettings& s) { s.stall_timeout_seconds = 1; },
       "The request to {O} timed out: the answer arrived at less than 1024 bytes a second for 1 "
       "second.",
       "The request to {O} timed out: nothing arrived for 1 second."},
      {"a fast drip that never completes", drip(200, milliseconds(20)),
       [](kb::ApiSettings& s) { s.request_timeout_seconds = 1; },
       "The request to {O} timed out: no complete answer within 1 second.", ""},
      {"an endless answer", drip(65536, milliseconds(0), 64u << 20),
       [](kb::ApiSettings& s) { s.max_answer_bytes = 1u << 20; },
       "The answer from {O} is too large: more than 1 MiB.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const RawRequest&, int) { return c.reply; });
    kb::ApiSettings settings = settings_for(server.base_url());
    c.tune(settings);
    auto api = std::make_shared<kb::Api>(settings);
    const auto started = std::chrono::steady_clock::now();

    auto e = failure_of([&] { kb::Campaign("c1", api).api_get({"name"}); });

    std::string expected =
        server.drips_begun() == 0 && !c.before_any.empty() ? c.before_any : c.message;
    expected.replace(expected.find("{O}"), 3, server.base_url());
    EXPECT_EQ(e.api_error_message(), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, BOUNDED);
  }
}

TEST(HostileAnswers, TheDefaultsGuardEveryRequestReasonably) {
  const kb::ApiSettings defaults;
  EXPECT_EQ(defaults.stall_timeout_seconds, 60);
  EXPECT_EQ(defaults.min_speed_bytes_per_second, 1024);
  EXPECT_EQ(defaults.request_timeout_seconds, 600);
  EXPECT_EQ(defaults.max_answer_bytes, 64u << 20);
}

TEST(HostileAnswers, AnOversizeAnswerIsAnApiError) {
  RawServer server(
      [](const RawRequest&, int) { return drip(1 << 20, milliseconds(0), 80u << 20); });
  OrvoAt at(server.base_url());

  Result r = at.orvo.run({"ads", "campaign", "get", "c1"});

  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: API error (None): The answer from " + server.base_url() +
                       " is too large: more than 64 MiB.\n");
}

// Far more than a loopback connection holds in flight: most of it is still to be sent when the
// server has the request's head.
constexpr std::size_t LARGE_UPLOAD = 16u << 20;

TEST(HostileAnswers, OrvoTimeoutBoundsAWholeAnswer) {
  orvo::testing::TempDir dir;
  // Megabytes sent within the first second keep libcurl's speed (over its last five seconds, the
  // upload's bytes counted in) far above the stall guard's, which ORVO_TIMEOUT also sets to a
  // second: only the whole answer's bound can end the upload's exchange, however late a loaded
  // machine wakes the server. A read's timeout is the whole answer's at one second, however
  // little arrived.
  const std::string image = dir.write("a.png", std::string(LARGE_UPLOAD, 'p'));
  const std::vector<std::string> upload = {"ads",     "creative", "create",    "--name", "C",
                                           "--image", image,      "--page-id", "p1"};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool before_body;  // the server answers without reading the file
    std::string says;  // after "The request to ORIGIN "
  };
  // A file that went whole may have been stored; one still being sent was not.
  const std::string may_be_made = " " + lost_answer_sentence();
  const std::vector<Case> cases = {
      {"a read",
       {"ads", "campaign", "get", "c1"},
       false,
       "timed out: no complete answer within 1 second."},
      {"an upload", upload, false,
       "timed out: no complete answer within 1 second after the file was sent." + may_be_made},
      {"an upload answered before its file has gone", upload, true,
       "timed out: no complete answer within 1 second after it began, while the file was still "
       "being sent."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Never complete.
    RawServer server([](const RawRequest&, int) { return drip(2000, milliseconds(20)); }, nullptr,
                     c.before_body);
    OrvoAt at(server.base_url());
    at.orvo.env["ORVO_TIMEOUT"] = "1";
    const auto started = std::chrono::steady_clock::now();

    Result r = at.orvo.run(c.args);

    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("The request to " + server.base_url() + " " + c.says + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, BOUNDED);
  }
}

// libcurl refuses a header line of 102,400 bytes or more (its line break counted) as memory run
// out, and a head of more than 307,200 bytes, a chunk size that is not hexadecimal and an
// unreadable Content-Length as a broken connection; no compression is asked for, so none is
// undone. Each is named for what it is, and the same Api goes on to read a sound answer.
TEST(HostileAnswers, AnAnswerThatCannotBeReadIsNamedForWhatIsWrongWithIt) {
  const std::string body = R"({"id":"c1","name":"A"})";
  const auto with_headers = [&](const std::string& headers, const std::string& rest) {
    return "HTTP/1.1 200 OK\r\n" + headers + rest;
  };
  const auto sized = [&](const std::string& headers) {
    return with_headers(headers,
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  // A header line of `n` bytes, its line break included.
  const auto line_of = [](std::size_t n) { return "X-Big: " + std::string(n - 9, 'a') + "\r\n"; };
  // A whole head of `n` bytes (from the status line to the blank line that ends it).
  const auto head_of = [&](std::size_t n) {
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    std::size_t rest = n - std::string("HTTP/1.1 200 OK\r\n").size() - length.size() - 2;
    std::string lines;
    for (; rest > 1000 + 10; rest -= 1000) lines += line_of(1000);
    return with_headers(lines + line_of(rest) + length, "\r\n" + body);
  };
  const std::string too_large = "could not be read: its headers are too large.";
  const std::string gzip = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03";
  struct Case {
    std::string name;
    std::string raw;
    std::string says;  // after "The answer from ORIGIN "; empty: the answer is read
  };
  const std::vector<Case> cases = {
      {"the longest header line taken", sized(line_of(102399)), ""},
      {"a header line a byte longer", sized(line_of(102400)), too_large},
      {"a header line of 200 KB", sized(line_of(200000)), too_large},
      {"the largest head taken", head_of(307200), ""},
      {"a head a byte larger", head_of(307201), too_large},
      {"a malformed chunk size",
       with_headers("Transfer-Encoding: chunked\r\n", "\r\nzz\r\n" + body + "\r\n0\r\n\r\n"),
       "could not be read: it is malformed (Illegal or missing hexadecimal sequence in "
       "chunked-encoding)."},
      {"a Content-Length that is no number",
       with_headers("Content-Length: many\r\n", "\r\n" + body),
       "could not be read: it is malformed (Invalid Content-Length: value)."},
      {"no status line", "hello\r\n\r\n" + body,
       "could not be read: it is malformed (Received HTTP/0.9 when not allowed)."},
      {"a compression named over no body",
       with_headers("Content-Encoding: gzip\r\nContent-Length: 0\r\n", "\r\n"), ""},
      {"a compressed body",
       with_headers(
           "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n",
           "\r\n" + gzip),
       "could not be read: it is compressed (gzip), which was not asked for."},
      {"a compressed body after a plain encoding",
       with_headers(
           "Content-Encoding: identity\r\nContent-Encoding: \x1b[31mbr\r\nContent-Length: " +
               std::to_string(gzip.size()) + "\r\n",
           "\r\n" + gzip),
       "could not be read: it is compressed (\\x1b[31mbr), which was not asked for."},
      {"a plain encoding", sized("Content-Encoding: Identity\r\n"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](const RawRequest&, int seen) {
      if (seen > 0) return answer(body);
      Reply r;
      r.kind = Reply::Raw;
      r.body = c.raw;
      return r;
    });
    auto api = std::make_shared<kb::Api>(settings_for(server.base_url()));

    if (c.says.empty()) {
      EXPECT_EQ(api->call("GET", {"c1"}).status(), 200);
    } else {
      auto e = failure_of([&] { api->call("GET", {"c1"}); });
      EXPECT_EQ(e.api_error_message(), "The answer from " + server.base_url() + " " + c.says);
    }
    EXPECT_EQ(api->call("GET", {"c1"}).body(), body);
  }
  // As the command reports it.
  RawServer server([&](const RawRequest&, int) {
    Reply r;
    r.kind = Reply::Raw;
    r.body = cases.at(2).raw;
    return r;
  });
  OrvoAt at(server.base_url());
  Result r = at.orvo.run({"ads", "campaign", "get", "c1"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: API error (None): The answer from " + server.base_url() + " " +
                       too_large + "\n");
}

// ---- uploads ----

TEST(HostileUploads, AFileThatChangesSizeWhileSentIsStoppedAndNothingIsCreated) {
  struct Case {
    std::string name;
    off_t becomes;  // the file's size once the request's head has arrived
    std::string how;
  };
  const std::vector<Case> cases = {
      {"grows", off_t{LARGE_UPLOAD + (10u << 20)}, "grew"},
      {"shrinks", off_t{LARGE_UPLOAD / 2}, "shrank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo::testing::TempDir dir;
    const std::string video = dir.write("clip.mp4", std::string(LARGE_UPLOAD, 'v'));
    RawServer server(
        [](const RawRequest&, int) { return answer(R"({"id":"v1"})"); },
        [&](const RawRequest&) { ASSERT_EQ(::truncate(video.c_str(), c.becomes), 0); });
    OrvoAt at(server.base_url());
    at.orvo.env["ORVO_TIMEOUT"] = "3";  // a body that ends short must not hold the test long

    Result r = at.orvo.run(
        {"ads", "creative", "create", "--name", "C", "--video", video, "--page-id", "p1"});

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Uploading video clip.mp4...\nError: Video upload failed (None): "
              "The file to upload changed size while it was sent (" +
                  video + "): it " + c.how + ", so the upload was stopped before it completed.\n");
    // The body ended before its announced length: the platform took no request.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(HostileUploads, TheAnswerToAnUploadIsBoundedFromWhenTheFileHasGone) {
  struct Case {
    std::string name;
    long limit;         // request_timeout_seconds
    milliseconds held;  // how long the server holds the body back
    bool before_body;   // the server answers without reading the file
    Reply reply;
    std::string message;  // empty: the upload succeeds
  };
  // The server answers once it has the whole body (unless `before_body`), so whether the answer
  // began before the file had gone follows from what it does, not from how fast it does it.
  const std::vector<Case> cases = {
      // The upload outlasts the limit by the hold; the bound then covers only the server taking
      // in what was still in flight when the last byte was handed to the system (a send buffer),
      // without copies: tens of milliseconds with the sanitizers on a loaded machine.
      {"a slow upload with a quick answer", 5, milliseconds(6000), false, answer(R"({"id":"v1"})"),
       ""},
      {"a quick upload with an answer that never completes", 1, milliseconds(0), false,
       drip(200, milliseconds(20)),
       "The request to {O} timed out: no complete answer within 1 second after the file was "
       "sent."},
      // The file can never all go: the bound runs from the answer's first line.
      {"an answer that never completes, begun before the file has gone", 1, milliseconds(0), true,
       drip(200, milliseconds(20)),
       "The request to {O} timed out: no complete answer within 1 second after it began, while "
       "the file was still being sent."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo::testing::TempDir dir;
    const std::string path = dir.write("clip.mp4", std::string(LARGE_UPLOAD, 'v'));
    RawServer server([&](const RawRequest&, int) { return c.reply; },
                     [&](const RawRequest&) { std::this_thread::sleep_for(c.held); },
                     c.before_body);
    kb::ApiSettings settings = settings_for(server.base_url());
    settings.request_timeout_seconds = c.limit;
    kb::AdVideo video("act_1", std::make_shared<kb::Api>(settings));
    video.set(kb::AdVideo::Field::filepath, path);
    const auto started = std::chrono::steady_clock::now();

    if (c.message.empty()) {
      video.remote_create();
      EXPECT_EQ(video.get_id(), "v1");
      continue;
    }
    auto e = failure_of([&] { video.remote_create(); });
    std::string expected = c.message;
    expected.replace(expected.find("{O}"), 3, server.base_url());
    EXPECT_EQ(e.api_error_message(), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, BOUNDED);
  }
}

// ---- listings that never end ----

TEST(HostileAnswers, EmptyPagesThatAlwaysNameAnotherEndTheListing) {
  // Only a listing that does not stop at the first empty page reads on; it then ends at the page
  // that names none, and fails here by its count of requests instead of reading for ever.
  constexpr int NAMED = 200;
  RawServer server([](const RawRequest& r, int seen) {
    Json page = {{"data", Json::array()}};
    if (seen < NAMED)
      page["paging"] = {{"next", "http://" + r.headers.at("host") +
                                     "/v1/act_1/campaigns?after=" + std::to_string(seen)}};
    return answer(page.dump());
  });
  OrvoAt at(server.base_url());

  Result r = at.orvo.run({"--output", "json", "ads", "campaign", "list", "--limit", "1000000"});

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out), Json::array());
  EXPECT_EQ(server.requests().size(), 1u);
}

// ---- secrets ----

// A next page is followed while its address is at most MAX_PAGING_ADDRESS_BYTES long; a longer
// one is the platform naming a page whose address is too long, said so before anything is sent,
// and the Api goes on to follow the next address it is given.
TEST(HostileAnswers, ANextPageWhoseAddressIsTooLongIsSaidToBe) {
  RawServer server([](const RawRequest&, int) { return answer(R"({"data": []})"); });
  kb::Api api(settings_for(server.base_url()));
  const std::string start = server.base_url() + "/v1/act_1/campaigns?after=";
  const std::size_t most = kb::MAX_PAGING_ADDRESS_BYTES;
  for (const std::size_t size : {most - 1, most, most + 1, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    const std::string url = start + std::string(size - start.size(), 'a');
    const std::size_t before = server.requests().size();
    if (size <= most) {
      EXPECT_EQ(api.get_url_text(url).status(), 200);
      ASSERT_EQ(server.requests().size(), before + 1);
      EXPECT_EQ(server.requests().back().target.size(), size - server.base_url().size());
    } else {
      const auto e = failure_of([&] { api.get_url_text(url); });
      EXPECT_EQ(e.api_error_message(),
                "The platform named a next page whose address is too long (" +
                    std::to_string(size) + " bytes; at most " + std::to_string(most) +
                    " are followed).");
      EXPECT_EQ(server.requests().size(), before);
    }
  }
  EXPECT_EQ(api.get_url_text(start + "b").status(), 200);
}

TEST(HostileInput, ATokenWithAControlCharacterIsRefusedBeforeAnythingIsSent) {
  for (const std::string& token :
       {TOKEN + "\r\nX-Injected: 1", TOKEN + "\n", "\t" + TOKEN, TOKEN + "\x7f"}) {
    sim::Simulator s{TOKEN};
    Orvo orvo(s);
    orvo.env["ORVO_ACCESS_TOKEN"] = token;
    orvo.env["AD_ACCOUNT_ID"] = "act_1";

    Result r = orvo.run({"ads", "campaign", "list"});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: ORVO_ACCESS_TOKEN holds a control character (it may hold a line break); set "
              "it to the token alone.\n");
    EXPECT_TRUE(s.requests().empty());
  }
}

TEST(HostileInput, TheTokenNeverShowsInAnyReportButShortTextsAreNotMasked) {
  const std::vector<std::string> get = {"ads", "campaign", "get", "c1"};
  const std::vector<std::string> list = {"ads", "campaign", "list"};
  // The answer to the next `path` is `raw`, sent as JSON.
  const auto answer_raw = [](sim::Simulator& s, const std::string& path, const std::string& raw) {
    sim::Fault f;
    f.method = "GET";
    f.path = path;
    f.kind = sim::FaultKind::raw_body;
    f.status = 200;
    f.raw = raw;
    f.content_type = "application/json";
    s.fault(f);
  };
  struct Case {
    std::string name;
    std::string token;
    std::function<void(sim::Simulator&, const std::string&)> arrange;
    std::vector<std::string> args;
    std::string err;  // "{URL}": the simulator's address
  };
  const std::vector<Case> cases = {
      {"in the error code", TOKEN,
       [](sim::Simulator& s, const std::string& t) {
         s.error_next("GET", "c1", {{"message", "Expired: " + t}, {"code", t}}, 401);
       },
       get, "Error: API error (***): Expired: ***\n"},
      {"percent-encoded in the message", TOKEN,
       [](sim::Simulator& s, const std::string&) {
         s.error_next("GET", "c1", {{"message", "Expired: tok%2DSecret%2d7f3a"}, {"code", 190}},
                      401);
       },
       get, "Error: API error (190): Expired: ***\n"},
      {"in a paging host", "tok-secret-lower",
       [](sim::Simulator& s, const std::string& t) {
         s.set_next_origin("https://" + t + ".example");
         s.set_max_page_size(1);
         s.add("Campaign", {{"name", "A"}}, "act_1", "campaigns");
         s.add("Campaign", {{"name", "B"}}, "act_1", "campaigns");
       },
       list,
       "Error: API error (None): Refusing to follow a paging address on another host "
       "(https://***.example).\n"},
      {"in an answer that cannot be read", TOKEN,
       [&answer_raw](sim::Simulator& s, const std::string& t) {
         answer_raw(s, "c1", R"({"id":"c1","echo":")" + t + R"(\q"})");
       },
       get,
       "Error: API error (None): Could not read the answer from {URL}: it is not JSON (parse error "
       "at line 1, column 36: syntax error while parsing value - invalid string: forbidden "
       "character after backslash; last read: '\"***\\q').\n"},
      {"in a listing page that cannot be read", TOKEN,
       [&answer_raw](sim::Simulator& s, const std::string& t) {
         answer_raw(s, "act_1/campaigns", R"({"data":[{"id":"c1","name":")" + t + R"(\q"}]})");
       },
       list,
       "Error: API error (None): Could not read the answer from {URL}: it is not JSON (parse error "
       "at line 1, column 45: syntax error while parsing value - invalid string: forbidden "
       "character after backslash; last read: '\"***\\q').\n"},
      {"as a key of the user message",
       TOKEN,
       [](sim::Simulator& s, const std::string& t) {
         s.error_next(
             "GET", "act_1/insights",
             {{"message", "Invalid"}, {"code", 190}, {"error_user_msg", {{t, "was refused"}}}},
             400);
       },
       {"ads", "insights", "get"},
       "Error: API error (190): Invalid\n{\"***\":\"was refused\"}\n"},
      {"a token too short to be one", "abc",
       [](sim::Simulator& s, const std::string&) {
         s.error_next("GET", "c1", {{"message", "abc is no campaign"}, {"code", 100}}, 400);
       },
       get, "Error: API error (100): abc is no campaign\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Simulator s{c.token};
    c.arrange(s, c.token);
    Orvo orvo(s);
    orvo.env["ORVO_ACCESS_TOKEN"] = c.token;
    orvo.env["AD_ACCOUNT_ID"] = "act_1";

    Result r = orvo.run(c.args);

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, orvo::testing::subst(c.err, {{"{URL}", s.base_url()}}));
  }
}

// A platform's message of any length is one line of a few KiB that says it was cut short, masked
// before it was cut: the token across the cut shows no part of itself. The user message follows.
TEST(HostileAnswers, APlatformsLongMessageIsCutShortWithoutTheToken) {
  const std::size_t bound = kb::SHOWN_TEXT_BYTES;
  struct Case {
    std::string message;
    bool cut;
  };
  const std::vector<Case> cases = {
      {std::string(bound, 'x'), false},
      {std::string(bound + 1, 'x'), true},
      {std::string(bound - 40, 'x') + TOKEN + std::string(1 << 20, 'x'), true},
      {std::string(bound - 40, 'x') + "tok%2DSecret%2D7f3a" + std::string(1 << 20, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    sim::Simulator s{TOKEN};
    Orvo orvo(s);
    orvo.env["ORVO_ACCESS_TOKEN"] = TOKEN;
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.error_next("GET", "act_1/insights",
                 {{"message", c.message}, {"code", 100}, {"error_user_msg", "Try fewer days."}});

    const Result r = orvo.run({"ads", "insights", "get"});

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = orvo::testing::lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Try fewer days.");
    const std::string head = "Error: API error (100): ";
    ASSERT_EQ(lines[0].rfind(head, 0), 0u);
    const std::string shown = lines[0].substr(head.size());
    if (!c.cut) {
      EXPECT_EQ(shown, c.message);
      continue;
    }
    const std::string mark = "... (cut short from " + std::to_string(c.message.size()) + " bytes)";
    EXPECT_LE(shown.size(), bound);
    EXPECT_EQ(shown.substr(shown.size() - mark.size()), mark);
    const std::string kept = shown.substr(0, shown.size() - mark.size());
    EXPECT_GE(kept.size(), bound - 64);
    EXPECT_EQ(kept.find_first_not_of('x'),
              c.message.size() > bound + 1 ? bound - 40 : std::string::npos);
    if (c.message.size() > bound + 1) {
      EXPECT_EQ(kept.substr(bound - 40), "***");
    }
  }
}

// Each text is cut short on its own, but a body may hold any number of them: the report as a
// whole is cut short too, saying so, with the token still masked.
TEST(HostileAnswers, AnErrorReportIsBoundedAsAWholeWithoutTheToken) {
  const std::size_t bound = orvo::SHOWN_REPORT_BYTES;
  const std::string head = "API error (100): Invalid parameter\n";
  // A user message of texts whose dump, the way the report shows it, is `size` bytes.
  const auto texts_shown_in = [](std::size_t size) {
    Json texts = Json::array();
    for (std::size_t shown = 2;;) {
      const std::size_t left = size - shown - (texts.empty() ? 2 : 3);  // quotes, comma
      texts.push_back(std::string(std::min<std::size_t>(left, 4000), 'x'));
      if (left <= 4000) break;
      shown += 4000 + (texts.size() == 1 ? 2 : 3);
    }
    return texts;
  };
  struct Case {
    Json texts;
    std::string report;  // as the platform's texts would show it whole, the token masked
  };
  std::vector<Case> cases;
  for (const std::size_t size : {bound - 1, bound, bound + 1}) {
    const Json texts = texts_shown_in(size - head.size());
    cases.push_back({texts, head + texts.dump()});
    ASSERT_EQ(cases.back().report.size(), size);
  }
  const auto text = [](const std::string& token) {
    return std::string(2000, 'x') + token + std::string(2000, 'y');
  };
  cases.push_back({Json(1000, text(TOKEN)), head + Json(1000, text("***")).dump()});
  for (const auto& [texts, report] : cases) {
    SCOPED_TRACE(report.size());
    sim::Simulator s{TOKEN};
    Orvo orvo(s);
    orvo.env["ORVO_ACCESS_TOKEN"] = TOKEN;
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.error_next("POST", "act_1/adcreatives",
                 {{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", texts}});

    const Result r =
        orvo.run({"ads", "creative", "create", "--name", "N", "--page-id", "P", "--body", "B"});

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.rfind("Error: " + head, 0), 0u);
    ASSERT_EQ(r.err.back(), '\n');
    const std::string shown = r.err.substr(7, r.err.size() - 8);
    EXPECT_FALSE(kb::shows(r.err, TOKEN));
    if (report.size() <= bound) {
      EXPECT_TRUE(shown == report);
      continue;
    }
    const std::string mark =
        "... (cut short from " + std::to_string(report.size()) + " bytes as shown)";
    EXPECT_LE(shown.size(), bound);
    ASSERT_GE(shown.size(), mark.size());
    EXPECT_EQ(shown.substr(shown.size() - mark.size()), mark);
    const std::string kept = shown.substr(0, shown.size() - mark.size());
    EXPECT_EQ(kept.size(), bound - mark.size());
    EXPECT_TRUE(report.compare(0, kept.size(), kept) == 0);
  }
}

TEST(HostileInput, APasswordInAnInvalidAddressIsNotShown) {
  sim::Simulator s{TOKEN};
  Orvo orvo(s);
  orvo.env["ORVO_ACCESS_TOKEN"] = TOKEN;
  orvo.env["ORVO_API_URL"] = "https://user:hunter2@api orvo.example/x@y";

  Result r = orvo.run({"ads", "campaign", "get", "c1"});

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("Error: ORVO_API_URL is not a valid address (https://***@api "
                        "orvo.example/x@y).",
                        0),
            0u)
      << r.err;
}

// ---- platform text on the terminal ----

TEST(HostileAnswers, ALineBreakInPlatformTextCannotForgeALine) {
  sim::Simulator s{TOKEN};
  s.add("Campaign", {{"id", "c1"}, {"name", "Spring\nError: your account is closed"}});
  s.error_next("POST", "act_1/campaigns",
               {{"message", "Invalid\nError: call +1 555"},
                {"code", 100},
                {"error_user_msg", "Lower it\nError: or else"}},
               400);
  Orvo orvo(s);
  orvo.env["ORVO_ACCESS_TOKEN"] = TOKEN;
  orvo.env["AD_ACCOUNT_ID"] = "act_1";

  Result create =
      orvo.run({"ads", "campaign", "create", "--name", "N", "--objective", "OUTCOME_SALES"});
  EXPECT_EQ(create.status, 4);
  EXPECT_EQ(create.err,
            "Error: API error (100): Invalid\\nError: call +1 555\nLower it\\nError: or else\n");

  Result removal = orvo.run({"ads", "campaign", "delete", "c1"}, "n\n");
  EXPECT_EQ(removal.status, 1);
  EXPECT_EQ(removal.err,
            "Delete campaign 'Spring\\nError: your account is closed' (c1)? This will also delete "
            "its ad sets and ads. [y/N]: Aborted!\n");
}

// ---- local input ----

TEST(HostileInput, AJsonArgumentFileLargerThanTheCapIsRefused) {
  sim::Simulator s{TOKEN};
  Orvo orvo(s);
  orvo.env["ORVO_ACCESS_TOKEN"] = TOKEN;
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  orvo::testing::TempDir dir;
  // Valid JSON, only too long: read whole it would be accepted.
  const std::string big =
      dir.write("big.json", "{}" + std::string(orvo::commands::MAX_JSON_FILE_BYTES, ' '));
  const std::string fits =
      dir.write("fits.json", "{}" + std::string(orvo::commands::MAX_JSON_FILE_BYTES - 2, ' '));
  const std::vector<std::string> base = {
      "ads",   "tranche",         "create",      "c1",         "--name", "N", "--optimization-goal",
      "REACH", "--billing-event", "IMPRESSIONS", "--targeting"};
  for (const std::string& path : {big, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::vector<std::string> args = base;
    args.push_back("@" + path);
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error: --targeting: file too large: " + path + " (more than 10 MiB)\n");
  }
  EXPECT_TRUE(s.requests().empty());

  std::vector<std::string> args = base;
  args.push_back("@" + fits);
  Result r = orvo.run(args);
  EXPECT_EQ(r.err.find("file too large"), std::string::npos) << r.err;
}

}  // namespace
