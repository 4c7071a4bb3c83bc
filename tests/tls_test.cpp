// orvo against a platform that speaks HTTP/2 over TLS, as the one a user reaches does: nghttpx on
// loopback in front of the simulator, with a certificate each test makes and orvo trusts through
// the invocation's Io, which no user setting reaches. nghttpx tells its
// backend how the client spoke in the Via header it adds ("2 nghttpx" for HTTP/2): every request
// the backend takes is checked for it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::Child;
using orvo::testing::lines_of;
using orvo::testing::lost_answer_sentence;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::SpawnActions;
using orvo::testing::SpawnVectors;
using orvo::testing::TempDir;
using Args = std::vector<std::string>;

// What nghttpx adds to a request that reached it over HTTP/2.
const std::string THROUGH_HTTP2 = "2 nghttpx";

// Where a program is installed: on PATH, or in a system folder that a PATH may leave out (nghttpx
// is a server, installed in sbin). Empty when it is nowhere.
std::string installed(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(std::string(path != nullptr ? path : "") +
                             ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string required(const std::string& name, const std::string& package) {
  const std::string found = installed(name);
  if (found.empty())
    throw std::runtime_error(name + " is not installed: scripts/setup installs it (Debian's " +
                             package + ")");
  return found;
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// A socket listening on 127.0.0.1 at a port of the system's choice, and that port.
int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port = ntohs(addr.sin_port);
  return fd;
}

bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

// A self-signed certificate for `address` and its key, made in `folder`; the certificate's path.
std::string make_certificate(const std::string& folder, const std::string& name,
                             const std::string& address = "127.0.0.1") {
  const std::string certificate = folder + "/" + name + ".pem";
  const Result made = orvo::testing::run_binary(
      required("openssl", "openssl"),
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
       "2", "-subj", "/CN=" + address, "-addext", "subjectAltName=IP:" + address, "-keyout",
       folder + "/" + name + ".key", "-out", certificate},
      {});
  if (made.status != 0)
    throw std::runtime_error("openssl could not make a certificate:\n" + made.err);
  return certificate;
}

// nghttpx on 127.0.0.1 in front of the plain HTTP/1.1 server at `backend_port`: TLS with a
// certificate made for it (for `named`), HTTP/2 to a client that offers it. It ends with this
// object.
class TlsFront {
 public:
  explicit TlsFront(int backend_port, const std::string& named = "127.0.0.1") {
    const std::string nghttpx = required("nghttpx", "nghttp2-proxy");
    certificate_ = make_certificate(dir_.path(), "front", named);
    // The port is chosen free just before nghttpx takes it: another process may take it first,
    // and then nghttpx ends and another is tried.
    for (int attempt = 0; attempt < 5 && !proxy_; ++attempt) {
      int port = 0;
      ::close(listen_loopback(port));
      if (start(nghttpx, backend_port, port)) port_ = port;
    }
    if (!proxy_) throw std::runtime_error("nghttpx did not start on loopback; its log:\n" + log());
  }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& certificate() const { return certificate_; }

 private:
  bool start(const std::string& nghttpx, int backend_port, int port) {
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, log_path().c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    // No configuration file of the machine's; no OCSP stapling, which would fetch from outside.
    SpawnVectors vectors(
        nghttpx,
        {"--conf=/dev/null", "--single-process", "--workers=1", "--no-ocsp",
         "--frontend=127.0.0.1," + std::to_string(port),
         "--backend=127.0.0.1," + std::to_string(backend_port), "--errorlog-file=" + log_path(),
         dir_.path() + "/front.key", certificate_},
        {});
    auto proxy = std::make_unique<Child>(nghttpx, actions.get(), vectors);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (proxy->ended()) return false;  // its Child reaps it
      if (listening(port)) {
        proxy_ = std::move(proxy);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string log_path() const { return dir_.path() + "/nghttpx.log"; }
  std::string log() const {
    std::ifstream in(log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir dir_;
  std::string certificate_;
  int port_ = 0;
  std::unique_ptr<Child> proxy_;
};

class Tls : public ::testing::Test {
 protected:
  Tls() {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Spring"}}, "act_1", "campaigns");
    // The pages after the first are named by the address the platform is reached at.
    s.set_next_origin(front.base_url());
    at_front(orvo, front);
  }

  static void at_front(Orvo& o, const TlsFront& f) {
    o.env["ORVO_API_URL"] = f.base_url();
    o.env["AD_ACCOUNT_ID"] = "act_1";
    o.trusted_certificates = f.certificate();
  }

  // The simulator's requests with this method and path, each checked to have come over HTTP/2.
  std::vector<sim::RecordedRequest> taken(const std::string& method, const std::string& path) {
    std::vector<sim::RecordedRequest> out;
    for (const auto& r : s.requests()) {
      const auto via = r.headers.find("via");
      EXPECT_EQ(via == r.headers.end() ? "(none)" : via->second, THROUGH_HTTP2)
          << r.method << " " << r.path;
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  sim::Simulator s;
  TlsFront front{s.port()};
  Orvo orvo{s};
};

// Every page of a listing is read through the same front, to the last.
TEST_F(Tls, AListingReadsEveryPage) {
  for (int i = 2; i <= 7; ++i)
    s.add("Campaign", {{"id", orvo::testing::numbered("c", i)}, {"name", "N"}}, "act_1",
          "campaigns");
  s.set_max_page_size(3);
  const Result r = orvo.run({"ads", "campaign", "list", "--limit", "100", "--output", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ids = orvo::testing::ids_of(r.out);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6", "c7"}));
  EXPECT_EQ(taken("GET", "act_1/campaigns").size(), 3u);
}

TEST_F(Tls, ACreateIsMadeOnce) {
  const Result r =
      orvo.run({"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto made = taken("POST", "act_1/campaigns");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].form_value("name"), "New");
  EXPECT_EQ(s.nodes_of("Campaign").size(), 2u);
  EXPECT_EQ(r.err, "Created campaign 'New' (ID: " +
                       s.nodes_of("Campaign").back()["id"].get<std::string>() + ")\n");
}

// An image and a video of a few MB arrive byte for byte, and the creative is made with them.
TEST_F(Tls, UploadsArriveWhole) {
  TempDir dir;
  std::string video(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>((i * 7919) >> 5);
  struct Case {
    std::string option;
    std::string name;
    std::string content;
    std::string path;  // of the upload
    std::string type;  // what the platform stores
  };
  const std::vector<Case> cases = {
      {"--image", "banner.png", orvo::testing::png("tls"), "act_1/adimages", "AdImage"},
      {"--video", "clip.mp4", video, "act_1/advideos", "AdVideo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.clear_requests();
    const std::string file = dir.write(c.name, c.content);
    const Result r =
        orvo.run({"ads", "creative", "create", "--name", "C", "--page-id", "P", c.option, file});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto uploads = taken("POST", c.path);
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].parts.size(), 1u);
    EXPECT_EQ(uploads[0].parts[0].filename, c.name);
    EXPECT_TRUE(uploads[0].parts[0].content == c.content) << uploads[0].parts[0].content.size();
    EXPECT_EQ(s.nodes_of(c.type).size(), 1u);
    EXPECT_EQ(taken("POST", "act_1/adcreatives").size(), 1u);
    EXPECT_EQ(lines_of(r.err).back(), "Created creative 'C' (ID: " +
                                          s.nodes_of("AdCreative").back()["id"].get<std::string>() +
                                          ")");
  }
}

// A change whose answer is lost once it was sent and made (its stream reset, or its answer stalled)
// says the platform may have made it.
TEST_F(Tls, AChangeWhoseAnswerIsLostSaysItMayHaveBeenMade) {
  struct Case {
    std::string what;
    Args args;          // ending with the name the change gives
    std::string path;   // of the change's request
    std::string check;  // the command that shows what it made
  };
  const std::vector<Case> cases = {
      {"create",
       {"ads", "campaign", "create", "--objective", "OUTCOME_SALES", "--name"},
       "act_1/campaigns",
       "orvo ads campaign list --limit 0"},
      {"update", {"ads", "campaign", "update", "c1", "--name"}, "c1", "orvo ads campaign get c1"},
  };
  struct Loss {
    std::string what;
    sim::FaultKind kind;
    std::string says;  // of the report, after the address
  };
  const std::vector<Loss> losses = {
      {"reset", sim::FaultKind::drop, " was closed before the whole answer arrived: "},
      {"stalled", sim::FaultKind::stall, " timed out: no complete answer within 2 seconds. "},
  };
  for (const Case& c : cases) {
    for (const Loss& loss : losses) {
      SCOPED_TRACE(c.what + ": " + loss.what);
      s.clear_requests();
      sim::Fault fault;
      fault.method = "POST";
      fault.path = c.path;
      fault.kind = loss.kind;
      fault.carried_out = true;
      s.fault(fault);
      // A stall ends only when orvo gives up, so it gets a short limit; a reset ends by itself and
      // gets a limit far above how long the secure exchange takes on a loaded machine.
      orvo.env["ORVO_TIMEOUT"] = loss.kind == sim::FaultKind::stall ? "2" : "30";
      const std::string name = c.what + " " + loss.what;
      const Result r = orvo.run(orvo::testing::concat(c.args, {name}));
      EXPECT_EQ(r.status, 4);
      EXPECT_EQ(r.out, "");
      const auto err = lines_of(r.err);
      ASSERT_EQ(err.size(), 1u) << r.err;
      EXPECT_EQ(err[0].rfind("Error: API error (None): ", 0), 0u) << r.err;
      EXPECT_NE(err[0].find(front.base_url() + loss.says), std::string::npos) << r.err;
      EXPECT_TRUE(err[0].ends_with(" " + lost_answer_sentence(c.check))) << r.err;
      // Sent once, and made.
      EXPECT_EQ(taken("POST", c.path).size(), 1u);
      const auto named = s.nodes_of("Campaign");
      EXPECT_EQ(std::count_if(named.begin(), named.end(),
                              [&](const sim::Json& n) { return n["name"] == name; }),
                1);
    }
  }
}

// A read whose answer stalls times out as a stalled answer, and says nothing of a change: the first
// page on a new connection, and a later page on the connection the first one left open.
TEST_F(Tls, AStalledReadTimesOut) {
  orvo.env["ORVO_TIMEOUT"] = "2";
  for (int i = 2; i <= 4; ++i)
    s.add("Campaign", {{"id", orvo::testing::numbered("c", i)}, {"name", "N"}}, "act_1",
          "campaigns");
  s.set_max_page_size(2);
  for (int skip : {0, 1}) {
    SCOPED_TRACE("page " + std::to_string(skip + 1));
    s.clear_requests();
    sim::Fault fault;
    fault.method = "GET";
    fault.path = "act_1/campaigns";
    fault.kind = sim::FaultKind::stall;
    fault.skip = skip;
    s.fault(fault);
    const Result r = orvo.run({"ads", "campaign", "list", "--limit", "100"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: API error (None): The request to " + front.base_url() +
                         " timed out: no complete answer within 2 seconds.\n");
    EXPECT_EQ(taken("GET", "act_1/campaigns").size(), static_cast<std::size_t>(skip + 1));
  }
}

// The peer is verified: a certificate that orvo was not given to trust, or one given that names
// another address, is refused before any request goes.
TEST_F(Tls, ACertificateNotTrustedIsRefused) {
  TempDir dir;
  const TlsFront misnamed(s.port(), "127.0.0.2");
  struct Case {
    std::string what;
    const TlsFront& at;
    std::string trusted;
  };
  const std::vector<Case> cases = {
      {"none trusted", front, ""},
      {"another trusted", front, make_certificate(dir.path(), "other")},
      {"its own trusted, for another address", misnamed, misnamed.certificate()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    at_front(orvo, c.at);
    orvo.trusted_certificates = c.trusted;
    const Result r = orvo.run({"ads", "campaign", "list"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: API error (None): Could not set up a secure connection to " +
                              c.at.base_url() + ": ",
                          0),
              0u)
        << r.err;
  }
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
