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

// The request carried out as usual, then answered `status` with exactly `body` (none by default).
sim::Fault empty_answer(const std::string& method, const std::string& path, int status,
                        const std::string& body = "") {
  sim::Fault f;
  f.method = method;
  f.path = path;
  f.kind = sim::FaultKind::raw_body;
  f.status = status;
  f.raw = body;
  f.content_type = "application/json";
  f.carried_out = true;
  return f;
}

struct EmptyAnswer {
  int status;
  std::string body;
};
const EmptyAnswer EMPTY_ANSWERS[] = {{204, ""}, {200, ""}};

// An update or a delete answered with no body has been done: every group says so as usual.
TEST(SharedChangeFlows, AnUpdateOrADeleteAnsweredWithNoBodyIsDone) {
  struct Group {
    std::string name;  // on the command line
    std::string type;  // in the store
    std::string id;
    std::string updated;
    std::string deleted;
  };
  const std::vector<Group> groups = {
      {"campaign", "Campaign", "c1", "Updated campaign c1.", "Deleted campaign 'Old' (c1)."},
      {"tranche", "Tranche", "t1", "Updated ad set t1.", "Deleted ad set 'Old' (t1)."},
      {"creative", "AdCreative", "cr1", "Updated creative 'cr1'.", "Deleted creative 'Old' (cr1)."},
      {"ad", "Ad", "a1", "Updated ad a1.", "Deleted ad 'Old' (a1)."},
      {"catalog-entry", "CatalogEntry", "p1", "Updated product item 'p1'.",
       "Deleted product item 'Old' (p1)."},
      {"catalog-source", "CatalogSource", "f1", "Updated product feed 'f1'.",
       "Deleted product feed 'Old' (f1)."},
      {"catalog-slice", "CatalogSlice", "s1", "Updated product set 's1'.",
       "Deleted product set 'Old' (s1)."},
  };
  for (const Group& g : groups) {
    for (const EmptyAnswer& answer : EMPTY_ANSWERS) {
      SCOPED_TRACE(g.name + " answered " + std::to_string(answer.status));
      sim::Simulator s;
      s.add("Ledger", {{"id", "act_1"}});
      s.add(g.type, {{"id", g.id}, {"name", "Old"}});
      Orvo orvo(s);
      orvo.env["AD_ACCOUNT_ID"] = "act_1";

      s.fault(empty_answer("POST", g.id, answer.status));
      Result r = orvo.run({"ads", g.name, "update", g.id, "--name", "Renamed"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, g.updated + "\n");
      // read back as after any update
      EXPECT_NE(r.out.find("Renamed"), std::string::npos) << r.out;
      EXPECT_EQ((*s.node(g.id))["name"], "Renamed");

      s.add(g.type, {{"id", g.id}, {"name", "Old"}});
      s.fault(empty_answer("DELETE", g.id, answer.status));
      r = orvo.run({"ads", g.name, "delete", g.id, "--force"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, g.deleted + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(s.node(g.id).has_value());
    }
  }
}

// Only a body of no bytes at all says "done": blank text is a body that is not JSON. And what must
// hand something back (a read, a create's id, an upload's hash) fails without a body.
TEST(SharedChangeFlows, AnAnswerWithNoBodyIsStillAFailureWhereSomethingMustComeBack) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("a.jpg", "image");
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    std::string progress;  // the line before the error, if any
  };
  const std::vector<Case> cases = {
      {{"ads", "campaign", "get", "c1"}, "GET", "c1", ""},
      {{"ads", "campaign", "list"}, "GET", "act_1/campaigns", ""},
      {{"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"},
       "POST",
       "act_1/campaigns",
       ""},
      {{"ads", "creative", "create", "--name", "New", "--object-story-id", "1_2"},
       "POST",
       "act_1/adcreatives",
       ""},
      {{"ads", "creative", "create", "--name", "New", "--page-id", "P", "--image", image},
       "POST",
       "act_1/adimages",
       "Uploading image a.jpg..."},
  };
  std::vector<std::pair<Case, EmptyAnswer>> runs;
  for (const Case& c : cases)
    for (const EmptyAnswer& answer : EMPTY_ANSWERS) runs.emplace_back(c, answer);
  for (const char* blank : {" ", "\r\n"}) {
    runs.push_back({{{"ads", "campaign", "update", "c1", "--name", "Renamed"}, "POST", "c1", ""},
                    {200, blank}});
    runs.push_back(
        {{{"ads", "campaign", "delete", "c1", "--force"}, "DELETE", "c1", ""}, {200, blank}});
  }
  for (const auto& [c, answer] : runs) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " answered " + std::to_string(answer.status) +
                 " " + ::testing::PrintToString(answer.body));
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_1"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Old"}}, "act_1", "campaigns");
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.fault(empty_answer(c.method, c.path, answer.status, answer.body));
    const Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> err = orvo::testing::lines_of(r.err);
    if (!c.progress.empty()) {
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.front(), c.progress);
      err.erase(err.begin());
    }
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(err[0].find("not complete JSON"), std::string::npos) << r.err;
    // nothing follows: no read-back, no creative made after the upload
    const auto sent = s.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method + " " + sent.back().path, c.method + " " + c.path);
  }
}

// An answer whose top level is the platform's error shape is that error under a success status
// too, for every command and on every path that reads one: the usual report, status 4, nothing
// printed and nothing sent after it.
TEST(SharedErrorAnswers, AnErrorAnsweredWithSuccessIsThatErrorForEveryCommand) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("a.jpg", "image");
  const std::string created = "120000000000001";
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    int skip;
    std::string err;
  };
  const std::string report = "Error: API error (100): Unsupported get request\n";
  const std::vector<std::string> create = {"ads", "campaign",    "create",       "--name",
                                           "New", "--objective", "OUTCOME_SALES"};
  const std::vector<Case> cases = {
      {{"ads", "campaign", "get", "c1"}, "GET", "c1", 0, report},
      {{"ads", "campaign", "list"}, "GET", "act_1/campaigns", 0, report},
      {{"ads", "campaign", "list"}, "GET", "act_1/campaigns", 1, report},
      {{"--output", "json", "ads", "campaign", "list"}, "GET", "act_1/campaigns", 1, report},
      {{"ads", "guidance", "list"}, "GET", "act_1/recommendations", 0, report},
      {create, "POST", "act_1/campaigns", 0, report},
      {orvo::testing::concat(create, {"--fields", "name"}), "GET", created, 0,
       "Created campaign 'New' (ID: " + created + ")\n" + report},
      {{"ads", "campaign", "update", "c1", "--name", "Renamed"}, "POST", "c1", 0, report},
      {{"ads", "campaign", "delete", "c1", "--force"}, "DELETE", "c1", 0, report},
      {{"ads", "creative", "create", "--name", "New", "--page-id", "P", "--image", image},
       "POST",
       "act_1/adimages",
       0,
       "Uploading image a.jpg...\nError: Image upload failed (100): Unsupported get request\n"},
      {{"ads", "insights", "get"}, "GET", "act_1/insights", 0, report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " skip " + std::to_string(c.skip));
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_1"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Old"}}, "act_1", "campaigns");
    s.add("Campaign", {{"id", "c2"}, {"name", "Other"}}, "act_1", "campaigns");
    s.set_max_page_size(1);
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.answer_next(c.method, c.path,
                  {{"error", {{"message", "Unsupported get request"}, {"code", 100}}}}, 200,
                  c.skip);

    const Result r = orvo.run(c.args);

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    const auto sent = s.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method + " " + sent.back().path, c.method + " " + c.path);
  }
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
