#pragma once
// Access to the platform: the shared API object, the selected ad account and the business.
#include <memory>
#include <optional>
#include <string>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/io.hpp"

namespace orvo::api {

// Settings for this invocation come from the environment of `io`: ORVO_ACCESS_TOKEN, ORVO_API_URL,
// ORVO_API_VERSION. The host calls this once per invocation; it drops any earlier shared object.
void configure(const Io& io);
// Drops the shared object (end of an invocation).
void reset();

// A setting the SDK refused, worded with the environment variable that sets it.
std::string configuration_message(const kinnet_business::SettingFault& fault);

// The shared API object, made the SDK's default so that nodes built from an id alone work. The
// same object on every call within one invocation.
std::shared_ptr<kinnet_business::Api> get_api();
// The ad account id as the platform names it: with the act_ prefix, added when the id lacks it.
// The test is case-sensitive: "ACT_1" gets a second, lower-case prefix.
std::string with_act_prefix(const std::string& ad_account_id);
// The ad account's node; makes no request. Adds the act_ prefix when the id lacks it.
kinnet_business::Ledger get_ad_account(const std::string& ad_account_id);
// `business_id` when non-empty; else the business behind the ad account (one request); else "".
std::string resolve_business_id(const std::optional<std::string>& business_id,
                                const std::optional<std::string>& ad_account_id);

}  // namespace orvo::api
