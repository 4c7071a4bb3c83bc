#include "kinnet_business/transport.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "kinnet_business/json.hpp"
#include "kinnet_business/settings.hpp"
#include "kinnet_business/transport_failure.hpp"

namespace kinnet_business {

namespace {

// The answer's body, up to a limit: an endless answer must not take all memory.
struct BodySink {
  std::string* body;
  std::size_t max;
  bool too_large = false;
  CURL* handle = nullptr;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  if (n > sink->max - std::min(sink->max, sink->body->size())) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  // A page of a listing arrives in many pieces: its announced length is allocated once instead
  // of the buffer growing step by step, with the room the JSON reader reads past it, so that the
  // page is not copied to be read. A length beyond the cap is not trusted.
  if (sink->body->empty() && sink->handle != nullptr) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0 && static_cast<std::uint64_t>(announced) <= sink->max)
      sink->body->reserve(static_cast<std::size_t>(announced) + JSON_READ_PAST);
  }
  sink->body->append(data, n);
  return n;
}

// Whether the request's body had all gone out: a form's is `form_bytes` long; a multipart body's
// length libcurl knows.
bool body_sent(CURL* handle, size_t form_bytes) {
  curl_off_t uploaded = 0;
  curl_off_t total = -1;
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
  return uploaded >= std::max<curl_off_t>(total, static_cast<curl_off_t>(form_bytes));
}

// `ready`: a connection stood ready for the request, made or reused.
TransferFacts facts_of(CURL* handle, bool head_complete, bool ready, bool request_whole) {
  TransferFacts facts;
  curl_off_t connect = 0;
  curl_off_t total = 0;
  curl_off_t received = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &facts.os_errno);
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &facts.proxy_connect_status);
  curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &facts.proxy_error);
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &facts.new_connections);
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total);
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
  facts.connected = connect != 0 || ready;
  facts.total_us = total;
  facts.received_bytes = received;
  facts.head_complete = head_complete;
  facts.request_cut = !request_whole;
  return facts;
}

std::string file_failure(const std::string& path, const std::string& reason) {
  return "Could not read the file to upload (" + path + "): " + reason + ".";
}

// A file part, opened once before anything is sent. The request announces the size it had then
// and exactly that many bytes go out from this descriptor: a file that changes size meanwhile
// stops the upload before its body is complete, so the platform never takes a malformed one.
class UploadFile {
 public:
  // Throws UnreadableFile when the file cannot be read, before anything is sent.
  explicit UploadFile(std::string path) : path_(std::move(path)) {
    // Non-blocking, so that a named pipe is refused below instead of waiting for a writer.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) unreadable(errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      unreadable(error);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd_);
      unreadable(0);
    }
    size_ = info.st_size;
  }
  ~UploadFile() { ::close(fd_); }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  const std::string& path() const { return path_; }
  curl_off_t size() const { return size_; }
  // Why the upload was stopped, when it was.
  const std::optional<std::string>& failure() const { return failure_; }

  static size_t read(char* buffer, size_t size, size_t count, void* user) {
    auto* f = static_cast<UploadFile*>(user);
    const curl_off_t left = f->size_ - f->offset_;
    // The closing boundary must never follow a file that changed: checked before the last
    // bytes go out (below), and again when libcurl asks past them.
    if (left <= 0) return f->changed() ? CURL_READFUNC_ABORT : 0;
    const size_t want = static_cast<size_t>(std::min<curl_off_t>(left, size * count));
    ssize_t got = 0;
    do {
      got = ::pread(f->fd_, buffer, want, f->offset_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      f->failure_ = file_failure(f->path_, std::strerror(errno));
      return CURL_READFUNC_ABORT;
    }
    if (got == 0) {
      f->stop("shrank");
      return CURL_READFUNC_ABORT;
    }
    if (f->offset_ + got == f->size_ && f->changed()) return CURL_READFUNC_ABORT;
    f->offset_ += got;
    return static_cast<size_t>(got);
  }

  // libcurl rewinds a body it has to send again.
  static int seek(void* user, curl_off_t offset, int origin) {
    auto* f = static_cast<UploadFile*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > f->size_) return CURL_SEEKFUNC_CANTSEEK;
    f->offset_ = offset;
    return CURL_SEEKFUNC_OK;
  }

 private:
  // `error`: errno, or 0 for a path that is not a regular file.
  [[noreturn]] void unreadable(int error) const {
    throw UnreadableFile(file_failure(path_, error != 0 ? std::strerror(error) : "not a file"),
                         path_, error);
  }
  void stop(const char* how) {
    failure_ = "The file to upload changed size while it was sent (" + path_ + "): it " + how +
               ", so the upload was stopped before it completed.";
  }
  // Whether the file no longer holds exactly the announced bytes (noted as the failure).
  bool changed() {
    struct stat info {};
    const bool known = ::fstat(fd_, &info) == 0;
    if (known && info.st_size < size_) {
      stop("shrank");
      return true;
    }
    char extra = 0;
    if ((known && info.st_size > size_) || ::pread(fd_, &extra, 1, size_) > 0) {
      stop("grew");
      return true;
    }
    return false;
  }

  std::string path_;
  int fd_ = -1;
  curl_off_t size_ = 0;
  curl_off_t offset_ = 0;
  std::optional<std::string> failure_;
};

// The type libcurl gave a file part by its name; anything else is sent as plain bytes rather
// than left untyped (which would mean text).
const char* content_type_of(const std::string& name) {
  static const std::pair<const char*, const char*> known[] = {
      {".gif", "image/gif"},       {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},
      {".png", "image/png"},       {".svg", "image/svg+xml"}, {".txt", "text/plain"},
      {".htm", "text/html"},       {".html", "text/html"},    {".pdf", "application/pdf"},
      {".xml", "application/xml"},
  };
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string extension = lower(name.substr(dot));
    for (const auto& [ext, type] : known)
      if (extension == ext) return type;
  }
  return "application/octet-stream";
}

// What the answer's head has shown, and the bounds of an upload. An upload on a slow line may
// take long, so the stall rule watches the sending; but once the file has gone or the answer has
// begun, whichever comes first, the answer is bounded as a whole from then: an answer that keeps
// coming while the file never goes must not hold the exchange open. libcurl's stall rule averages
// the speed over its last seconds, so a platform that stops reading after a fast start would hold
// the exchange seconds past the limit and be taken for one that sends nothing: a file of which
// nothing more could be sent for the stall limit ends the exchange here, at that limit.
struct AnswerWatch {
  using Clock = std::chrono::steady_clock;
  CURL* handle = nullptr;
  bool upload = false;
  long limit_seconds = 0;      // 0: unbounded
  long stall_seconds = 0;      // 0: unbounded
  bool final_head = false;     // the head being read is a final answer's, not a 1xx one's
  bool head_complete = false;  // a final answer's head has all arrived
  std::optional<Clock::time_point> since;  // when the bound started
  bool began_before_sent = false;          // the answer began while the file was still being sent
  bool timed_out = false;
  curl_off_t sent = -1;  // how much of the request had gone at `sent_at`
  Clock::time_point sent_at;
  bool not_read = false;  // nothing more of the file could be sent for the stall limit
  bool ready = false;     // a connection stood ready for the request, made or reused

  // Whether a final answer has come whole: its head, and as many bytes as it announced. An answer
  // that announces no length (chunked, or an HTTP/2 stream without one) is whole only once libcurl
  // ends the transfer.
  bool answer_whole() const {
    curl_off_t announced = -1;
    curl_off_t received = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
    return head_complete && announced >= 0 && received == announced;
  }

  static int check(void* user, curl_off_t, curl_off_t, curl_off_t upload_total,
                   curl_off_t uploaded) {
    auto* w = static_cast<AnswerWatch*>(user);
    // A platform may answer before it has read the whole body, and then stop reading it or close:
    // its answer is its word, and the rest of the body need not go.
    if (upload_total > 0 && uploaded < upload_total && w->answer_whole()) return 1;
    if (!w->upload) return 0;
    const auto now = Clock::now();
    if (!w->since && upload_total > 0 && uploaded >= upload_total) w->since = now;
    if (w->since && w->limit_seconds > 0 &&
        now - *w->since >= std::chrono::seconds(w->limit_seconds)) {
      w->timed_out = true;
      return 1;  // aborts the transfer
    }
    // The request's size is known once the connection is made and the request is being sent.
    if (upload_total > 0 && uploaded < upload_total) {
      if (uploaded != w->sent) {
        w->sent = uploaded;
        w->sent_at = now;
      } else if (w->stall_seconds > 0 &&
                 now - w->sent_at >= std::chrono::seconds(w->stall_seconds)) {
        w->not_read = true;
        return 1;
      }
    }
    return 0;
  }

  // Each line of a head, as it arrives.
  static size_t head_line(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<AnswerWatch*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      const size_t space = line.find(' ');
      w->final_head = !(space != std::string_view::npos && space + 1 < n && line[space + 1] == '1');
      if (w->final_head && w->upload && !w->since) {
        // Whether the file had gone is read from libcurl's count, which is current, rather than
        // from the progress callback, which may not have run since the last bytes went out.
        curl_off_t sent = 0;
        curl_off_t total = -1;
        curl_easy_getinfo(w->handle, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(w->handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
        w->since = std::chrono::steady_clock::now();
        w->began_before_sent = total < 0 || sent < total;
      }
    } else if (w->final_head && (line == "\r\n" || line == "\n")) {
      w->head_complete = true;
    }
    return n;
  }

  // Once a connection stands ready for the request.
  static int on_ready(void* user, char*, char*, int, int) {
    static_cast<AnswerWatch*>(user)->ready = true;
    return CURL_PREREQFUNC_OK;
  }
};

// Whether the request's head has all gone out. libcurl shows what it sends only to a debug
// function; the CONNECT that opens a tunnel through a proxy goes out first and is not the request.
// Only a few bytes of a head are kept as it goes by, never its Authorization header.
struct SentHead {
  std::string opening;  // the first bytes of the head going out, enough to tell a CONNECT
  std::string last;     // its last bytes, to find the blank line that ends it across pieces
  bool complete = false;

  static int see(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* s = static_cast<SentHead*>(user);
    static constexpr std::string_view connect = "CONNECT ";
    static constexpr std::string_view end = "\r\n\r\n";
    if (type != CURLINFO_HEADER_OUT) return 0;
    for (size_t i = 0; i < size && !s->complete; ++i) {
      if (s->opening.size() < connect.size()) s->opening += data[i];
      s->last += data[i];
      if (s->last.size() > end.size()) s->last.erase(0, 1);
      if (s->last != end) continue;
      s->complete = s->opening != connect;
      s->opening.clear();
      s->last.clear();
    }
    return 0;
  }
};

// Whether the whole request has gone out: its head, and then its body, which libcurl counts apart
// from the head.
bool wholly_sent(CURL* handle, const SentHead& head, size_t form_bytes) {
  return head.complete && body_sent(handle, form_bytes);
}

// Whether a final answer outside 2xx began: the platform's word that the change failed, even when
// the rest of it was lost.
bool refused(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status >= 300;
}

using Files = std::vector<std::unique_ptr<UploadFile>>;

// The file whose upload was stopped, if one was.
const UploadFile* stopped_file(const Files& files) {
  for (const auto& f : files)
    if (f->failure()) return f.get();
  return nullptr;
}

// The proxy of an exchange, chosen here rather than by libcurl, so that a failure there can name
// it. One that libcurl cannot read fails before anything is sent.
ProxySetting chosen_proxy(const Origin& origin, const ApiSettings& settings) {
  ProxySetting proxy = proxy_for(origin, settings);
  if (!proxy.value.empty() && !parse_proxy(proxy.value))
    throw without_credentials(unusable_proxy(proxy), proxy.value,
                              KinnetRequestError::Kind::transport);
  return proxy;
}

// What one exchange holds while it runs: what libcurl's handle points to and what its callbacks
// see. Nothing of it may outlive the exchange inside the reused handle, however the exchange ends.
struct Exchange {
  Exchange(CURL* reused, std::size_t max_answer_bytes)
      : handle(reused), sink{&answer.body, max_answer_bytes} {
    sink.handle = reused;
    watch.handle = reused;
  }
  ~Exchange() {
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
    curl_slist_free_all(headers);
    if (mime != nullptr) curl_mime_free(mime);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  CURL* handle;
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  Answer answer;
  BodySink sink;
  AnswerWatch watch;
  SentHead sent_head;  // a change's, whose head is watched as it goes
};

// The request's method and body. A file part goes from its opened file, one of `files` in the
// order of `parts`.
void set_body(Exchange& x, Method method, const std::string& form,
              const std::vector<UploadPart>& parts, const Files& files) {
  CURL* const handle = x.handle;
  switch (method) {
    case Method::get:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case Method::delete_:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case Method::post_form:
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
      curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, form.c_str());
      break;
    case Method::post_multipart:
      x.mime = curl_mime_init(handle);
      size_t next_file = 0;
      for (const auto& p : parts) {
        curl_mimepart* part = curl_mime_addpart(x.mime);
        curl_mime_name(part, p.name.c_str());
        if (p.is_file) {
          UploadFile& file = *files.at(next_file++);
          curl_mime_filename(part, p.file_name.c_str());
          curl_mime_type(part, content_type_of(p.file_name));
          curl_mime_data_cb(part, file.size(), UploadFile::read, UploadFile::seek, nullptr, &file);
        } else {
          curl_mime_data(part, p.value.data(), p.value.size());
        }
      }
      curl_easy_setopt(handle, CURLOPT_MIMEPOST, x.mime);
      break;
  }
}

// Sets the reused handle up for one exchange (its connection cache survives curl_easy_reset): the
// address, the headers and limits, what watches the exchange, then the request's body.
void set_up(Exchange& x, const ApiSettings& settings, const ProxySetting& proxy, Method method,
            const std::string& url, const std::string& form, const std::vector<UploadPart>& parts,
            const Files& files) {
  CURL* const handle = x.handle;
  curl_easy_reset(handle);
  const std::string auth = "Authorization: Bearer " + settings.access_token;
  x.headers = curl_slist_append(x.headers, auth.c_str());
  x.headers = curl_slist_append(x.headers, "Accept: application/json");
  // Large bodies would otherwise wait for a 100-continue that some servers never send.
  x.headers = curl_slist_append(x.headers, "Expect:");

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.value.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  // A proxy's answer to CONNECT is not the platform's: its head must not stand for the answer's.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, x.errbuf);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, x.headers);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, settings.min_speed_bytes_per_second);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout_seconds);
  if (!settings.trusted_certificates.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, settings.trusted_certificates.c_str());
  AnswerWatch& watch = x.watch;
  watch.upload = method == Method::post_multipart;
  watch.limit_seconds = settings.request_timeout_seconds;
  watch.stall_seconds = settings.stall_timeout_seconds;
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, AnswerWatch::head_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &watch);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, AnswerWatch::on_ready);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &watch);
  if (!watch.upload) curl_easy_setopt(handle, CURLOPT_TIMEOUT, settings.request_timeout_seconds);
  if (method != Method::get) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AnswerWatch::check);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  // A reused connection that turns out dead makes libcurl send the request again. A change must
  // be sent at most once, so it always goes on a connection of its own.
  if (method != Method::get) curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  // A change that fails once it has gone out whole may have been made: what went is watched.
  if (method != Method::get) {
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, SentHead::see);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &x.sent_head);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &x.sink);
  set_body(x, method, form, parts, files);
}

// Runs the exchange: libcurl's result, or success for a whole answer. A whole answer is what the
// platform said, whatever became of the rest of the request: the platform may answer before it
// has read it all, and then stop reading it (the exchange times out) or close the connection
// (sending fails).
CURLcode run(Exchange& x, const Files& files) {
  CURLcode code = curl_easy_perform(x.handle);
  if (code != CURLE_OK && stopped_file(files) == nullptr && !x.sink.too_large &&
      x.watch.answer_whole()) {
    code = CURLE_OK;
    x.watch.timed_out = x.watch.not_read = false;
  }
  return code;
}

// The status of an answer that came, and where a redirect points: redirects are never followed
// (the token would go along); where one points is told instead.
void read_head(Exchange& x) {
  curl_easy_getinfo(x.handle, CURLINFO_RESPONSE_CODE, &x.answer.status);
  curl_header* location = nullptr;
  if (x.answer.status >= 300 && x.answer.status <= 399 &&
      curl_easy_header(x.handle, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
    // libcurl leaves the line's end in an empty value.
    const std::string_view value = location->value;
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos)
      x.answer.location = value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
  }
}

// The compression a body that came was sent under, as a report quotes it; nothing when none. No
// compression is asked for, so none is undone: a compressed body would be read as garbled JSON.
std::optional<std::string> compression(const Exchange& x, const ApiSettings& settings) {
  std::optional<std::string> compressed;
  for (size_t i = 0; !x.answer.body.empty() && !compressed; ++i) {
    curl_header* encoding = nullptr;
    if (curl_easy_header(x.handle, "Content-Encoding", i, CURLH_HEADER, -1, &encoding) != CURLHE_OK)
      break;
    std::string_view value = encoding->value;
    const size_t first = value.find_first_not_of(" \t\r\n");
    value = first == std::string_view::npos
                ? std::string_view()
                : value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
    // Masked before it is cut, as every text of the platform's that a report quotes.
    if (!value.empty() && lower(std::string(value)) != "identity")
      compressed = excerpt(without_token(value, settings.access_token), false);
  }
  return compressed;
}

// How the exchange ended, given run()'s `code`: nothing when its answer came, or its failure.
std::optional<KinnetRequestError> failure_of(const Exchange& x, CURLcode code,
                                             const ApiSettings& settings, const Origin& origin,
                                             const ProxySetting& proxy, Method method,
                                             const std::string& form, const Files& files) {
  const UploadFile* const stopped = stopped_file(files);
  // libcurl takes an answer whose head the connection cut short for one without a body.
  const bool head_cut = code == CURLE_OK && !x.watch.head_complete;
  const std::optional<std::string> compressed =
      code == CURLE_OK ? compression(x, settings) : std::nullopt;
  const size_t form_bytes = method == Method::post_form ? form.size() : 0;
  // Whether the request went out whole, decided once: what a failure is, and how it is worded.
  // A read's head is not watched; a read has no body to cut.
  const bool request_whole =
      method == Method::get || wholly_sent(x.handle, x.sent_head, form_bytes);
  // A change that fails once it has gone out whole may have been made, unless the platform's
  // answer had begun by saying it was refused.
  const KinnetRequestError::Kind kind =
      method != Method::get && stopped == nullptr && request_whole && !refused(x.handle)
          ? KinnetRequestError::Kind::lost
          : KinnetRequestError::Kind::transport;
  const auto failed = [&](std::string message) {
    return KinnetRequestError(std::move(message), nullptr, nullptr, 0, kind);
  };
  if (stopped != nullptr) return failed(*stopped->failure());
  if (x.watch.timed_out)
    return failed(upload_timed_out(origin, x.watch.limit_seconds, x.watch.began_before_sent));
  if (x.watch.not_read) return failed(upload_not_read(origin, x.watch.stall_seconds));
  if (x.sink.too_large) return failed(answer_too_large(origin, settings.max_answer_bytes));
  if (compressed) return failed(answer_compressed(origin, *compressed));
  if (head_cut) return failed(head_cut_short(origin));
  if (code != CURLE_OK)
    return transfer_failure(
        code, facts_of(x.handle, x.watch.head_complete, x.watch.ready, request_whole), origin,
        proxy, x.errbuf[0] != '\0' ? std::string(x.errbuf) : curl_easy_strerror(code), settings,
        method != Method::post_multipart, kind);
  return std::nullopt;
}

// One exchange on a reused handle. `files` are the opened file parts, in the order of `parts`.
Answer perform(CURL* handle, const ApiSettings& settings, const Origin& origin, Method method,
               const std::string& url, const std::string& form,
               const std::vector<UploadPart>& parts, const Files& files) {
  const ProxySetting proxy = chosen_proxy(origin, settings);
  Exchange x(handle, settings.max_answer_bytes);
  set_up(x, settings, proxy, method, url, form, parts, files);
  const CURLcode code = run(x, files);
  if (code == CURLE_OK) read_head(x);
  if (auto failure = failure_of(x, code, settings, origin, proxy, method, form, files))
    throw *failure;
  return std::move(x.answer);
}

}  // namespace

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transport::~Transport() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

const Origin& Transport::origin() {
  if (!origin_) origin_ = check_settings(settings_);
  return *origin_;
}

Answer Transport::send(Method method, const std::string& url, const std::string& form,
                       const std::vector<UploadPart>& parts) {
  // Each file is opened (and checked) first, even before the settings: a file that cannot be
  // read is the caller's input at fault, whatever else is. It is sent from that descriptor.
  std::vector<std::unique_ptr<UploadFile>> files;
  for (const auto& p : parts) {
    if (p.is_file) files.push_back(std::make_unique<UploadFile>(p.value));
  }
  const Origin& where = origin();
  if (handle_ == nullptr) handle_ = curl_easy_init();
  if (handle_ == nullptr)
    throw KinnetRequestError("Could not start a request to " + where.text() + ".", nullptr, nullptr,
                             0, KinnetRequestError::Kind::transport);
  try {
    return perform(handle_, settings_, where, method, url, form, parts, files);
  } catch (const KinnetRequestError& e) {
    throw without_token(e, settings_.access_token);
  }
}

}  // namespace kinnet_business
