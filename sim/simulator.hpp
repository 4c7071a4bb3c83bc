#pragma once
// A small stateful stand-in for the Orvo ads platform, speaking the wire protocol of our SDK. Tests
// start one in-process on 127.0.0.1 (port 0) and point ORVO_API_URL at it; `orvo-sim` runs one
// standalone.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/json.hpp"

namespace sim {

using Json = nlohmann::ordered_json;

struct RecordedRequest {
  struct Part {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;  // kept only while the request log is on (set_request_log)
    // Of a file part, also when its content is not kept: its length, its hash (as an image
    // upload answers it) and its first bytes (which say its format).
    std::uint64_t size = 0;
    std::string hash;
    std::string head;
  };
  std::string method;    // GET, POST, DELETE
  std::string version;   // first path segment, e.g. "v1"
  std::string path;      // the rest, each segment percent-decoded, joined by "/": "act_1/campaigns"
  std::string raw_path;  // the rest as received, still encoded
  std::map<std::string, std::string> query;               // decoded query parameters
  std::vector<std::pair<std::string, std::string>> form;  // decoded form fields, in order
  std::vector<Part> parts;                                // multipart parts, in order
  std::map<std::string, std::string> headers;             // names in lower case
  // The decoded query parameters in the order sent.
  std::vector<std::pair<std::string, std::string>> query_items;

  bool has_form(const std::string& key) const;
  // A form field's text; throws std::out_of_range when absent.
  std::string form_value(const std::string& key) const;
  // A form field parsed as JSON when it is JSON text, else as a string.
  Json form_json(const std::string& key) const;
  // The form fields' keys in the order sent.
  std::vector<std::string> form_keys() const;
};

// How deep the simulator reads JSON, wherever it reads it (json.hpp): as deep as orvo reads and
// sends, by the SDK's own bound, far under the depth at which copying or writing a value would run
// out of a thread's stack.
using kinnet_business::MAX_JSON_DEPTH;

// The largest seed file read: twice and more the 43 MB of the 100,000 campaigns that scripts/bench
// seeds, and read whole before a byte of it is checked.
inline constexpr std::size_t MAX_SEED_FILE = 128u << 20;

// A seed file's JSON, at most MAX_SEED_FILE bytes and nested at most MAX_JSON_DEPTH levels (of
// json.hpp); throws std::invalid_argument saying what is wrong (where, for JSON it cannot read or
// a value nested too deep) and naming the file.
Json read_seed_file(const std::string& path);

enum class FaultKind {
  error,     // answer `status` with `body` as JSON
  raw_body,  // answer `status` with `raw` as `content_type`
  drop,      // close the connection without an answer
  stall,     // answer nothing until the client gives up (or the simulator stops), then close
};

struct Fault {
  std::string method;  // GET, POST, DELETE
  std::string path;    // as RecordedRequest::path
  int skip = 0;        // let this many matching requests through first (2nd page: skip 1)
  FaultKind kind = FaultKind::error;
  int status = 400;
  Json body;
  std::string raw;
  std::string content_type = "text/html";
  // The store carries the request out first (a delete deletes), and only its answer is replaced.
  bool carried_out = false;
};

// The most bytes a request's form body (or a multipart body's text parts together) may hold: the
// platform's bound on a request, 32 MiB, above the 10 MiB file of JSON that orvo reads into an
// option, percent-encoded (three bytes a byte at most). A file part is not bounded.
inline constexpr std::size_t MAX_FORM_BODY = 32u << 20;

// The most fields a form body may hold, counted as the '&'-separated pieces it is read in, empty
// ones too. A request of orvo's sends a few dozen; a form of 32 MiB of empty fields would cost the
// simulator 66 times its size to hold.
inline constexpr std::size_t MAX_FORM_FIELDS = 1000;

// The most parts a multipart body may hold, file parts among them. An upload sends a few; the part
// each costs to hold outweighs an empty part's bytes a hundred times.
inline constexpr std::size_t MAX_PARTS = 1000;

// The most bytes a request's head (its request line and headers, up to the empty line) may hold:
// eight times the 8 KiB that a request line may hold, far above what a client sends.
inline constexpr std::size_t MAX_HEAD_BYTES = 64u << 10;

// How long after its connection is taken up a request's head must have arrived, and the whole
// request (head and body): a client that sends a byte now and then would hold a thread for ever
// otherwise. Ten times what a loaded machine takes to send the largest form (32 MiB) over
// loopback. Besides, one that sends nothing for 5 s (httplib's read timeout) is cut off.
inline constexpr std::chrono::milliseconds MAX_HEAD_TIME{10'000};
inline constexpr std::chrono::milliseconds MAX_REQUEST_TIME{60'000};

// The most connections served at once, each on a thread of its own that waits for the next once
// it is done; more wait for one of them. Well above what a test or a person trying orvo opens, so
// that clients that send part of a request and then nothing (each held until a time bound above
// cuts it off) lock nobody out.
inline constexpr std::size_t MAX_CONNECTIONS = 512;

class Simulator {
 public:
  // Starts listening on 127.0.0.1 on a free port (or `port`). Requests must carry
  // "Authorization: Bearer <token>".
  explicit Simulator(std::string token = "test-token", int port = 0);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:PORT"
  int port() const;
  // Blocks until the server stops (orvo-sim); stop() ends it.
  void wait();
  void stop();

  // The store. `type` is an SDK class name ("Ledger", "Campaign", ...). `fields` may hold "id";
  // otherwise one is assigned. A node added under a parent edge is listed by that edge. Unlike a
  // create request, nothing is filled in: no dates, no parent ids.
  std::string add(const std::string& type, Json fields, const std::string& parent_id = "",
                  const std::string& edge = "");
  std::optional<Json> node(const std::string& id) const;  // all stored fields, "id" included
  std::vector<Json> nodes_of(const std::string& type) const;
  // Loads {"nodes": [{"type":..., "parent":..., "edge":..., "fields": {...}}, ...]}, all or
  // nothing: what check_seed refuses throws before anything is stored.
  void seed(const Json& document);
  // Throws std::invalid_argument naming the first node that would not be served as written (by
  // its place, from 1, and its id) and what would be right: an unknown type, an id used twice, a
  // parent that names no node of the document ("me" aside), an edge that the parent's type lacks
  // or that lists another type.
  static void check_seed(const Json& document);
  // What orvo-sim serves unless seeded: the ad account act_1000 ("Sandbox account") in a business
  // with two pages of its own and one of a client, and the business's product catalog
  // 800100200300400 with three entries, a feed and a product set.
  void add_sandbox();

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  void fault(Fault f);
  // The next matching request answers `status` with {"error": error}.
  void error_next(const std::string& method, const std::string& path, Json error, int status = 400,
                  int skip = 0);
  // The next matching request answers `status` with `body` as it is, in place of what the store
  // would answer (a success that lacks what the platform normally sends).
  void answer_next(const std::string& method, const std::string& path, Json body, int status = 200,
                   int skip = 0);
  // Pages hold at most `size` elements whatever `limit` asks for, as the platform may answer.
  void set_max_page_size(int size);
  // GET ID/EDGE lists `count` records made as each page is asked for, {"id": "<n>"} for n from 1
  // up, paged as a stored edge is: a listing as long as a test needs, without a store that size.
  void set_generated_edge(const std::string& id, const std::string& edge, std::size_t count);
  // Creates and updates are dated at this instant (seconds since 1970, UTC) rather than by the real
  // clock; std::nullopt returns to the real clock.
  void set_time(std::optional<std::int64_t> seconds);
  // Whether requests are kept for requests() (on by default), and with them the content of an
  // upload's file. orvo-sim turns it off: nothing reads its log, and an upload then passes through
  // without being held whole.
  void set_request_log(bool keep);
  // Paging `next` addresses point at this origin instead of the simulator's own.
  void set_next_origin(std::string origin);
  // The body that GET ID/insights answers for `id`, sent byte for byte as `content_type`.
  void set_insights_raw(const std::string& id, std::string body,
                        std::string content_type = "application/json");
  // The body that GET ID/insights answers for `id`.
  void set_insights(const std::string& id, Json body);
  // The time bounds of a request (MAX_HEAD_TIME, MAX_REQUEST_TIME), for the connections taken up
  // from now on.
  void set_time_bounds(std::chrono::milliseconds head, std::chrono::milliseconds request);
  // Serves at most `most` connections at once (MAX_CONNECTIONS); before the first connection.
  void set_max_connections(std::size_t most);
  // Runs `action` when the next request with this method and path arrives, before it is answered
  // (a file removed in the middle of a run). `action` must not call the simulator.
  void on_next(const std::string& method, const std::string& path, std::function<void()> action);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
