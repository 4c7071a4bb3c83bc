// `guidance list` against the simulator: recommendations flattened into one row each.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;

// Exact standard-error text for both of the no-account cases, the variable absent and set to an
// empty string.
const std::string NO_ACCOUNT =
    "Error: No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment "
    "variable.\n";
// The global `--output json` comes before `ads`, so the format is chosen outside the group.
// `rows()` and the failure tests run this same line.
const std::vector<std::string> JSON_LIST = {"--output", "json", "ads", "guidance", "list"};

// Each test gets a fresh simulator holding a single Ledger, `act_1`. The account variable holds
// the bare `1`, yet requests go to `act_1/...`, so the prefix is added before the path is built.
class GuidanceTest : public ::testing::Test {
 protected:
  GuidanceTest() {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    orvo.env["AD_ACCOUNT_ID"] = "1";
  }

  // One wrapper object of the recommendations edge, holding `fields`.
  void wrapper(Json fields) {
    // Each call adds one more element to `act_1`'s recommendations edge. With a page size of 1,
    // every wrapper is fetched as its own page.
    s.add("Recommendation", std::move(fields), "act_1", "recommendations");
  }

  // The rows that --output json printed.
  Json rows() {
    // A failed run is reported, but `parse` still throws when the output is not JSON.
    const Result r = orvo.run(JSON_LIST);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Json::parse(r.out);
  }

  // `s` is declared before `orvo`, and members are built in declaration order, so the simulator
  // exists by the time `orvo{s}` binds to it.
  sim::Simulator s;
  Orvo orvo{s};
};

// Missing, empty and null `recommendations` members add no rows. Content that is empty or null
// disappears from its row, and the content key itself is never kept. Content keys the row lacks
// are added after the row's own keys, as `lift_estimate` follows `recommendation_stage`.
TEST_F(GuidanceTest, EachRecommendationBecomesOneRowWithItsContentLifted) {
  wrapper(
      {{"recommendations",
        Json::array({
            // a content key the row holds takes the content's value in the row's place
            {{"type", "BUDGET"},
             {"body", "old"},
             {"recommendation_content", {{"body", "Raise the budget"}, {"lift_estimate", "5%"}}},
             {"recommendation_stage", "PRE_FLIGHT"}},
            {{"type", "CREATIVE"}, {"recommendation_stage", "MID_FLIGHT"}},
        })}});
  wrapper(Json::object());                        // no member: no rows
  wrapper({{"recommendations", Json::array()}});  // empty: no rows
  wrapper({{"recommendations", nullptr}});
  wrapper(
      {{"recommendations",
        Json::array({
            {{"recommendation_content", Json::object()}, {"type", "EMPTY_CONTENT"}},
            {{"type", "NULL_CONTENT"}, {"recommendation_content", nullptr}},
            {{"recommendation_content", {{"type", "FROM_CONTENT"}, {"opportunity_score_lift", 3}}},
             {"extra", {{"nested", true}}}},
            // a falsy content value still replaces the row's
            {{"body", "kept?"}, {"recommendation_content", {{"body", ""}, {"lift_estimate", 0}}}},
        })}});

  // Row order follows wrapper order and then array order, with the three empty wrappers
  // contributing nothing in between.
  const Json expected = Json::array({
      {{"type", "BUDGET"},
       {"body", "Raise the budget"},
       {"recommendation_stage", "PRE_FLIGHT"},
       {"lift_estimate", "5%"}},
      {{"type", "CREATIVE"}, {"recommendation_stage", "MID_FLIGHT"}},
      {{"type", "EMPTY_CONTENT"}},
      {{"type", "NULL_CONTENT"}},
      {{"extra", {{"nested", true}}}, {"type", "FROM_CONTENT"}, {"opportunity_score_lift", 3}},
      {{"body", ""}, {"lift_estimate", 0}},
  });
  EXPECT_EQ(rows(), expected);

  // One request: the recommendations field alone, no limit.
  const auto reqs = s.requests();
  // Four wrappers fit in the simulator's default page, so the whole listing needs one GET.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "act_1/recommendations");
  EXPECT_EQ(reqs[0].query_items,
            (std::vector<std::pair<std::string, std::string>>{{"fields", "recommendations"}}));
}

// `hidden` is not a column. Five lines means a header, a second line taken up before the rows, and
// three rows. The two later rows print only their type, because every other column is empty.
TEST_F(GuidanceTest, TheTableShowsTheRecommendationColumns) {
  wrapper(
      {{"recommendations",
        Json::array({{{"type", "BUDGET"},
                      {"recommendation_content",
                       {{"body", "Raise"}, {"lift_estimate", "5%"}, {"opportunity_score_lift", 2}}},
                      {"recommendation_stage", "PRE"},
                      {"hidden", "x"}}})}});
  wrapper({{"recommendations", Json::array({{{"type", "AUDIENCE"}}, {{"type", "PLACEMENT"}}})}});
  const Result r = orvo.run({"ads", "guidance", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(words_of(lines[0]),
            (std::vector<std::string>{"type", "recommendation_stage", "opportunity_score_lift",
                                      "lift_estimate", "body"}));
  EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{"BUDGET", "PRE", "2", "5%", "Raise"}));
  EXPECT_EQ(lines[3], "AUDIENCE");
  EXPECT_EQ(lines[4], "PLACEMENT");
}

// A page of wrappers without recommendations holds elements all the same: the listing goes on.
TEST_F(GuidanceTest, RowsFollowWrappersAcrossPages) {
  // Three wrappers at one per page take three requests. The empty middle page does not end the
  // listing, because it still held a wrapper.
  s.set_max_page_size(1);
  wrapper({{"recommendations", Json::array({{{"n", 1}}, {{"n", 2}}})}});
  wrapper({{"recommendations", Json::array()}});
  wrapper({{"recommendations", Json::array({{{"n", 3}}, {{"n", 4}}, {{"n", 5}}})}});
  EXPECT_EQ(rows(), Json::parse(R"([{"n":1},{"n":2},{"n":3},{"n":4},{"n":5}])"));
  EXPECT_EQ(s.requests().size(), 3u);
}

// Bare strings and numbers pass through unchanged. An object in place of the array becomes one
// lifted row, and string content stays under its own key.
TEST_F(GuidanceTest, ShapesThePlatformDoesNotSendAreKeptNotDropped) {
  wrapper({{"recommendations", Json::array({"plain text", 7})}});
  wrapper({{"recommendations", {{"type", "SINGLE"}, {"recommendation_content", {{"body", "b"}}}}}});
  wrapper(
      {{"recommendations", Json::array({{{"type", "T"}, {"recommendation_content", "note"}}})}});
  EXPECT_EQ(rows(), Json::parse(R"(["plain text", 7, {"type":"SINGLE","body":"b"},
                                    {"type":"T","recommendation_content":"note"}])"));
}

// With no wrappers at all, the table prints a placeholder line. An empty array prints `[]` in
// JSON.
TEST_F(GuidanceTest, NoRecommendationsRenderNoRows) {
  Result r = orvo.run({"ads", "guidance", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No results.\n");
  wrapper({{"recommendations", Json::array()}});
  r = orvo.run(JSON_LIST);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(GuidanceTest, NoAccountSendsNothing) {
  // The first pass removes the variable and the second sets it empty. Both end with status 2 and
  // nothing on standard output.
  for (const std::string& account : {std::string("unset"), std::string()}) {
    if (account == "unset") {
      orvo.env.erase("AD_ACCOUNT_ID");
    } else {
      orvo.env["AD_ACCOUNT_ID"] = account;
    }
    const Result r = orvo.run(JSON_LIST);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NO_ACCOUNT);
  }
  // The check spans both passes: a missing account stops the command before any request.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(GuidanceTest, AFailedRequestPrintsOnlyTheErrorLineAndNoRows) {
  // Two wrappers at one per page make two requests, so `skip` can place the failure on either one.
  s.set_max_page_size(1);
  wrapper({{"recommendations", Json::array({{{"type", "A"}}})}});
  wrapper({{"recommendations", Json::array({{{"type", "B"}}})}});
  const Json error = {{"message", "Permissions error"},
                      {"code", 200},
                      {"error_user_msg", "Ask an admin for access."}};
  for (int skip : {0, 1}) {  // the first page, then the second
    SCOPED_TRACE(skip);
    // Clearing the log makes the request count below belong to this pass alone.
    s.clear_requests();
    // `skip` requests succeed before the 403 is returned. With `skip` 1, the first page's row is
    // already fetched, yet standard output stays empty.
    s.error_next("GET", "act_1/recommendations", error, 403, skip);
    const Result r = orvo.run(JSON_LIST);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    // Only the code and `message` appear, and `error_user_msg` is left out. The exit status is 4.
    EXPECT_EQ(r.err, "Error: API error (200): Permissions error\n");
    EXPECT_EQ(s.requests().size(), static_cast<std::size_t>(skip + 1));
  }
}

// The group help keeps its indented examples line for line. The command's examples are joined into
// a single wrapped line.
TEST_F(GuidanceTest, HelpTexts) {
  const Result group = orvo.run({"ads", "guidance", "--help"});
  EXPECT_EQ(group.status, 0);
  EXPECT_NE(group.out.find("  Get ad recommendations and guidance.\n\n"
                           "  Surfaces SGW (Sagewell) recommendations for the\n"
                           "  configured ad account. Designed to read pre-flight and mid-flight\n"
                           "  guidance before or after creating campaigns, ad sets, and ads.\n\n"
                           "  Examples:\n"
                           "      orvo ads guidance list\n"
                           "      orvo --output json ads guidance list\n"),
            std::string::npos)
      << group.out;
  EXPECT_NE(group.out.find("list  List account-level ad recommendations."), std::string::npos);
  // The command's examples are an ordinary paragraph, re-wrapped.
  const Result cmd = orvo.run({"ads", "guidance", "list", "--help"});
  EXPECT_NE(
      cmd.out.find("  Examples: orvo ads guidance list orvo --output json ads guidance list\n"),
      std::string::npos)
      << cmd.out;
}

}  // namespace
