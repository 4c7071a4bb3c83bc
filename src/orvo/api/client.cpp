/*
 * Holds one invocation's platform access in a function-local static State. configure first drops
 * any earlier Api through reset, then stores the Io's environment lookup and trusted certificates.
 * get_api builds a single Api on first use from those settings and makes it the SDK default; reset
 * undoes both. The ad account and business helpers call get_api before building nodes.
 */
#include "orvo/api/client.hpp"

#include <charconv>

namespace orvo::api {

namespace {

// env may be empty, and then every setting takes its fallback; api stays null until get_api first
// runs and again after reset.
struct State {
  std::function<std::optional<std::string>(const std::string&)> env;
  std::string trusted_certificates;
  std::shared_ptr<kinnet_business::Api> api;
};

// One invocation at a time: the host configures it before the command and resets it after.
State& state() {
  static State s;
  return s;
}

std::string setting(const char* name, const std::string& fallback) {
  auto& env = state().env;
  std::optional<std::string> v = env ? env(name) : std::nullopt;
  // A variable that is unset and one set to the empty string both give `fallback`.
  return v && !v->empty() ? *v : fallback;
}

// Seconds a request may wait for a connection, for data or for a whole answer before it fails.
long timeout_seconds(const std::string& text) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no '+', so " 5" and "+5" fail; ptr != end rejects
  // trailing text such as "30s"; "0" fails the range check.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > 86400)
    throw kinnet_business::ConfigurationError(
        "ORVO_TIMEOUT must be a whole number of seconds from 1 to 86400.");
  return value;
}

// The SDK's settings as our users set them.
const kinnet_business::SettingNames SETTING_NAMES = {"ORVO_ACCESS_TOKEN", "ORVO_API_URL",
                                                     "ORVO_API_VERSION", "environment variable"};

}  // namespace

std::string configuration_message(const kinnet_business::SettingFault& f) {
  return kinnet_business::describe(f, SETTING_NAMES);
}

void configure(const Io& io) {
  reset();
  state().env = io.env;
  state().trusted_certificates = io.trusted_certificates;
}

void reset() {
  state().api.reset();
  kinnet_business::Api::set_default_api(nullptr);
}

std::shared_ptr<kinnet_business::Api> get_api() {
  State& s = state();
  if (!s.api) {
    kinnet_business::ApiSettings settings;
    settings.access_token = setting("ORVO_ACCESS_TOKEN", "");
    settings.base_url = setting("ORVO_API_URL", "");
    // Without ORVO_API_VERSION the version stays at ApiSettings' own default.
    settings.version = setting("ORVO_API_VERSION", settings.version);
    // An unset or empty ORVO_TIMEOUT keeps the SDK's limits; a bad value throws ConfigurationError
    // here, at the first get_api, not at configure.
    if (const std::string t = setting("ORVO_TIMEOUT", ""); !t.empty()) {
      // Every wait: the connection, a stall and a whole answer.
      settings.connect_timeout_seconds = settings.stall_timeout_seconds =
          settings.request_timeout_seconds = timeout_seconds(t);
    }
    settings.names = SETTING_NAMES;
    settings.environment = s.env;
    settings.trusted_certificates = s.trusted_certificates;
    s.api = std::make_shared<kinnet_business::Api>(std::move(settings));
  }
  // This runs on every call, not only when the object is built, so the default is this object
  // again after reset or any other change.
  kinnet_business::Api::set_default_api(s.api);
  return s.api;
}

std::string with_act_prefix(const std::string& ad_account_id) {
  return ad_account_id.rfind("act_", 0) == 0 ? ad_account_id : "act_" + ad_account_id;
}

kinnet_business::Ledger get_ad_account(const std::string& ad_account_id) {
  get_api();
  return kinnet_business::Ledger(with_act_prefix(ad_account_id));
}

std::string resolve_business_id(const std::optional<std::string>& business_id,
                                const std::optional<std::string>& ad_account_id) {
  if (business_id && !business_id->empty()) return *business_id;
  if (!ad_account_id || ad_account_id->empty()) return "";
  kinnet_business::Ledger account = get_ad_account(*ad_account_id);
  // One request, for the business field alone.
  account.api_get({kinnet_business::Ledger::Field::business});
  const kinnet_business::Json business = account.get(kinnet_business::Ledger::Field::business);
  if (business.is_object()) {
    auto id = business.find("id");
    if (id != business.end() && id->is_string()) return id->get<std::string>();
    // A numeric id is written out by dump, so 123 becomes "123".
    if (id != business.end() && id->is_number()) return id->dump();
  }
  // The field may also come back as a plain string, which is taken as the id.
  if (business.is_string()) return business.get<std::string>();
  return "";
}

}  // namespace orvo::api
