#pragma once
// The failures of the SDK, and the rule that keeps the access token out of them.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kinnet_business/json.hpp"

namespace kinnet_business {

// The failure of one API request: an error answer of the platform, a transport failure or an
// answer that cannot be read. Transport failures carry no code (null).
class KinnetRequestError : public std::runtime_error {
 public:
  // What became of the request, which says what a caller may conclude about a change it asked for.
  enum class Kind {
    // The platform's answer says the request was not carried out: an answer outside 2xx (the
    // rest of it lost or not), an error body, a change answered {"success": false}.
    refused,
    // A change went out whole and no answer that can be taken came back: none came, or a 2xx one
    // that cannot be read or does not name what was made. The platform may have made the change.
    lost,
    // An answer that cannot be read, or that names what cannot be used, to a request that
    // changes nothing; or a request refused here before it was sent.
    unreadable,
    // The exchange failed before an answer came, and nothing was changed by it: the connection,
    // or a change that did not go out whole, or a read.
    transport,
  };
  KinnetRequestError(std::string message, Json code, Json body, int http_status = 0,
                     Kind kind = Kind::unreadable);
  // The platform's error code (a number), or null when the failure has none.
  const Json& api_error_code() const { return code_; }
  const std::string& api_error_message() const { return message_; }
  // {"error": the answer's error member}, whatever the status; null when the answer held none.
  const Json& body() const { return body_; }
  int http_status() const { return http_status_; }
  Kind kind() const { return kind_; }
  // The platform may have made the change all the same (a lost one): never so for a read.
  bool may_have_made_change() const { return kind_ == Kind::lost; }

 private:
  std::string message_;
  Json code_;
  Json body_;
  int http_status_;
  Kind kind_;
};

// A file to upload that cannot be opened, or is not a regular file, found before anything is
// sent. No request was made for it, so a program may report it as a problem with its input.
class UnreadableFile : public KinnetRequestError {
 public:
  UnreadableFile(std::string message, std::string path, int error_number)
      : KinnetRequestError(std::move(message), nullptr, nullptr),
        path_(std::move(path)),
        error_number_(error_number) {}
  const std::string& path() const { return path_; }
  // Why the file could not be opened (an errno value); 0 when it is not a regular file.
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// Which setting the SDK refused and why, so that a program can name the setting as its users
// set it.
struct SettingFault {
  enum class Setting { access_token, base_url, version };
  enum class Fault {
    missing,             // empty
    control_character,   // would end the header it travels in
    malformed,           // not an address, or not a version such as v1
    extra_parts,         // an address with a user name, a query or a fragment
    plain_http,          // http to a host that is not loopback
    unsupported_scheme,  // neither https nor http
  };
  Setting setting;
  Fault fault;
  // malformed address: the address as written, any user info masked; plain_http: the origin;
  // unsupported_scheme: the scheme. Empty otherwise.
  std::string detail;
};

// A setting that makes every request impossible (no token, an unsafe base address). Raised before
// anything is sent; the host reports it with status 2.
class ConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ConfigurationError(SettingFault fault, const std::string& message)
      : std::runtime_error(message), fault_(std::move(fault)) {}
  // The refused setting, when the SDK refused one.
  const std::optional<SettingFault>& fault() const { return fault_; }

 private:
  std::optional<SettingFault> fault_;
};

// The most bytes of a text that a failure shows: its message, its code, and each string and key
// of its body.
inline constexpr std::size_t SHOWN_TEXT_BYTES = 4096;

// The most bytes of the platform's id that a line shows, a success line's as a refusal's: ids are
// short, and one that is not is the platform's fault, not a reason to print megabytes.
inline constexpr std::size_t SHOWN_ID_BYTES = 64;

// The platform's id as a line shows it: as it is up to SHOWN_ID_BYTES, beyond that cut short
// between characters, ending "... (cut short from N bytes)". Not escaped: the line it goes into is.
std::string shown_id(std::string_view id);

// Whatever a library or a server put in a failure (a server may echo the request), the token
// never leaves this library: not in the message, the code or the body, keys as well as values. A
// text longer than SHOWN_TEXT_BYTES is cut short to it, ending "... (cut short from N bytes)", as
// a platform's message may be of any length; what is kept is masked before it is cut.
KinnetRequestError without_token(const KinnetRequestError& e, const std::string& token);
// `text` with the token masked wherever it shows: as it is, percent-encoded (either case of hex
// digit, '+' for a blank), JSON-escaped (\uXXXX, \/), or any mix of these. Masking comes before any
// cutting short: a token cut in half would no longer be found.
std::string without_token(std::string_view text, const std::string& token);
// Whether `text` shows `secret` where without_token would mask it.
bool shows(std::string_view text, const std::string& secret);

}  // namespace kinnet_business
