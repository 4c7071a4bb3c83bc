#include "kinnet_business/address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kinnet_business/settings.hpp"

namespace kinnet_business {

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

namespace {

// One part of the address in `h`, as libcurl gives it with `flags`.
std::optional<std::string> url_part(CURLU* h, CURLUPart which, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(h, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out = value;
  curl_free(value);
  return out;
}

// `url` read by libcurl's parser with `flags`.
std::optional<Origin> origin_of(const std::string& url, unsigned int flags) {
  CURLU* h = curl_url();
  if (h == nullptr) return std::nullopt;
  std::optional<Origin> result;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), flags) == CURLUE_OK) {
    auto part = [h](CURLUPart which, std::string& out) {
      std::optional<std::string> value = url_part(h, which);
      if (value) out = std::move(*value);
      return value.has_value();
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

// How libcurl reads a proxy address: without a scheme it is http.
constexpr unsigned int PROXY_FLAGS = CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME;

// Where the user info of `url` lies, as [begin, end): whatever precedes an "@" in its host part,
// which follows "//", also where a mistyped scheme lost its colon.
std::optional<std::pair<size_t, size_t>> userinfo_span(const std::string& url) {
  const size_t slashes = url.find("//");
  const size_t start = slashes == std::string::npos ? 0 : slashes + 2;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= start && at < end) return std::pair{start, at};
  return std::nullopt;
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

// The settings' environment variable `name`; libcurl takes an empty one for an unset one.
std::string variable(const ApiSettings& s, const std::string& name) {
  if (!s.environment) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
  }
  return s.environment(name).value_or("");
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(std::string(a)) == lower(std::string(b));
}

// An IPv4 address against one no_proxy entry "network[/bits]". A prefix length of 0, or none,
// asks for the very address.
bool in_network(const std::string& host, std::string entry) {
  unsigned bits = 32;
  if (const size_t slash = entry.find('/'); slash != std::string::npos) {
    bits = static_cast<unsigned>(std::atoi(entry.c_str() + slash + 1));
    entry.resize(slash);
  }
  in_addr address{};
  in_addr network{};
  if (bits > 32 || inet_pton(AF_INET, host.c_str(), &address) != 1 ||
      inet_pton(AF_INET, entry.c_str(), &network) != 1)
    return false;
  const std::uint32_t mask = bits == 0 || bits == 32 ? ~0u : ~0u << (32 - bits);
  return ((ntohl(address.s_addr) ^ ntohl(network.s_addr)) & mask) == 0;
}

// Whether `no_proxy` exempts `host` (as written in an address, an IPv6 one in brackets), read as
// libcurl reads it: "*" exempts every host; else entries separated by commas or blanks, a name
// exempting itself and the names below it (its leading and trailing dots ignored), an IPv4
// address with an optional prefix length exempting the addresses in that network. An IPv6 address
// is compared as a name.
bool exempt(std::string host, const std::string& no_proxy) {
  if (host.empty() || no_proxy.empty()) return false;
  if (no_proxy == "*") return true;
  in_addr ipv4{};
  const bool numeric = inet_pton(AF_INET, host.c_str(), &ipv4) == 1;
  if (host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    host = host.substr(1, close - 1);
  } else if (!numeric && host.back() == '.') {
    host.pop_back();
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (size_t i = 0; i < no_proxy.size();) {
    while (i < no_proxy.size() && blank(no_proxy[i])) ++i;
    const size_t start = i;
    while (i < no_proxy.size() && !blank(no_proxy[i]) && no_proxy[i] != ',') ++i;
    std::string_view entry(no_proxy.data() + start, i - start);
    if (numeric && !entry.empty() && in_network(host, std::string(entry))) return true;
    if (!numeric && !entry.empty()) {
      if (entry.back() == '.') entry.remove_suffix(1);
      if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
      const std::string_view name(host);
      if (entry.size() == name.size() && same_text(entry, name)) return true;
      if (entry.size() < name.size() && name[name.size() - entry.size() - 1] == '.' &&
          same_text(entry, name.substr(name.size() - entry.size())))
        return true;
    }
    while (i < no_proxy.size() && (blank(no_proxy[i]) || no_proxy[i] == ',')) ++i;
  }
  return false;
}

}  // namespace

std::string describe(const SettingFault& f, const SettingNames& names) {
  using Setting = SettingFault::Setting;
  using Fault = SettingFault::Fault;
  // A name opens most sentences: "the API address" then starts with a capital.
  auto opening = [](std::string name) {
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
  };
  const std::string url = opening(names.base_url);
  const std::string rule = url +
                           " must be an https:// address; plain http:// is allowed only for a "
                           "loopback host (127.0.0.1, localhost or [::1]).";
  switch (f.fault) {
    case Fault::missing: {
      const bool address = f.setting == Setting::base_url;
      std::string message = address ? "No API address configured." : "No access token configured.";
      if (!names.kind.empty())
        message +=
            " Set the " + (address ? names.base_url : names.access_token) + " " + names.kind + ".";
      return message;
    }
    case Fault::control_character:
      return opening(names.access_token) +
             " holds a control character (it may hold a line break); set it to the token alone.";
    case Fault::malformed:
      if (f.setting == Setting::version)
        return opening(names.version) + " must be a version such as v1 or v19.0.";
      return url + " is not a valid address (" + f.detail + "). " + rule;
    case Fault::extra_parts:
      return url +
             " must not hold a user name, a query or a fragment: use scheme://host[:port][/path].";
    case Fault::plain_http:
      return "Refusing to send the access token over plain http to " + f.detail + ". " + rule;
    case Fault::unsupported_scheme:
      return url + " uses an unsupported scheme (" + f.detail + "). " + rule;
  }
  return "";
}

std::string without_userinfo(std::string url) {
  if (const auto span = userinfo_span(url))
    url.replace(span->first, span->second - span->first, "***");
  return url;
}

bool is_loopback(const std::string& host) {
  std::string h = lower(host);
  return h == "localhost" || h == "[::1]" || is_ipv4_loopback(h);
}

bool address_bytes_only(const std::string& url) {
  return std::all_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

std::optional<Origin> parse_origin(const std::string& url) {
  return origin_of(url, CURLU_NON_SUPPORT_SCHEME);
}

std::optional<Origin> parse_proxy(const std::string& proxy) {
  return origin_of(proxy, PROXY_FLAGS);
}

std::vector<std::string> proxy_credentials(const std::string& proxy) {
  std::vector<std::string> forms;
  if (const auto span = userinfo_span(proxy))
    forms.push_back(proxy.substr(span->first, span->second - span->first));
  if (CURLU* h = curl_url()) {
    if (curl_url_set(h, CURLUPART_URL, proxy.c_str(), PROXY_FLAGS) == CURLUE_OK) {
      for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        for (const unsigned int flags : {0u, static_cast<unsigned int>(CURLU_URLDECODE)}) {
          std::optional<std::string> value = url_part(h, part, flags);
          if (value && !value->empty()) forms.push_back(std::move(*value));
        }
      }
    }
    curl_url_cleanup(h);
  }
  // A longer form masked first is masked whole, not around a shorter one inside it.
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return forms;
}

Origin check_settings(const ApiSettings& s) {
  using Setting = SettingFault::Setting;
  using Fault = SettingFault::Fault;
  auto refuse = [&s](Setting setting, Fault fault, std::string detail = "") {
    SettingFault f{setting, fault, std::move(detail)};
    const std::string message = describe(f, s.names);
    return ConfigurationError(std::move(f), message);
  };
  if (s.access_token.empty()) throw refuse(Setting::access_token, Fault::missing);
  // A line break would end the header and start another one of the server's choosing.
  if (holds_control(s.access_token)) throw refuse(Setting::access_token, Fault::control_character);
  if (!plain_version(s.version)) throw refuse(Setting::version, Fault::malformed);
  // Nothing to fall back on: there is no public address to look up.
  if (s.base_url.empty()) throw refuse(Setting::base_url, Fault::missing);
  const std::string base = strip_trailing_slashes(s.base_url);
  std::optional<Origin> origin = parse_origin(base);
  if (!origin) throw refuse(Setting::base_url, Fault::malformed, without_userinfo(base));
  // An empty query or fragment ("http://host#") is not reported as one by the parser.
  if (origin->has_user || origin->has_query || origin->has_fragment ||
      base.find_first_of("?#") != std::string::npos)
    throw refuse(Setting::base_url, Fault::extra_parts);
  if (origin->scheme == "https") return *origin;
  if (origin->scheme == "http") {
    if (is_loopback(origin->host)) return *origin;
    throw refuse(Setting::base_url, Fault::plain_http, origin->text());
  }
  throw refuse(Setting::base_url, Fault::unsupported_scheme, origin->scheme);
}

ProxySetting proxy_for(const Origin& origin, const ApiSettings& s) {
  // Plain http is allowed for loopback only because it stays on this machine.
  if (is_loopback(origin.host)) return {};
  std::string no_proxy = variable(s, "no_proxy");
  if (no_proxy.empty()) no_proxy = variable(s, "NO_PROXY");
  if (exempt(origin.host, no_proxy)) return {};
  // HTTP_PROXY is never read: a CGI program finds a request's "Proxy:" header under that name.
  const std::string lower = origin.scheme + "_proxy";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const std::string& name : {lower, origin.scheme != "http" ? upper : lower,
                                  std::string("all_proxy"), std::string("ALL_PROXY")}) {
    std::string proxy = variable(s, name);
    if (!proxy.empty()) return {name, std::move(proxy)};
  }
  return {};
}

}  // namespace kinnet_business
