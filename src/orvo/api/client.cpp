#include "orvo/api/client.hpp"

#include <charconv>

namespace orvo::api {

namespace {

struct State {
  std::function<std::optional<std::string>(const std::string&)> env;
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
  return v && !v->empty() ? *v : fallback;
}

// Seconds a request may wait for a connection, for data or for a whole answer before it fails.
long timeout_seconds(const std::string& text) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > 86400)
    throw kinnet_business::ConfigurationError(
        "ORVO_TIMEOUT must be a whole number of seconds from 1 to 86400.");
  return value;
}

}  // namespace

std::string configuration_message(const kinnet_business::SettingFault& f) {
  using Setting = kinnet_business::SettingFault::Setting;
  using Fault = kinnet_business::SettingFault::Fault;
  const std::string rule =
      "ORVO_API_URL must be an https:// address; plain http:// is allowed only for a loopback "
      "host (127.0.0.1, localhost or [::1]).";
  switch (f.fault) {
    case Fault::missing:
      if (f.setting == Setting::base_url)
        return "No API address configured. Set the ORVO_API_URL environment variable.";
      return "No access token configured. Set the ORVO_ACCESS_TOKEN environment variable.";
    case Fault::control_character:
      return "ORVO_ACCESS_TOKEN holds a control character (it may hold a line break); set it to "
             "the token alone.";
    case Fault::malformed:
      if (f.setting == Setting::version)
        return "ORVO_API_VERSION must be a version such as v1 or v19.0.";
      return "ORVO_API_URL is not a valid address (" + f.detail + "). " + rule;
    case Fault::extra_parts:
      return "ORVO_API_URL must not hold a user name, a query or a fragment: use "
             "scheme://host[:port][/path].";
    case Fault::plain_http:
      return "Refusing to send the access token over plain http to " + f.detail + ". " + rule;
    case Fault::unsupported_scheme:
      return "ORVO_API_URL uses an unsupported scheme (" + f.detail + "). " + rule;
  }
  return "";
}

void configure(const Io& io) {
  reset();
  state().env = io.env;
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
    settings.version = setting("ORVO_API_VERSION", settings.version);
    if (const std::string t = setting("ORVO_TIMEOUT", ""); !t.empty()) {
      // Every wait: the connection, a stall and a whole answer.
      settings.connect_timeout_seconds = settings.stall_timeout_seconds =
          settings.request_timeout_seconds = timeout_seconds(t);
    }
    settings.describe_fault = configuration_message;
    settings.base_url_name = "ORVO_API_URL";
    settings.environment = s.env;
    s.api = std::make_shared<kinnet_business::Api>(std::move(settings));
  }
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
  account.api_get({kinnet_business::Ledger::Field::business});
  const kinnet_business::Json business = account.get(kinnet_business::Ledger::Field::business);
  if (business.is_object()) {
    auto id = business.find("id");
    if (id != business.end() && id->is_string()) return id->get<std::string>();
    if (id != business.end() && id->is_number()) return id->dump();
  }
  if (business.is_string()) return business.get<std::string>();
  return "";
}

}  // namespace orvo::api
