#include "orvo/commands/shared.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orvo/failure.hpp"
#include "support.hpp"

namespace {

using kinnet_business::Json;
using kinnet_business::KinnetRequestError;

TEST(SharedApiErrorReport, UserMessageLineOnlyWhenAskedForAndPresent) {
  const Json with_user = {{"error",
                           {{"message", "Invalid parameter"},
                            {"code", 100},
                            {"error_user_msg", "The budget is too low."}}}};
  const Json empty_user = {{"error", {{"message", "Invalid parameter"}, {"error_user_msg", ""}}}};
  struct Case {
    Json code;
    Json body;
    bool with_user_message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {100, with_user, true, "API error (100): Invalid parameter\nThe budget is too low."},
      {100, with_user, false, "API error (100): Invalid parameter"},
      {100, empty_user, true, "API error (100): Invalid parameter"},
      {100, nullptr, true, "API error (100): Invalid parameter"},
      {100, Json{{"error", "not an object"}}, true, "API error (100): Invalid parameter"},
      {nullptr, nullptr, true, "API error (None): Invalid parameter"},
  };
  for (const auto& c : cases) {
    KinnetRequestError e("Invalid parameter", c.code, c.body);
    EXPECT_EQ(orvo::api_error_report(e, c.with_user_message), c.expected) << c.body.dump();
  }
}

}  // namespace

namespace {

using orvo::testing::Orvo;
using orvo::testing::Result;

TEST(SharedDeleteFlow, ANameFromThePlatformIsShownWithItsControlCharactersEscaped) {
  sim::Simulator s;
  s.add("Campaign", {{"id", "c1"}, {"name", "Red\x1b[31m"}}, "act_1", "campaigns");
  Orvo orvo(s);
  Result r = orvo.run({"ads", "campaign", "delete", "c1"}, "y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Delete campaign 'Red\\x1b[31m' (c1)? This will also delete its ad sets and ads. "
            "[y/N]: Deleted campaign 'Red\\x1b[31m' (c1).\n");
  EXPECT_FALSE(s.node("c1").has_value());
}

TEST(SharedParseFields, SplitsAtCommas) {
  struct Case {
    std::optional<std::string> raw;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a,b", {"a", "b"}},
      {"name,objective,spend_cap", {"name", "objective", "spend_cap"}},
      {" a , b ", {"a", "b"}},
      {"a,,b,", {"a", "b"}},
      {"", {}},
      {" , ", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvo::commands::parse_fields(c.raw), c.expected) << c.raw.value_or("<absent>");
  }
}

}  // namespace
