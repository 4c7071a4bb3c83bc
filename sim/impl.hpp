#pragma once
// The simulator's state, shared by the files that serve its parts: the store, the wire's
// settings and the faults tests plant.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "connections.hpp"
#include "simulator.hpp"
#include "store.hpp"

namespace sim {

struct Simulator::Impl {
  // What the handler answers; written to the httplib response outside the lock.
  struct Answer {
    Answer() = default;
    Answer(int s, Json b) : status(s), body(std::move(b)) {}

    int status = 200;
    Json body;
    std::optional<std::string> raw;
    std::string content_type = "application/json";
    bool drop = false;
    bool stall = false;
  };

  std::string token;
  BoundedServer server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  Store store;
  std::vector<RecordedRequest> log;
  std::vector<Fault> faults;
  std::atomic<bool> keep_log{true};
  std::optional<std::string> next_origin;
  std::optional<std::int64_t> max_page_size;
  std::map<std::pair<std::string, std::string>, std::size_t> generated;  // records by (id, edge)
  std::optional<std::int64_t> fixed_time;  // seconds since 1970; the real clock when unset
  std::map<std::string, std::pair<std::string, std::string>> raw_insights;  // body, content type
  std::map<std::string, Json> insights;
  std::map<std::string, Json> seeded_insights;  // report rows of a seed file, by node id
  struct Hook {
    std::string method;
    std::string path;
    std::function<void()> action;
  };
  std::vector<Hook> hooks;

  std::mutex run_mu;
  std::condition_variable run_cv;
  bool finished = false;
  std::atomic<bool> stopping{false};  // ends a stalled answer

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::int64_t now_seconds() const;
  std::string now_text() const { return time_text(now_seconds()); }

  // --- routes.cpp: the wire ---
  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader);
  // How a request's body was read.
  enum class Body { read, malformed, too_large, too_many_fields, too_many_parts };
  RecordedRequest record(const httplib::Request& req, const httplib::ContentReader* reader,
                         std::string& raw_query, Body& body);
  Answer answer(const httplib::Request& req, const httplib::ContentReader* reader);
  std::optional<Fault> take_fault(const RecordedRequest& r);
  bool authorized(const RecordedRequest& r) const;
  Answer serve(const RecordedRequest& r, const std::string& raw_query, Body body);
  Answer report(const RecordedRequest& r, const std::string& raw_query, const std::string& id);
  Answer list(const RecordedRequest& r, const std::string& raw_query, const std::string& id,
              const Node* parent, const std::string& edge);
  Answer page_of(const RecordedRequest& r, const std::string& raw_query, std::size_t total,
                 const std::function<Json(std::size_t)>& record);
  Answer create(const RecordedRequest& r, const std::string& parent_id, const Node& parent,
                const std::string& edge);
  Answer upload(const RecordedRequest& r, const std::string& parent_id, const std::string& type,
                const std::string& edge, Json fields);
  Answer update(Node& n, const RecordedRequest& r);
};

}  // namespace sim
