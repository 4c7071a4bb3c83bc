// Listings that span several pages: every group reads the whole collection before printing, and a
// page that fails ends the command without printing what was already read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace {

using orvo::testing::Orvo;
using orvo::testing::Result;

// One list command, and the path that every GET it sends must name.
struct Listing {
  std::vector<std::string> args;
  std::string path;  // where the elements are listed
};

// Campaigns of the account, tranches of the account, and tranches of campaign c1. The account
// comes from AD_ACCOUNT_ID, which each test sets to act_1.
const std::vector<Listing> LISTINGS = {
    {{"ads", "campaign", "list"}, "act_1/campaigns"},
    {{"ads", "tranche", "list"}, "act_1/adsets"},
    {{"ads", "tranche", "list", "c1"}, "c1/adsets"},
};

// Adds five campaigns under act_1/campaigns (c1 and four numbered ones) and four tranches under
// act_1/adsets, each naming c1. The tests expect four records from either tranche path.
void seed(sim::Simulator& s) {
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  s.add("Campaign", {{"id", "c1"}, {"name", "Parent"}}, "act_1", "campaigns");
  for (int i = 1; i <= 4; ++i) {
    s.add("Campaign", {{"name", "Campaign " + std::to_string(i)}}, "act_1", "campaigns");
    s.add("Tranche", {{"name", "Ad set " + std::to_string(i)}, {"campaign_id", "c1"}}, "act_1",
          "adsets");
  }
}

// With pages of at most two records, the five campaigns (c1 and four numbered ones) take three
// GETs and the four tranches take two. That is (expected + 1) / 2, a division rounded up. With no
// --limit given, every request still carries limit=10.
TEST(Listing, ReadsEveryPageUpToTheLimit) {
  for (const auto& l : LISTINGS) {
    sim::Simulator s;
    seed(s);
    s.set_max_page_size(2);
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    std::vector<std::string> args = {"--output", "json"};
    args.insert(args.end(), l.args.begin(), l.args.end());
    Result r = orvo.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = nlohmann::json::parse(r.out);
    const std::size_t expected = l.path == "act_1/campaigns" ? 5 : 4;
    EXPECT_EQ(records.size(), expected) << l.path;
    const auto gets = orvo::testing::requests_of(s, "GET");
    ASSERT_EQ(gets.size(), (expected + 1) / 2) << l.path;
    for (const auto& g : gets) {
      EXPECT_EQ(g.path, l.path);
      EXPECT_EQ(g.query.at("limit"), "10");
    }
  }
}

// skip=1 lets the first GET succeed and fails the second with a 500. The command exits with 4 and
// prints nothing, though the first page was read. The message shows the code and message but not
// error_user_msg. Exactly two GETs show that the failed page is not asked for again.
TEST(Listing, AFailedLaterPageEndsWithTheApiErrorAndPrintsNothing) {
  for (const auto& l : LISTINGS) {
    sim::Simulator s;
    seed(s);
    s.set_max_page_size(2);
    s.error_next("GET", l.path,
                 {{"message", "Please reduce the amount of data"},
                  {"code", 1},
                  {"error_user_msg", "not shown for listings"}},
                 500, /*skip=*/1);
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    // The default output format is used here, so the empty stdout is checked outside JSON output
    // as well.
    Result r = orvo.run(l.args);
    EXPECT_EQ(r.status, 4) << l.path;
    EXPECT_EQ(r.out, "") << l.path;
    EXPECT_EQ(r.err, "Error: API error (1): Please reduce the amount of data\n") << l.path;
    EXPECT_EQ(orvo::testing::requests_of(s, "GET").size(), 2u) << l.path;
  }
}

// Fifteen campaigns or fourteen tranches in pages of three. With --limit 10, four pages are read,
// holding 12 records, and only 10 are printed. No fifth page is asked for.
TEST(Listing, PrintsAtMostTheLimitWhateverThePagesHold) {
  for (const auto& l : LISTINGS) {
    sim::Simulator s;
    seed(s);
    for (int i = 5; i <= 14; ++i) {
      s.add("Campaign", {{"name", orvo::testing::numbered("Campaign ", i)}}, "act_1", "campaigns");
      s.add("Tranche", {{"name", orvo::testing::numbered("Ad set ", i)}, {"campaign_id", "c1"}},
            "act_1", "adsets");
    }
    s.set_max_page_size(3);
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    std::vector<std::string> args = {"--output", "json"};
    args.insert(args.end(), l.args.begin(), l.args.end());
    args.insert(args.end(), {"--limit", "10"});
    Result r = orvo.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 10u) << l.path;
    EXPECT_EQ(orvo::testing::requests_of(s, "GET").size(), 4u) << l.path;
  }
}

// The limit is 0 or -1, so every record is printed: 15 campaigns or 14 tranches. (expected + 2) /
// 3 rounds up: 15 and 14 both give five GETs. Each request carries the limit text exactly as
// given.
TEST(Listing, ALimitOfZeroOrLessReadsEveryPageAndIsSentUnchanged) {
  for (const std::string limit : {"0", "-1"}) {
    for (const auto& l : LISTINGS) {
      SCOPED_TRACE(limit + " " + l.path);
      sim::Simulator s;
      seed(s);
      for (int i = 5; i <= 14; ++i) {
        s.add("Campaign", {{"name", orvo::testing::numbered("Campaign ", i)}}, "act_1",
              "campaigns");
        s.add("Tranche", {{"name", orvo::testing::numbered("Ad set ", i)}, {"campaign_id", "c1"}},
              "act_1", "adsets");
      }
      s.set_max_page_size(3);
      Orvo orvo(s);
      orvo.env["AD_ACCOUNT_ID"] = "act_1";
      std::vector<std::string> args = {"--output", "json"};
      args.insert(args.end(), l.args.begin(), l.args.end());
      args.insert(args.end(), {"--limit", limit});

      Result r = orvo.run(args);

      ASSERT_EQ(r.status, 0) << r.err;
      const std::size_t expected = l.path == "act_1/campaigns" ? 15 : 14;
      EXPECT_EQ(nlohmann::json::parse(r.out).size(), expected);
      const auto gets = orvo::testing::requests_of(s, "GET");
      EXPECT_EQ(gets.size(), (expected + 2) / 3);
      for (const auto& g : gets) EXPECT_EQ(g.query.at("limit"), limit);
    }
  }
}

// A platform may answer more than the limit asks for in one page: every reader of a listing, page
// by page or whole, keeps the limit within the page and asks for no later page. `page list` reads
// two edges, each under the limit, and shows a page met on both once.
TEST(Listing, TheLimitHoldsWithinAPageThatHoldsMore) {
  // The command, the edges it reads, and the ids its JSON output must show in order.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> paths;  // each answers the same page
    std::vector<std::string> ids;
  };
  // Each edge offers p1 to p3 on one page. `page list` sees p1 on both edges but shows it only
  // once, so --limit 2 gives p1 and p2.
  const std::vector<Case> cases = {
      {{"ads", "campaign", "list", "--limit", "1"}, {"act_1/campaigns"}, {"p1"}},
      {{"ads", "tranche", "list", "--limit", "2"}, {"act_1/adsets"}, {"p1", "p2"}},
      {{"ads", "page", "list", "--business-id", "b1", "--limit", "1"},
       {"b1/owned_pages", "b1/client_pages"},
       {"p1"}},
      {{"ads", "page", "list", "--business-id", "b1", "--limit", "2"},
       {"b1/owned_pages", "b1/client_pages"},
       {"p1", "p2"}},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"json", "table"}) {
      std::string trace = format;
      for (const std::string& arg : c.args) trace += " " + arg;
      SCOPED_TRACE(trace);
      // A simulator of its own: answers not asked for stay queued.
      sim::Simulator s;
      for (const std::string& path : c.paths) {
        // A single queued answer per path, with a next link. A request for that next page would
        // find nothing queued here.
        s.answer_next("GET", path,
                      {{"data", nlohmann::json::array({{{"id", "p1"}, {"name", "A"}},
                                                       {{"id", "p2"}, {"name", "B"}},
                                                       {{"id", "p3"}, {"name", "C"}}})},
                       {"paging", {{"next", s.base_url() + "/v1/" + path + "?after=p3"}}}});
      }
      Orvo orvo(s);
      orvo.env["AD_ACCOUNT_ID"] = "act_1";
      std::vector<std::string> args = {"--output", format};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Result r = orvo.run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      if (format == "json") {
        // Table output has no ids to compare, so only its line count is checked.
        EXPECT_EQ(orvo::testing::ids_of(r.out), c.ids);
      } else {
        // a header, a rule and a row a record
        EXPECT_EQ(orvo::testing::lines_of(r.out).size(), c.ids.size() + 2) << r.out;
      }
      // One request per edge: the next link is never followed once the limit is met within the
      // first page.
      EXPECT_EQ(s.requests().size(), c.paths.size());
    }
  }
}

}  // namespace
