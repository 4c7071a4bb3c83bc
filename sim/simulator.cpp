#include "simulator.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "impl.hpp"
#include "json.hpp"

namespace sim {

// A linear scan over the form pairs; a key sent more than once still answers true.
bool RecordedRequest::has_form(const std::string& key) const {
  return std::any_of(form.begin(), form.end(), [&](const auto& kv) { return kv.first == key; });
}

std::string RecordedRequest::form_value(const std::string& key) const {
  // When a key repeats, the first value sent is returned; later ones are reachable only by walking
  // `form` itself.
  for (const auto& [k, v] : form)
    if (k == key) return v;
  throw std::out_of_range("no form field " + key);
}

Json RecordedRequest::form_json(const std::string& key) const {
  std::string text = form_value(key);
  // When read_json yields no value, the raw text comes back wrapped as a JSON string rather than
  // as an error.
  return read_json(text, key).value_or(Json(text));
}

std::vector<std::string> RecordedRequest::form_keys() const {
  std::vector<std::string> keys;
  // Keys appear here as often as they were sent, duplicates included.
  for (const auto& kv : form) keys.push_back(kv.first);
  return keys;
}

Simulator::Simulator(std::string token, int port) : impl_(std::make_unique<Impl>()) {
  Impl& im = *impl_;
  im.token = std::move(token);
  // httplib's default also sets SO_REUSEPORT, which lets a second simulator share a busy port.
  // The listening socket is kept, to lengthen its queue once it listens.
  socket_t listener = INVALID_SOCKET;
  // This callback replaces httplib's default socket options, so only SO_REUSEADDR is set. It
  // captures the local `listener` by reference, which the bind calls below rely on within this
  // constructor.
  im.server.set_socket_options([&listener](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    listener = sock;
  });
  // A pattern that matches any path, newlines included, so one handler serves every route.
  const std::string any = R"([\s\S]*)";
  httplib::Server::Handler plain = [&im](const httplib::Request& req, httplib::Response& res) {
    im.handle(req, res, nullptr);
  };
  // Passes httplib's content reader on, so Impl::handle can read the body as it arrives; `plain`
  // passes nullptr instead.
  httplib::Server::HandlerWithContentReader reading =
      [&im](const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader) { im.handle(req, res, &reader); };
  im.server.Get(any, plain);
  // POST and DELETE are registered both with and without a content reader, so either dispatch
  // route ends in the same handler.
  im.server.Post(any, reading);
  im.server.Post(any, plain);
  im.server.Delete(any, reading);
  im.server.Delete(any, plain);

  // The system's reason is kept: a port in use and a port not allowed call for different cures.
  errno = 0;
  // errno is read when the lambda runs, right after the failed bind. If errno is still 0, the
  // message carries no reason.
  auto cannot_listen = [](const std::string& address) {
    const int reason = errno;
    return std::runtime_error("cannot listen on " + address +
                              (reason ? std::string(": ") + std::strerror(reason) : ""));
  };
  // Port 0 lets httplib pick a free port and return its number, with 0 or less meaning failure. An
  // explicit port is only checked for success.
  if (port == 0) {
    im.port = im.server.bind_to_any_port("127.0.0.1");
    if (im.port <= 0) throw cannot_listen("127.0.0.1");
  } else {
    if (!im.server.bind_to_port("127.0.0.1", port))
      throw cannot_listen("127.0.0.1:" + std::to_string(port));
    im.port = port;
  }
  // httplib listens with a queue of 5: connections that arrive together past it wait a second or
  // more for the client to try again. Each waits for a thread of its own instead.
  if (listener != INVALID_SOCKET) ::listen(listener, static_cast<int>(MAX_CONNECTIONS));
  // listen_after_bind blocks until stop_serving. Setting `finished` under run_mu and notifying
  // releases wait(), also when the loop ends early by failure.
  im.thread = std::thread([&im] {
    im.server.listen_after_bind();
    std::lock_guard<std::mutex> lock(im.run_mu);
    im.finished = true;
    im.run_cv.notify_all();
  });
  // The socket already queues connections; wait for the accept loop so stop() cannot race it.
  while (!im.server.is_running()) {
    {
      std::lock_guard<std::mutex> lock(im.run_mu);
      // If the accept loop ended before is_running ever turned true, this stops the wait instead
      // of polling for ever; otherwise it polls every millisecond.
      if (im.finished) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Simulator::~Simulator() {
  // stop() comes first so that the join does not block on a server still serving.
  stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string Simulator::base_url() const {
  return impl_->base_url();
}

int Simulator::port() const {
  return impl_->port;
}

void Simulator::wait() {
  std::unique_lock<std::mutex> lock(impl_->run_mu);
  // The predicate also covers a wait() begun after the serving thread has already finished.
  impl_->run_cv.wait(lock, [&] { return impl_->finished; });
}

void Simulator::stop() {
  // Takes no lock, so it can be called while a request holds `mu`.
  impl_->stopping = true;
  impl_->server.stop_serving();
}

std::string Simulator::add(const std::string& type, Json fields, const std::string& parent_id,
                           const std::string& edge) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Store::insert may also create a missing parent, and it overwrites a node whose id already
  // exists.
  return impl_->store.insert(type, fields, parent_id, edge);
}

std::optional<Json> Simulator::node(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Node* n = impl_->store.find(id);
  if (!n) return std::nullopt;
  // Returned by value, so the caller keeps a copy that later requests do not change.
  return n->fields;
}

std::vector<Json> Simulator::nodes_of(const std::string& type) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<Json> out;
  // Walks `order` rather than the map, so nodes come back in the order they were first inserted.
  for (const auto& id : impl_->store.order) {
    const auto& n = impl_->store.nodes.at(id);
    if (n.type == type) out.push_back(n.fields);
  }
  return out;
}

std::vector<RecordedRequest> Simulator::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // A copy of the whole log, taken under the lock.
  return impl_->log;
}

void Simulator::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
}

void Simulator::fault(Fault f) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Faults are appended, so they queue in the order they were added.
  impl_->faults.push_back(std::move(f));
}

void Simulator::error_next(const std::string& method, const std::string& path, Json error,
                           int status, int skip) {
  // Only wraps `error` as {"error": ...}; everything else is answer_next's, with status 400 by
  // default.
  answer_next(method, path, Json{{"error", std::move(error)}}, status, skip);
}

void Simulator::answer_next(const std::string& method, const std::string& path, Json body,
                            int status, int skip) {
  Fault f;
  f.method = method;
  f.path = path;
  f.skip = skip;
  // Both error_next and answer_next make an error-kind fault, which answers `status` with `body`
  // as JSON; a 200 success body uses the same kind.
  f.kind = FaultKind::error;
  f.status = status;
  f.body = std::move(body);
  fault(std::move(f));
}

void Simulator::set_max_page_size(int size) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->max_page_size = size;
}

void Simulator::set_generated_edge(const std::string& id, const std::string& edge,
                                   std::size_t count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Keyed by id and edge together; setting the same pair again replaces its count.
  impl_->generated[{id, edge}] = count;
}

void Simulator::set_time(std::optional<std::int64_t> seconds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fixed_time = seconds;
}

void Simulator::set_request_log(bool keep) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->keep_log = keep;
}

void Simulator::set_next_origin(std::string origin) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->next_origin = std::move(origin);
}

void Simulator::set_insights_raw(const std::string& id, std::string body,
                                 std::string content_type) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->raw_insights[id] = {std::move(body), std::move(content_type)};
}

void Simulator::set_insights(const std::string& id, Json body) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->insights[id] = std::move(body);
}

void Simulator::set_time_bounds(std::chrono::milliseconds head, std::chrono::milliseconds request) {
  // Written straight into the server without `mu`, so the bounds apply to connections taken up
  // afterwards.
  impl_->server.head_time = head;
  impl_->server.request_time = request;
}

void Simulator::set_max_connections(std::size_t most) {
  impl_->server.max_connections = most;
}

void Simulator::on_next(const std::string& method, const std::string& path,
                        std::function<void()> action) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Hooks are appended in the order registered.
  impl_->hooks.push_back({method, path, std::move(action)});
}

}  // namespace sim
