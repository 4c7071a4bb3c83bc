#include "kinnet_business/api.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace kinnet_business {

KinnetRequestError::KinnetRequestError(std::string message, Json code, Json body, int http_status)
    : std::runtime_error(message),
      message_(std::move(message)),
      code_(std::move(code)),
      body_(std::move(body)),
      http_status_(http_status) {}

namespace {

std::mutex default_api_mutex;
std::shared_ptr<Api> default_api_instance;

bool is_unreserved(unsigned char c, bool keep_dot) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '~' || (keep_dot && c == '.');
}

std::string percent_encode(std::string_view text, bool keep_dot) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c, keep_dot)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

// A path segment: dots are encoded too, so "." and ".." never act as relative steps.
std::string encode_segment(std::string_view segment) {
  return percent_encode(segment, false);
}

std::string encode_form_component(std::string_view text) {
  return percent_encode(text, true);
}

// key=value&... ; null values are left out (an absent parameter).
std::string encode_params(const Json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) {
    if (value.is_null()) continue;
    std::string text;
    if (key == "fields" && value.is_array()) {
      for (const auto& f : value) {
        if (!text.empty()) text += ',';
        text += encode_param_value(f);
      }
    } else {
      text = encode_param_value(value);
    }
    if (!out.empty()) out += '&';
    out += encode_form_component(key);
    out += '=';
    out += encode_form_component(text);
  }
  return out;
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_ipv4_loopback(const std::string& host) {
  int octets = 0;
  int first = -1;
  size_t i = 0;
  while (i <= host.size()) {
    size_t end = host.find('.', i);
    if (end == std::string::npos) end = host.size();
    std::string part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    int value = std::stoi(part);
    if (value > 255) return false;
    if (octets == 0) first = value;
    ++octets;
    i = end + 1;
  }
  return octets == 4 && first == 127;
}

bool is_loopback(const std::string& host) {
  std::string h = lower(host);
  return h == "localhost" || h == "[::1]" || is_ipv4_loopback(h);
}

// The parts of an address that decide where a request goes.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // as written, empty when absent
  std::string path;
  bool has_user = false;
  bool has_query = false;
  bool has_fragment = false;

  // scheme://host[:port], as shown in messages.
  std::string text() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }
  // The same origin compares equal however its default port is written.
  std::string key() const {
    std::string p = port;
    if (p.empty()) p = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return lower(scheme) + "://" + lower(host) + ":" + p;
  }
};

std::optional<Origin> parse_origin(const std::string& url) {
  CURLU* h = curl_url();
  if (h == nullptr) return std::nullopt;
  std::optional<Origin> result;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto part = [h](CURLUPart which, std::string& out) {
      char* value = nullptr;
      if (curl_url_get(h, which, &value, 0) != CURLUE_OK || value == nullptr) return false;
      out = value;
      curl_free(value);
      return true;
    };
    Origin o;
    std::string ignored;
    if (part(CURLUPART_SCHEME, o.scheme) && part(CURLUPART_HOST, o.host) && !o.host.empty()) {
      part(CURLUPART_PORT, o.port);
      part(CURLUPART_PATH, o.path);
      o.scheme = lower(o.scheme);
      o.has_user = part(CURLUPART_USER, ignored);
      o.has_query = part(CURLUPART_QUERY, ignored);
      o.has_fragment = part(CURLUPART_FRAGMENT, ignored);
      result = o;
    }
  }
  curl_url_cleanup(h);
  return result;
}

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
  // of the buffer growing step by step. A length beyond the cap is not trusted.
  if (sink->body->empty() && sink->handle != nullptr) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0 && static_cast<std::uint64_t>(announced) <= sink->max)
      sink->body->reserve(static_cast<std::size_t>(announced));
  }
  sink->body->append(data, n);
  return n;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t MiB = 1024 * 1024;
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string seconds_text(long seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Shorter texts are not tokens; masking them would garble every message that shares a letter.
constexpr std::size_t MIN_SCRUBBED_TOKEN = 8;

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  if (what.size() < MIN_SCRUBBED_TOKEN) return text;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string encode_param_value(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

enum class Method { Get, PostForm, PostMultipart, Delete };

// What one exchange brought back.
struct Answer {
  long status = 0;
  std::string body;
};

// Builds the failure of an exchange that did not complete, in the user's terms.
// `whole_limit`: the exchange ran under request_timeout_seconds as a whole (all but uploads).
KinnetRequestError transport_error(CURLcode code, CURL* handle, const std::string& where,
                                   const char* errbuf, const ApiSettings& settings,
                                   bool whole_limit) {
  std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_CONNECT: {
      long os_errno = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
      std::string reason = os_errno != 0 ? std::strerror(static_cast<int>(os_errno)) : detail;
      return KinnetRequestError("Could not connect to " + where + ": " + reason, nullptr, nullptr);
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return KinnetRequestError(
          "Could not connect to " + where + ": the host name could not be resolved.", nullptr,
          nullptr);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return KinnetRequestError("Could not connect to " + where + " through the proxy: " + detail,
                                nullptr, nullptr);
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0)
        return KinnetRequestError("Could not connect to " + where + ": the connection timed out.",
                                  nullptr, nullptr);
      curl_off_t total = 0;
      curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &total);
      const long limit = settings.request_timeout_seconds;
      // The whole-exchange limit trips at its time; the stall guard never earlier than its own.
      if (whole_limit && limit > 0 && total + 1000000 >= static_cast<curl_off_t>(limit) * 1000000)
        return KinnetRequestError("The request to " + where +
                                      " timed out: no complete answer within " +
                                      seconds_text(limit) + ".",
                                  nullptr, nullptr);
      curl_off_t received = 0;
      curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
      if (received == 0)
        return KinnetRequestError("The request to " + where + " timed out: nothing arrived for " +
                                      seconds_text(settings.stall_timeout_seconds) + ".",
                                  nullptr, nullptr);
      return KinnetRequestError(
          "The request to " + where + " timed out: the answer arrived at less than " +
              size_text(static_cast<std::size_t>(settings.min_speed_bytes_per_second)) +
              " a second for " + seconds_text(settings.stall_timeout_seconds) + ".",
          nullptr, nullptr);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return KinnetRequestError("Could not set up a secure connection to " + where + ": " + detail,
                                nullptr, nullptr);
    case CURLE_GOT_NOTHING:
      return KinnetRequestError("The connection to " + where + " was closed without an answer.",
                                nullptr, nullptr);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return KinnetRequestError(
          "The connection to " + where + " was closed before the whole answer arrived: " + detail,
          nullptr, nullptr);
    case CURLE_READ_ERROR:
      return KinnetRequestError(
          "Could not read the file being uploaded to " + where + ": " + detail, nullptr, nullptr);
    case CURLE_URL_MALFORMAT:
      return KinnetRequestError(
          "Could not send a request to " + where + ": the request address is not valid.", nullptr,
          nullptr);
    default:
      return KinnetRequestError("The request to " + where + " failed: " + detail, nullptr, nullptr);
  }
}

}  // namespace

struct Api::Transport {
  CURL* handle = nullptr;
  std::optional<Origin> origin;  // set once the settings passed the check

  ~Transport() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  // Checks the settings (once), then runs one exchange; a non-2xx answer throws.
  Answer exchange(const ApiSettings& settings, Method method, const std::string& url,
                  const std::string& form, const std::vector<UploadPart>& parts);
  // The origin of the configured base; the settings are checked first.
  const Origin& base_origin(const ApiSettings& settings);
};

Api::Api(ApiSettings settings) : settings_(std::move(settings)), transport_(new Transport) {
  global_init();
}

Api::~Api() = default;

std::shared_ptr<Api> Api::default_api() {
  std::lock_guard<std::mutex> lock(default_api_mutex);
  return default_api_instance;
}

void Api::set_default_api(std::shared_ptr<Api> api) {
  std::lock_guard<std::mutex> lock(default_api_mutex);
  default_api_instance = std::move(api);
}

std::string Api::url_for(const std::vector<std::string>& path, const Json& params) const {
  std::string url = strip_trailing_slashes(settings_.base_url);
  url += '/';
  url += percent_encode(settings_.version, true);
  for (const auto& segment : path) {
    if (segment.empty())
      throw KinnetRequestError("Refusing to send a request with an empty id or path segment.",
                               nullptr, nullptr);
    url += '/';
    url += encode_segment(segment);
  }
  std::string query = encode_params(params);
  if (!query.empty()) url += "?" + query;
  return url;
}

namespace {

bool holds_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// "v1", "v19.0": anything else would be sent as a path step of its own ("..").
bool plain_version(const std::string& v) {
  size_t i = 1;
  auto digits = [&] {
    const size_t from = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    return i > from;
  };
  if (v.empty() || v[0] != 'v' || !digits()) return false;
  if (i < v.size() && v[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == v.size();
}

// An address as shown in a message: whatever precedes an "@" in its host part may be a password.
std::string without_userinfo(std::string url) {
  // The host part follows "//", also where a mistyped scheme lost its colon.
  const size_t slashes = url.find("//");
  const size_t start = slashes == std::string::npos ? 0 : slashes + 2;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= start && at < end) url.replace(start, at - start, "***");
  return url;
}

// Refuses settings that would leak the token or cannot work, before anything is sent.
Origin check_settings(const ApiSettings& s) {
  if (s.access_token.empty())
    throw ConfigurationError(
        "No access token configured. Set the ORVO_ACCESS_TOKEN environment variable.");
  // A line break would end the header and start another one of the server's choosing.
  if (holds_control(s.access_token))
    throw ConfigurationError(
        "ORVO_ACCESS_TOKEN holds a control character (it may hold a line break); set it to the "
        "token alone.");
  if (!plain_version(s.version))
    throw ConfigurationError("ORVO_API_VERSION must be a version such as v1 or v19.0.");
  const std::string base = strip_trailing_slashes(s.base_url);
  const std::string rule =
      "ORVO_API_URL must be an https:// address; plain http:// is allowed only for a loopback "
      "host (127.0.0.1, localhost or [::1]).";
  std::optional<Origin> origin = parse_origin(base);
  if (!origin)
    throw ConfigurationError("ORVO_API_URL is not a valid address (" + without_userinfo(base) +
                             "). " + rule);
  // An empty query or fragment ("http://host#") is not reported as one by the parser.
  if (origin->has_user || origin->has_query || origin->has_fragment ||
      base.find_first_of("?#") != std::string::npos)
    throw ConfigurationError(
        "ORVO_API_URL must not hold a user name, a query or a fragment: use "
        "scheme://host[:port][/path].");
  if (origin->scheme == "https") return *origin;
  if (origin->scheme == "http") {
    if (is_loopback(origin->host)) return *origin;
    throw ConfigurationError("Refusing to send the access token over plain http to " +
                             origin->text() + ". " + rule);
  }
  throw ConfigurationError("ORVO_API_URL uses an unsupported scheme (" + origin->scheme + "). " +
                           rule);
}

}  // namespace

namespace {

std::string file_failure(const std::string& path, const std::string& reason) {
  return "Could not read the file to upload (" + path + "): " + reason + ".";
}

// A file part, opened once before anything is sent. The request announces the size it had then
// and exactly that many bytes go out from this descriptor: a file that changes size meanwhile
// stops the upload before its body is complete, so the platform never takes a malformed one.
class UploadFile {
 public:
  // Throws when the file cannot be read, in the user's terms, before anything is sent.
  explicit UploadFile(std::string path) : path_(std::move(path)) {
    // Non-blocking, so that a named pipe is refused below instead of waiting for a writer.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
      throw KinnetRequestError(file_failure(path_, std::strerror(errno)), nullptr, nullptr);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      throw KinnetRequestError(file_failure(path_, std::strerror(error)), nullptr, nullptr);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd_);
      throw KinnetRequestError(file_failure(path_, "not a file"), nullptr, nullptr);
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

// Once an upload's body has gone, its answer is bounded like any other: counted from then.
struct AnswerWatch {
  long limit_seconds = 0;
  std::optional<std::chrono::steady_clock::time_point> sent_at;
  bool timed_out = false;

  static int check(void* user, curl_off_t, curl_off_t, curl_off_t upload_total,
                   curl_off_t uploaded) {
    auto* w = static_cast<AnswerWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (!w->sent_at) {
      if (upload_total > 0 && uploaded >= upload_total) w->sent_at = now;
      return 0;
    }
    if (w->limit_seconds > 0 && now - *w->sent_at >= std::chrono::seconds(w->limit_seconds)) {
      w->timed_out = true;
      return 1;  // aborts the transfer
    }
    return 0;
  }
};

// One exchange on a reused handle (its connection cache survives curl_easy_reset). `files` are
// the opened file parts, in the order of `parts`.
Answer perform(CURL* handle, const ApiSettings& settings, const Origin& origin, Method method,
               const std::string& url, const std::string& form,
               const std::vector<UploadPart>& parts,
               const std::vector<std::unique_ptr<UploadFile>>& files) {
  curl_easy_reset(handle);
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';
  Answer answer;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  const std::string auth = "Authorization: Bearer " + settings.access_token;
  headers = curl_slist_append(headers, auth.c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  // Large bodies would otherwise wait for a 100-continue that some servers never send.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Plain http is allowed for loopback only because it stays on this machine: no proxy.
  if (is_loopback(origin.host)) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, settings.min_speed_bytes_per_second);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout_seconds);
  // An upload on a slow line may take long; the stall guard alone watches the sending, and the
  // whole-exchange limit applies to the answer once the file has gone.
  AnswerWatch watch;
  watch.limit_seconds = settings.request_timeout_seconds;
  if (method != Method::PostMultipart) {
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, settings.request_timeout_seconds);
  } else {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AnswerWatch::check);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  // A reused connection that turns out dead makes libcurl send the request again. A change must
  // be sent at most once, so it always goes on a connection of its own.
  if (method != Method::Get) curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  BodySink sink{&answer.body, settings.max_answer_bytes};
  sink.handle = handle;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

  CURLcode code = CURLE_OK;
  switch (method) {
    case Method::Get:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Delete:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case Method::PostForm:
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
      curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, form.c_str());
      break;
    case Method::PostMultipart:
      mime = curl_mime_init(handle);
      size_t next_file = 0;
      for (const auto& p : parts) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, p.name.c_str());
        if (p.is_file) {
          UploadFile& file = *files.at(next_file++);
          const size_t slash = file.path().find_last_of('/');
          const std::string name =
              slash == std::string::npos ? file.path() : file.path().substr(slash + 1);
          curl_mime_filename(part, name.c_str());
          curl_mime_type(part, content_type_of(name));
          curl_mime_data_cb(part, file.size(), UploadFile::read, UploadFile::seek, nullptr, &file);
        } else {
          curl_mime_data(part, p.value.data(), p.value.size());
        }
      }
      curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
      break;
  }
  if (code == CURLE_OK) code = curl_easy_perform(handle);
  if (code == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  std::optional<KinnetRequestError> failure;
  const auto stopped = std::find_if(files.begin(), files.end(),
                                    [](const auto& f) { return f->failure().has_value(); });
  if (stopped != files.end())
    failure = KinnetRequestError(*(*stopped)->failure(), nullptr, nullptr);
  else if (watch.timed_out)
    failure = KinnetRequestError(
        "The request to " + origin.text() + " timed out: no complete answer within " +
            seconds_text(watch.limit_seconds) + " after the file was sent.",
        nullptr, nullptr);
  else if (sink.too_large)
    failure = KinnetRequestError("The answer from " + origin.text() + " is too large: more than " +
                                     size_text(settings.max_answer_bytes) + ".",
                                 nullptr, nullptr);
  else if (code != CURLE_OK)
    failure = transport_error(code, handle, origin.text(), errbuf, settings,
                              method != Method::PostMultipart);
  // Nothing of this exchange may outlive it inside the reused handle.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
  curl_slist_free_all(headers);
  if (mime != nullptr) curl_mime_free(mime);
  if (failure) throw *failure;
  return answer;
}

// The failure of a non-2xx answer.
KinnetRequestError error_answer(const Answer& a) {
  const std::string status = std::to_string(a.status);
  JsonError unreadable;
  std::optional<Json> parsed = parse_json(a.body, unreadable);
  if (!parsed) {
    // An error page that is not JSON at all is common; any other fault is named.
    const bool not_json =
        unreadable.fault == JsonFault::syntax || unreadable.fault == JsonFault::ends_early;
    return KinnetRequestError(
        "The platform answered HTTP " + status + " with a response that " +
            (not_json ? "is not JSON." : "could not be read: " + fault_reason(unreadable) + "."),
        nullptr, nullptr, static_cast<int>(a.status));
  }
  Json body = std::move(*parsed);
  if (!body.is_object())
    return KinnetRequestError(
        "The platform answered HTTP " + status + " without an error description.", nullptr, nullptr,
        static_cast<int>(a.status));
  Json code = nullptr;
  std::string message = "The platform answered HTTP " + status + " without an error description.";
  auto error = body.find("error");
  if (error != body.end() && error->is_object()) {
    auto c = error->find("code");
    if (c != error->end() && (c->is_number() || c->is_string())) code = *c;
    auto m = error->find("message");
    if (m != error->end() && m->is_string() && !m->get<std::string>().empty())
      message = m->get<std::string>();
    else if (m != error->end() && !m->is_null() && !m->is_string())
      message = m->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return KinnetRequestError(std::move(message), std::move(code), std::move(body),
                            static_cast<int>(a.status));
}

bool is_success(long status) {
  return status >= 200 && status < 300;
}

void scrub(Json& value, const std::string& token) {
  if (value.is_string()) {
    value = replace_all(value.get<std::string>(), token, "***");
  } else if (value.is_structured()) {
    for (auto& element : value) scrub(element, token);
  }
}

// Whatever a library or a server put in a failure (a server may echo the request), the token
// never leaves this library.
KinnetRequestError without_token(const KinnetRequestError& e, const std::string& token) {
  Json body = e.body();
  scrub(body, token);
  Json code = e.api_error_code();
  scrub(code, token);
  return KinnetRequestError(replace_all(e.api_error_message(), token, "***"), std::move(code),
                            std::move(body), e.http_status());
}

Json read_json(const std::string& body, const std::string& where) {
  JsonError unreadable;
  std::optional<Json> parsed = parse_json(body, unreadable);
  if (!parsed)
    throw KinnetRequestError(
        "Could not read the answer from " + where + ": " + fault_reason(unreadable) + ".", nullptr,
        nullptr);
  return std::move(*parsed);
}

}  // namespace

const Origin& Api::Transport::base_origin(const ApiSettings& settings) {
  if (!origin) origin = check_settings(settings);
  return *origin;
}

Answer Api::Transport::exchange(const ApiSettings& settings, Method method, const std::string& url,
                                const std::string& form, const std::vector<UploadPart>& parts) {
  const Origin& where = base_origin(settings);
  // Each file is opened (and checked) before anything is sent, and sent from that descriptor.
  std::vector<std::unique_ptr<UploadFile>> files;
  for (const auto& p : parts) {
    if (p.is_file) files.push_back(std::make_unique<UploadFile>(p.value));
  }
  if (handle == nullptr) handle = curl_easy_init();
  if (handle == nullptr)
    throw KinnetRequestError("Could not start a request to " + where.text() + ".", nullptr,
                             nullptr);
  Answer answer;
  try {
    answer = perform(handle, settings, where, method, url, form, parts, files);
  } catch (const KinnetRequestError& e) {
    throw without_token(e, settings.access_token);
  }
  if (!is_success(answer.status)) throw without_token(error_answer(answer), settings.access_token);
  return answer;
}

Response Api::call(const std::string& method, const std::vector<std::string>& path,
                   const Json& params) {
  transport_->base_origin(settings_);
  std::string m = method;
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Method how = Method::Get;
  std::string url;
  std::string form;
  if (m == "GET" || m == "DELETE") {
    how = m == "GET" ? Method::Get : Method::Delete;
    url = url_for(path, params);
  } else if (m == "POST") {
    how = Method::PostForm;
    url = url_for(path);
    form = encode_params(params);
  } else {
    throw std::invalid_argument("Unsupported request method: " + method);
  }
  Answer answer = transport_->exchange(settings_, how, url, form, {});
  return Response(static_cast<int>(answer.status), std::move(answer.body));
}

Json Api::get(const std::vector<std::string>& path, const Json& params) {
  return read_answer(get_text(path, params));
}

Json Api::get_url(const std::string& url) {
  return read_answer(get_url_text(url));
}

std::string Api::get_text(const std::vector<std::string>& path, const Json& params) {
  transport_->base_origin(settings_);
  return transport_->exchange(settings_, Method::Get, url_for(path, params), "", {}).body;
}

std::string Api::get_url_text(const std::string& url) {
  const Origin& base = transport_->base_origin(settings_);
  std::optional<Origin> target = parse_origin(url);
  if (!target)
    throw KinnetRequestError("Refusing to follow a paging address that is not a valid address.",
                             nullptr, nullptr);
  if (target->key() != base.key())
    throw without_token(KinnetRequestError("Refusing to follow a paging address on another host (" +
                                               target->text() + ").",
                                           nullptr, nullptr),
                        settings_.access_token);
  // The origin shown leaves the user info out: it may hold a password.
  if (target->has_user)
    throw without_token(
        KinnetRequestError(
            "Refusing to follow a paging address that carries user info (" + target->text() + ").",
            nullptr, nullptr),
        settings_.access_token);
  return transport_->exchange(settings_, Method::Get, url, "", {}).body;
}

Json Api::read_answer(const std::string& body) {
  return read_json(body, transport_->base_origin(settings_).text());
}

Json Api::post_form(const std::vector<std::string>& path, const Json& params) {
  const Origin& where = transport_->base_origin(settings_);
  return read_json(
      transport_->exchange(settings_, Method::PostForm, url_for(path), encode_params(params), {})
          .body,
      where.text());
}

Json Api::post_multipart(const std::vector<std::string>& path,
                         const std::vector<UploadPart>& parts) {
  const Origin& where = transport_->base_origin(settings_);
  return read_json(
      transport_->exchange(settings_, Method::PostMultipart, url_for(path), "", parts).body,
      where.text());
}

Json Api::del(const std::vector<std::string>& path) {
  const Origin& where = transport_->base_origin(settings_);
  return read_json(transport_->exchange(settings_, Method::Delete, url_for(path), "", {}).body,
                   where.text());
}

Json decode_answer(long status, const std::string& body, const std::string& where) {
  if (!is_success(status)) throw error_answer(Answer{status, body});
  return read_json(body, where);
}

}  // namespace kinnet_business
