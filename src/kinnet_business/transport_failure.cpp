#include "kinnet_business/transport_failure.hpp"

#include <curl/curl.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "kinnet_business/json.hpp"
#include "kinnet_business/settings.hpp"

namespace kinnet_business {

namespace {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t MiB = 1024 * 1024;
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string seconds_text(long seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Why a connection could not be made: the system's reason when there is one.
std::string refusal(const TransferFacts& facts, const std::string& detail) {
  return facts.os_errno != 0 ? std::strerror(static_cast<int>(facts.os_errno)) : detail;
}

}  // namespace

std::string unusable_proxy(const ProxySetting& proxy) {
  return "The proxy setting " + proxy.variable + " ('" + escaped(without_userinfo(proxy.value)) +
         "') is not a usable proxy address: set it to one such as http://host:port, or unset it.";
}

namespace {

// The failure of an exchange that ended at the proxy, which it names; nothing when the exchange
// got past the proxy. Through an http(s) proxy an https exchange on a new connection first asks
// for a tunnel: until the proxy has answered that, whatever fails, fails at the proxy.
std::optional<std::string> proxy_failure(CURLcode code, const TransferFacts& facts,
                                         const Origin& origin, const ProxySetting& proxy,
                                         const std::string& detail) {
  // Named scheme://host[:port], never with its user name or password; read as libcurl reads it.
  const std::optional<Origin> parsed = parse_proxy(proxy.value);
  if (!parsed) return unusable_proxy(proxy);
  const std::string name = parsed->text();
  const std::string where = origin.text();
  const std::string could_not = "Could not connect to the proxy " + name + " to reach " + where;
  const long tunnel = facts.proxy_connect_status;
  if (tunnel != 0 && (tunnel < 200 || tunnel > 299))
    return "The proxy " + name + " refused the tunnel to " + where + ": HTTP " +
           std::to_string(tunnel) + ".";
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return could_not + ": " + refusal(facts, detail);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return could_not + ": the host name could not be resolved.";
    case CURLE_COULDNT_RESOLVE_HOST:
      // Before any connection the one host looked up is the proxy's (libcurl reports a SOCKS
      // proxy's under this code); after one, it is the platform's, looked up here for a proxy
      // that is handed an address.
      if (facts.new_connections == 0) return could_not + ": the host name could not be resolved.";
      return std::nullopt;
    case CURLE_PROXY:
      return "The proxy " + name + " did not open a connection to " + where + ": " + detail;
    default:
      break;
  }
  // Once the proxy has opened the tunnel, a connection still not made is the platform's.
  if (code == CURLE_OPERATION_TIMEDOUT && !facts.connected && tunnel == 0)
    return could_not + ": the connection timed out.";
  const bool asks_for_tunnel =
      (parsed->scheme == "http" || parsed->scheme == "https") && origin.scheme == "https";
  if (asks_for_tunnel && facts.new_connections > 0 && tunnel == 0)
    return "The proxy " + name + " did not open a tunnel to " + where + ": " + detail;
  return std::nullopt;
}

// What is wrong with an answer that libcurl refused to read; nothing when the failure was not the
// answer's. libcurl reports a malformed chunk and too many headers under the code of a broken
// connection, telling them apart only in its words; a header line too long, as memory run out.
std::optional<std::string> answer_fault(CURLcode code, const TransferFacts& facts,
                                        const std::string& detail) {
  const auto ends_with = [&](std::string_view end) {
    return detail.size() >= end.size() &&
           detail.compare(detail.size() - end.size(), end.size(), end) == 0;
  };
  if ((code == CURLE_OUT_OF_MEMORY && facts.connected && !facts.head_complete) ||
      (code == CURLE_RECV_ERROR && detail.rfind("Too large response headers", 0) == 0))
    return "its headers are too large";
  if ((code == CURLE_RECV_ERROR && ends_with(" in chunked-encoding")) ||
      code == CURLE_WEIRD_SERVER_REPLY || (code == CURLE_UNSUPPORTED_PROTOCOL && facts.connected))
    return "it is malformed (" + detail + ")";
  return std::nullopt;
}

// The failure of an exchange that did not get through to `origin`, or whose answer did not come.
std::string failure_message(CURLcode code, const TransferFacts& facts, const Origin& origin,
                            const ProxySetting& proxy, const std::string& detail,
                            const ApiSettings& settings, bool whole_limit) {
  // A SOCKS4 or SOCKS5 proxy is handed an address looked up here: a platform host that does not
  // resolve ends the exchange before the proxy is asked anything.
  if (code == CURLE_PROXY && facts.proxy_error == CURLPX_RESOLVE_HOST)
    code = CURLE_COULDNT_RESOLVE_HOST;
  if (!proxy.value.empty()) {
    if (auto failure = proxy_failure(code, facts, origin, proxy, detail)) return *failure;
  }
  const std::string where = origin.text();
  if (auto fault = answer_fault(code, facts, detail))
    return "The answer from " + where + " could not be read: " + *fault + ".";
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to " + where + ": " + refusal(facts, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Could not connect to " + where + ": the host name could not be resolved.";
    case CURLE_OPERATION_TIMEDOUT: {
      if (!facts.connected) return "Could not connect to " + where + ": the connection timed out.";
      const long limit = settings.request_timeout_seconds;
      // The whole-exchange limit trips at its time; the stall guard never earlier than its own.
      if (whole_limit && limit > 0 &&
          facts.total_us + 1000000 >= static_cast<std::int64_t>(limit) * 1000000)
        return "The request to " + where + " timed out: no complete answer within " +
               seconds_text(limit) + ".";
      if (facts.received_bytes == 0)
        return "The request to " + where + " timed out: nothing arrived for " +
               seconds_text(settings.stall_timeout_seconds) + ".";
      return "The request to " + where + " timed out: the answer arrived at less than " +
             size_text(static_cast<std::size_t>(settings.min_speed_bytes_per_second)) +
             " a second for " + seconds_text(settings.stall_timeout_seconds) + ".";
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
      return "Could not set up a secure connection to " + where + ": " + detail;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    // Over HTTP/2 a cut exchange is a stream reset, the connection itself left open.
    case CURLE_HTTP2_STREAM:
      // The platform took part of the request and went: whatever libcurl was doing then.
      if (facts.request_cut)
        return "The connection to " + where +
               " was closed before the whole request was sent: " + detail;
      if (code == CURLE_GOT_NOTHING)
        return "The connection to " + where + " was closed without an answer.";
      [[fallthrough]];
    case CURLE_PARTIAL_FILE:
      return "The connection to " + where +
             " was closed before the whole answer arrived: " + detail;
    case CURLE_READ_ERROR:
      return "Could not read the file being uploaded to " + where + ": " + detail;
    case CURLE_URL_MALFORMAT:
      return "Could not send a request to " + where + ": the request address is not valid.";
    default:
      return "The request to " + where + " failed: " + detail;
  }
}

}  // namespace

KinnetRequestError without_credentials(std::string message, const std::string& proxy,
                                       KinnetRequestError::Kind kind) {
  if (proxy.empty()) return KinnetRequestError(std::move(message), nullptr, nullptr, 0, kind);
  const std::string shown = without_userinfo(proxy);
  if (shown != proxy) {
    for (size_t at = message.find(proxy); at != std::string::npos;
         at = message.find(proxy, at + shown.size()))
      message.replace(at, proxy.size(), shown);
  }
  KinnetRequestError failure(std::move(message), nullptr, nullptr, 0, kind);
  for (const std::string& form : proxy_credentials(proxy)) failure = without_token(failure, form);
  return failure;
}

KinnetRequestError transfer_failure(int code, const TransferFacts& facts, const Origin& origin,
                                    const ProxySetting& proxy, const std::string& detail,
                                    const ApiSettings& settings, bool whole_limit,
                                    KinnetRequestError::Kind kind) {
  return without_credentials(failure_message(static_cast<CURLcode>(code), facts, origin, proxy,
                                             detail, settings, whole_limit),
                             proxy.value, kind);
}

std::string upload_timed_out(const Origin& origin, long limit_seconds, bool began_before_sent) {
  return "The request to " + origin.text() + " timed out: no complete answer within " +
         seconds_text(limit_seconds) +
         (began_before_sent ? " after it began, while the file was still being sent."
                            : " after the file was sent.");
}

std::string upload_not_read(const Origin& origin, long stall_seconds) {
  return "The request to " + origin.text() +
         " timed out: the platform stopped reading the file; nothing could be sent for " +
         seconds_text(stall_seconds) + ".";
}

std::string answer_too_large(const Origin& origin, std::size_t max_bytes) {
  return "The answer from " + origin.text() + " is too large: more than " + size_text(max_bytes) +
         ".";
}

std::string answer_compressed(const Origin& origin, const std::string& encoding) {
  return "The answer from " + origin.text() + " could not be read: it is compressed (" + encoding +
         "), which was not asked for.";
}

std::string head_cut_short(const Origin& origin) {
  return "The connection to " + origin.text() +
         " was closed before the whole answer arrived: its head was cut short.";
}

}  // namespace kinnet_business
