#pragma once
// Where requests go: the configured address, the origins compared against it, and the checks
// that keep the token from going anywhere else.
#include <optional>
#include <string>
#include <vector>

namespace kinnet_business {

struct ApiSettings;

// ASCII lower case: schemes and host names compare without case.
std::string lower(std::string s);

std::string strip_trailing_slashes(std::string s);

// localhost, [::1] and 127.x.x.x: plain http stays on this machine only for these.
bool is_loopback(const std::string& host);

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

// Whether every byte of `url` is one an address may hold: printable ASCII, no space. A NUL would
// end the address that libcurl is given, and a line break would end a header.
bool address_bytes_only(const std::string& url);

// Nothing when `url` is not an absolute address with a host. Read by libcurl's own parser: an
// address is judged as it will be sent.
std::optional<Origin> parse_origin(const std::string& url);

// Refuses settings that would leak the token or cannot work, before anything is sent; else the
// origin of the base address.
Origin check_settings(const ApiSettings& s);

// A proxy setting: the variable it was read from and its value as written.
struct ProxySetting {
  std::string variable;  // "https_proxy", "ALL_PROXY" and the like; empty when there is none
  std::string value;     // empty: no proxy
};

// The proxy that requests to `origin` go through, read from the proxy variables of the settings'
// environment as libcurl reads them: <scheme>_proxy (then HTTPS_PROXY, but never HTTP_PROXY),
// all_proxy, ALL_PROXY, each only when not empty, unless no_proxy (or NO_PROXY) exempts the host.
// None for a loopback host. A value is taken as written, blanks and all, as libcurl takes it.
ProxySetting proxy_for(const Origin& origin, const ApiSettings& s);

// A proxy address as libcurl reads one (without a scheme it is http); nothing when it is not an
// address with a host.
std::optional<Origin> parse_proxy(const std::string& proxy);

// The forms in which libcurl may quote the credentials of a proxy address: its user info as
// written, and its user name and password as written and percent-decoded, longest first. None
// when it has none.
std::vector<std::string> proxy_credentials(const std::string& proxy);

// An address as shown in a message: whatever precedes an "@" in its host part may be a password.
std::string without_userinfo(std::string url);

}  // namespace kinnet_business
