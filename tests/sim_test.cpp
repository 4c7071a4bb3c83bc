// The simulator is the platform every other test trusts, so its own behaviour is pinned here with
// plain HTTP requests.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kinnet_business/edges.hpp"
#include "support.hpp"
#include "text.hpp"

namespace {

using orvo::testing::ids_of;
using orvo::testing::requests_of;
using orvo::testing::Result;
using orvo::testing::run_binary;
using orvo::testing::TempDir;
using sim::Json;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

const httplib::Headers AUTH = {{"Authorization", "Bearer test-token"}};
const char* const FORM = "application/x-www-form-urlencoded";

Json body_of(const httplib::Result& r) {
  return Json::parse(r->body);
}

// Every byte but letters and digits as %XX, as a form value.
std::string form_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
  }
  return out;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

Json unknown_id(const std::string& id) {
  return Json::parse(
      R"({"error": {"message": "Unsupported get request. Object with ID ')" + id +
      R"(' does not exist, cannot be loaded due to missing permissions, or does not support this operation.", "type": "KinnetApiException", "code": 100, "error_subcode": 33}})");
}

class SimTest : public ::testing::Test {
 protected:
  SimTest() : client(s.base_url()) {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}, {"currency", "EUR"}});
  }
  sim::Simulator s;
  httplib::Client client;
};

using SimPaging = SimTest;

TEST_F(SimPaging, NextAddressesWalkEveryPageInCreationOrder) {
  for (int i = 0; i < 7; ++i)
    s.add("Campaign", {{"name", orvo::testing::numbered("C", i)}, {"status", "PAUSED"}}, "act_1",
          "campaigns");
  std::vector<std::string> names;
  std::vector<std::size_t> sizes;
  std::string target = "/v7/act_1/campaigns?fields=name%2Cstatus&limit=3";
  for (int guard = 0; guard < 10 && !target.empty(); ++guard) {
    auto r = client.Get(target, AUTH);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    Json page = body_of(r);
    sizes.push_back(page["data"].size());
    for (const auto& e : page["data"]) {
      EXPECT_EQ(keys_of(e), (std::vector<std::string>{"name", "status", "id"}));
      names.push_back(e["name"]);
    }
    EXPECT_TRUE(page["paging"]["cursors"].contains("after"));
    target.clear();
    if (page["paging"].contains("next")) {
      std::string next = page["paging"]["next"];
      // Same version, raw path and query; only the cursor is new.
      std::string expected =
          s.base_url() + "/v7/act_1/campaigns?fields=name%2Cstatus&limit=3&after=";
      ASSERT_THAT(next, StartsWith(expected));
      EXPECT_EQ(next.find("after=", expected.size()), std::string::npos) << "one cursor only";
      target = next.substr(s.base_url().size());
    }
  }
  EXPECT_THAT(sizes, ElementsAre(3, 3, 1));
  EXPECT_THAT(names, ElementsAre("C0", "C1", "C2", "C3", "C4", "C5", "C6"));
}

TEST_F(SimPaging, LimitDefaultsAndNextOrigin) {
  for (int i = 0; i < 30; ++i)
    s.add("Campaign", {{"name", orvo::testing::numbered("C", i)}}, "act_1", "campaigns");
  s.set_next_origin("https://mirror.example");
  struct Case {
    std::string query;
    std::size_t size;
    bool has_next;
  };
  for (const Case& c : std::vector<Case>{{"", 25, true},
                                         {"?limit=0", 25, true},
                                         {"?limit=-4", 25, true},
                                         {"?limit=30", 30, false}}) {
    auto r = client.Get("/v1/act_1/campaigns" + c.query, AUTH);
    ASSERT_TRUE(r);
    Json page = body_of(r);
    EXPECT_EQ(page["data"].size(), c.size) << c.query;
    EXPECT_EQ(keys_of(page["data"][0]), (std::vector<std::string>{"name", "id"})) << c.query;
    ASSERT_EQ(page["paging"].contains("next"), c.has_next) << c.query;
    if (c.has_next) {
      EXPECT_THAT(page["paging"]["next"].get<std::string>(),
                  StartsWith("https://mirror.example/v1/act_1/campaigns?"));
    }
  }
}

using SimStore = SimTest;

TEST_F(SimStore, CreateStoresFormAndLinksAdSetsToTheirCampaign) {
  s.set_time(1717225200);
  auto created = client.Post(
      "/v1/act_1/campaigns", AUTH,
      "name=Spring+sale&objective=OUTCOME_SALES&status=PAUSED&daily_budget=5000"
      "&special_ad_categories=%5B%22HOUSING%22%5D&is_adset_budget_sharing_enabled=false",
      FORM);
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  std::string campaign = body_of(created)["id"];
  EXPECT_THAT(campaign, ::testing::MatchesRegex("[0-9]+"));
  EXPECT_EQ(s.node(campaign), Json::parse(R"({"id": ")" + campaign + R"(", "name": "Spring sale",
      "objective": "OUTCOME_SALES", "status": "PAUSED", "daily_budget": "5000", "special_ad_categories": ["HOUSING"],
      "is_adset_budget_sharing_enabled": false, "effective_status": "PAUSED", "account_id": "1",
      "created_time": "2024-06-01T07:00:00+0000", "updated_time": "2024-06-01T07:00:00+0000"})"));

  // An ad set created on the account is also listed by the campaign it names.
  auto adset = client.Post("/v1/act_1/adsets", AUTH, "name=Nights&campaign_id=" + campaign, FORM);
  ASSERT_TRUE(adset);
  std::string adset_id = body_of(adset)["id"];
  EXPECT_GT(std::stoull(adset_id), std::stoull(campaign));
  auto listed = client.Get("/v1/" + campaign + "/adsets?fields=id,name,campaign_id", AUTH);
  ASSERT_TRUE(listed);
  EXPECT_EQ(body_of(listed)["data"],
            Json::parse(R"([{"id": ")" + adset_id + R"(", "name": "Nights", "campaign_id": ")" +
                        campaign + R"("}])"));
  auto refused = client.Post("/v1/" + campaign + "/adsets", AUTH, "name=x", FORM);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(body_of(refused)["error"]["message"], "Unknown path components: /adsets");

  auto updated = client.Post("/v1/" + campaign, AUTH, "status=ACTIVE&name=Summer", FORM);
  ASSERT_TRUE(updated);
  EXPECT_EQ(body_of(updated), Json::parse(R"({"success": true})"));
  auto read = client.Get("/v1/" + campaign + "?fields=effective_status,status,missing", AUTH);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body,
            R"({"effective_status":"ACTIVE","status":"ACTIVE","id":")" + campaign + "\"}");

  auto deleted = client.Delete("/v1/" + campaign, AUTH);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(body_of(deleted), Json::parse(R"({"success": true})"));
  EXPECT_FALSE(s.node(campaign));
  auto gone = client.Get("/v1/" + campaign, AUTH);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 400);
  EXPECT_EQ(body_of(gone), unknown_id(campaign));
}

TEST_F(SimStore, CreatesFillTheParentIdsAndDatesThatThePlatformFills) {
  s.add("ProductCatalog", {{"id", "cat_1"}});
  const std::string CREATED = "2024-06-01T07:00:00+0000";
  s.set_time(1717225200);
  struct Step {
    std::string key;  // the new id stands for "{key}" in later steps
    std::string path;
    std::string form;
    std::string fields;  // read back
    std::string expected;
  };
  const std::vector<Step> steps = {
      {"{C}", "act_1/campaigns", "name=Summer&objective=OUTCOME_SALES",
       "account_id,created_time,updated_time",
       R"({"account_id": "1", "created_time": "{NOW}", "updated_time": "{NOW}"})"},
      // The campaign an ad set is created with is the one it keeps.
      {"{T}", "act_1/adsets", "name=Nights&campaign_id={C}",
       "campaign_id,account_id,created_time,updated_time",
       R"({"campaign_id": "{C}", "account_id": "1", "created_time": "{NOW}",
           "updated_time": "{NOW}"})"},
      {"{K}", "act_1/adcreatives", "name=Banner", "account_id", R"({"account_id": "1"})"},
      // An ad names only its ad set; its campaign comes from there.
      {"{A}", "act_1/ads", "name=Ad&tranche_id={T}&creative=%7B%22creative_id%22%3A%22{K}%22%7D",
       "tranche_id,campaign_id,account_id,created_time,updated_time",
       R"({"tranche_id": "{T}", "campaign_id": "{C}", "account_id": "1",
           "created_time": "{NOW}", "updated_time": "{NOW}"})"},
      {"{S}", "cat_1/catalog_sources", "name=Feed", "created_time", R"({"created_time": "{NOW}"})"},
  };
  std::map<std::string, std::string> ids = {{"{NOW}", CREATED}};
  for (const Step& step : steps) {
    auto created = client.Post("/v1/" + orvo::testing::subst(step.path, ids), AUTH,
                               orvo::testing::subst(step.form, ids), FORM);
    ASSERT_TRUE(created) << step.key;
    ASSERT_EQ(created->status, 200) << step.key << " " << created->body;
    ids[step.key] = body_of(created)["id"];
    auto read = client.Get("/v1/" + ids[step.key] + "?fields=" + step.fields, AUTH);
    ASSERT_TRUE(read) << step.key;
    Json expected = Json::parse(orvo::testing::subst(step.expected, ids));
    expected["id"] = ids[step.key];
    EXPECT_EQ(body_of(read), expected) << step.key;
  }

  // An update dates the change and keeps the creation date.
  s.set_time(1717311600);
  for (const char* key : {"{C}", "{T}", "{A}"}) {
    auto updated = client.Post("/v1/" + ids[key], AUTH, "name=Renamed", FORM);
    ASSERT_TRUE(updated) << key;
    ASSERT_EQ(updated->status, 200) << key << " " << updated->body;
    auto read = client.Get("/v1/" + ids[key] + "?fields=created_time,updated_time", AUTH);
    ASSERT_TRUE(read) << key;
    EXPECT_EQ(body_of(read), Json({{"created_time", CREATED},
                                   {"updated_time", "2024-06-02T07:00:00+0000"},
                                   {"id", ids[key]}}))
        << key;
  }
}

TEST_F(SimStore, CreatesAreDatedByTheRealClockByDefault) {
  // The format sorts as the instants do, so the stamp lies between two readings of the clock.
  const auto now = [] {
    // The simulator's clock: time() may lag it by a tick at a second's turn.
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+0000", &tm);
    return std::string(buf);
  };
  const std::string before = now();
  auto created = client.Post("/v1/act_1/campaigns", AUTH, "name=Now&objective=OUTCOME_SALES", FORM);
  const std::string after = now();
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200) << created->body;
  const std::string stamp = s.node(body_of(created)["id"]).value()["created_time"];
  EXPECT_THAT(stamp, ::testing::MatchesRegex(
                         "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+0000"));
  EXPECT_THAT(stamp, ::testing::AllOf(::testing::Ge(before), ::testing::Le(after)));
}

TEST_F(SimStore, UnknownIdsAndPathsAreRefused) {
  struct Case {
    std::string method;
    std::string target;
    Json body;
  };
  const Json no_path = Json::parse(
      R"({"error": {"message": "Unknown path components: /adimages", "type": "KinnetApiException", "code": 100}})");
  for (const Case& c : std::vector<Case>{
           {"GET", "/v1/404", unknown_id("404")},
           {"GET", "/v1/404/campaigns", unknown_id("404")},
           {"POST", "/v1/404", unknown_id("404")},
           {"POST", "/v1/404/campaigns", unknown_id("404")},
           {"DELETE", "/v1/1%2F..%2Fme", unknown_id("1/../me")},
           {"GET", "/v1/act_1/adimages", no_path},
       }) {
    httplib::Result r = c.method == "GET"    ? client.Get(c.target, AUTH)
                        : c.method == "POST" ? client.Post(c.target, AUTH, "name=x", FORM)
                                             : client.Delete(c.target, AUTH);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, 400) << c.method << " " << c.target;
    EXPECT_EQ(body_of(r), c.body) << c.method << " " << c.target;
  }
}

TEST_F(SimStore, UploadsStoreTheFileAndAnswerItsHash) {
  const std::string bytes("\x89PNG\r\n\x1a\n\0\x01", 10);
  httplib::MultipartFormDataItems image = {{"filename", bytes, "logo.png", "image/png"}};
  auto first = client.Post("/v1/act_1/adimages", AUTH, image);
  auto again = client.Post("/v1/act_1/adimages", AUTH, image);
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  ASSERT_EQ(first->status, 200) << first->body;
  Json answer = body_of(first);
  std::string hash = answer["images"]["logo.png"]["hash"];
  EXPECT_THAT(hash, ::testing::MatchesRegex("[0-9a-f]+"));
  EXPECT_EQ(answer, Json::parse(R"({"images": {"logo.png": {"hash": ")" + hash +
                                R"(", "url": "https://cdn.orvo.example/images/)" + hash + "\"}}}"));
  EXPECT_EQ(body_of(again), answer) << "the hash depends on the content only";
  ASSERT_EQ(s.nodes_of("AdImage").size(), 2u);
  EXPECT_EQ(s.nodes_of("AdImage")[0]["hash"], hash);

  auto video =
      client.Post("/v1/act_1/advideos", AUTH,
                  httplib::MultipartFormDataItems{{"name", "Teaser", "", ""},
                                                  {"source", "RIFF", "t.mp4", "video/mp4"}});
  ASSERT_TRUE(video);
  std::string video_id = body_of(video)["id"];
  EXPECT_EQ(s.node(video_id).value()["name"], "Teaser");

  auto missing = client.Post("/v1/act_1/advideos", AUTH,
                             httplib::MultipartFormDataItems{{"name", "Teaser", "", ""}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_TRUE(body_of(missing)["error"].contains("message"));

  auto posts = requests_of(s, "POST");
  ASSERT_EQ(posts.size(), 4u);
  ASSERT_EQ(posts[0].parts.size(), 1u);
  EXPECT_EQ(posts[0].parts[0].name, "filename");
  EXPECT_EQ(posts[0].parts[0].filename, "logo.png");
  EXPECT_EQ(posts[0].parts[0].content_type, "image/png");
  EXPECT_EQ(posts[0].parts[0].content, bytes);
  ASSERT_EQ(posts[2].parts.size(), 2u);
  EXPECT_EQ(posts[2].parts[1].content, "RIFF");
  EXPECT_EQ(posts[2].form_value("name"), "Teaser");
}

// A body set for a node wins over the report the simulator would make, whatever is asked.
TEST_F(SimStore, InsightsAnswerTheBodySet) {
  auto made = client.Get("/v1/act_1/insights?level=ad", AUTH);
  ASSERT_TRUE(made);
  EXPECT_EQ(body_of(made)["data"].size(), 1u) << made->body;
  s.set_insights("act_1", Json::parse(R"({"data": [{"spend": "1.50"}], "summary": 1})"));
  auto set = client.Get("/v1/act_1/insights?date_preset=nonsense", AUTH);
  ASSERT_TRUE(set);
  EXPECT_EQ(body_of(set), Json::parse(R"({"data": [{"spend": "1.50"}], "summary": 1})"));
  s.set_insights_raw("act_1", "not json", "text/plain");
  auto raw = client.Get("/v1/act_1/insights", AUTH);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, "not json");
}

// GET ID/insights reports on the account and the campaigns, ad sets and ads under it. Today is
// Wednesday 2026-03-18 (UTC) by the simulator's clock.
class SimInsights : public ::testing::Test {
 protected:
  SimInsights() : client(s.base_url()) {
    s.set_time(TODAY_NOON);
    s.seed(Json::parse(R"({"nodes": [
        {"type": "Ledger", "parent": "me", "edge": "ledgers",
         "fields": {"id": "act_1", "name": "Main"}},
        {"type": "Campaign", "parent": "act_1", "edge": "campaigns",
         "fields": {"id": "c1", "name": "Spring"}},
        {"type": "Tranche", "parent": "act_1", "edge": "adsets",
         "fields": {"id": "t1", "name": "Nights", "campaign_id": "c1"}},
        {"type": "Ad", "parent": "act_1", "edge": "ads",
         "fields": {"id": "a1", "name": "Banner", "tranche_id": "t1"}},
        {"type": "AdCreative", "parent": "act_1", "edge": "adcreatives", "fields": {"id": "k1"}}]})"));
  }

  // The report's body, asked with `query` (percent-encoded by the caller where it needs to be).
  Json get(const std::string& id, const std::string& query, int status = 200) {
    auto r = client.Get("/v1/" + id + "/insights?" + query, AUTH);
    EXPECT_TRUE(r);
    if (!r) return Json();
    EXPECT_EQ(r->status, status) << r->body;
    return body_of(r);
  }

  static constexpr std::int64_t TODAY_NOON = 1773835200;  // 2026-03-18T12:00:00Z
  sim::Simulator s;
  httplib::Client client;
};

const std::string ROW_FIELDS = "fields=spend,impressions,clicks,ctr,cpc,reach";

TEST_F(SimInsights, RowsCoverTheDatesAskedWithTheNodesIdsAndNames) {
  using Dates = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string id;
    std::string query;
    Dates dates;
  };
  const std::vector<Case> cases = {
      {"act_1", "", {{"2026-02-16", "2026-03-17"}}},  // last_30d
      {"act_1", "date_preset=today", {{"2026-03-18", "2026-03-18"}}},
      {"c1", "date_preset=yesterday", {{"2026-03-17", "2026-03-17"}}},
      {"t1", "date_preset=last_7d&time_increment=all_days", {{"2026-03-11", "2026-03-17"}}},
      {"a1",
       "date_preset=last_3d&time_increment=1",
       {{"2026-03-15", "2026-03-15"}, {"2026-03-16", "2026-03-16"}, {"2026-03-17", "2026-03-17"}}},
      {"act_1",
       "date_preset=this_month&time_increment=7",
       {{"2026-03-01", "2026-03-07"}, {"2026-03-08", "2026-03-14"}, {"2026-03-15", "2026-03-18"}}},
      {"c1", "date_preset=last_month&time_increment=monthly", {{"2026-02-01", "2026-02-28"}}},
      {"c1", "date_preset=this_week_mon_today", {{"2026-03-16", "2026-03-18"}}},
      {"c1", "date_preset=last_week_sun_sat", {{"2026-03-08", "2026-03-14"}}},
      // Today is a Wednesday.
      {"c1", "date_preset=last_week_mon_sun", {{"2026-03-09", "2026-03-15"}}},
      {"c1", "date_preset=this_week_sun_today", {{"2026-03-15", "2026-03-18"}}},
      {"t1", "date_preset=last_year", {{"2025-01-01", "2025-12-31"}}},
      {"t1", "date_preset=this_quarter", {{"2026-01-01", "2026-03-18"}}},
      {"a1", "date_preset=last_14d", {{"2026-03-04", "2026-03-17"}}},
      {"a1", "date_preset=last_28d", {{"2026-02-18", "2026-03-17"}}},
      {"a1", "date_preset=last_90d", {{"2025-12-18", "2026-03-17"}}},
      {"t1", "date_preset=last_quarter", {{"2025-10-01", "2025-12-31"}}},
      {"t1",
       "date_preset=this_year&time_increment=monthly",
       {{"2026-01-01", "2026-01-31"}, {"2026-02-01", "2026-02-28"}, {"2026-03-01", "2026-03-18"}}},
      {"a1", "date_preset=maximum", {{"2023-02-18", "2026-03-18"}}},
      {"a1",
       "time_range=%7B%22since%22%3A%222026-01-30%22%2C%22until%22%3A%222026-03-02%22%7D"
       "&time_increment=monthly",
       {{"2026-01-30", "2026-01-31"}, {"2026-02-01", "2026-02-28"}, {"2026-03-01", "2026-03-02"}}},
      // a time range wins over a preset
      {"act_1",
       "date_preset=today&time_range=%7B%22since%22%3A%222024-02-28%22%2C%22until%22%3A%222024-03-"
       "01%22%7D&time_increment=1",
       {{"2024-02-28", "2024-02-28"}, {"2024-02-29", "2024-02-29"}, {"2024-03-01", "2024-03-01"}}},
      // nothing is delivered after today: no day after it, but a whole range keeps its end
      {"act_1",
       "time_range=%7B%22since%22%3A%222026-03-17%22%2C%22until%22%3A%222026-03-25%22%7D"
       "&time_increment=1",
       {{"2026-03-17", "2026-03-17"}, {"2026-03-18", "2026-03-18"}}},
      {"act_1",
       "time_range=%7B%22since%22%3A%222026-03-17%22%2C%22until%22%3A%222026-03-25%22%7D",
       {{"2026-03-17", "2026-03-25"}}},
      {"act_1",
       "time_range=%7B%22since%22%3A%222026-03-19%22%2C%22until%22%3A%222026-03-25%22%7D",
       {}},
  };
  const std::map<std::string, std::vector<std::string>> identity = {
      {"act_1", {"account_id", "1", "account_name", "Main"}},
      {"c1",
       {"account_id", "1", "account_name", "Main", "campaign_id", "c1", "campaign_name", "Spring"}},
      {"t1",
       {"account_id", "1", "account_name", "Main", "campaign_id", "c1", "campaign_name", "Spring",
        "adset_id", "t1", "adset_name", "Nights"}},
      {"a1",
       {"account_id", "1", "account_name", "Main", "campaign_id", "c1", "campaign_name", "Spring",
        "adset_id", "t1", "adset_name", "Nights", "ad_id", "a1", "ad_name", "Banner"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + "?" + c.query);
    const Json body = get(c.id, c.query + "&limit=100&" + ROW_FIELDS);
    ASSERT_TRUE(body["data"].is_array()) << body;
    Dates dates;
    for (const Json& row : body["data"]) {
      dates.emplace_back(row.value("date_start", ""), row.value("date_stop", ""));
      std::vector<std::string> expected_keys;
      const std::vector<std::string>& ids = identity.at(c.id);
      for (std::size_t i = 0; i < ids.size(); i += 2) {
        expected_keys.push_back(ids[i]);
        EXPECT_EQ(row.value(ids[i], ""), ids[i + 1]) << row;
      }
      for (const char* f :
           {"spend", "impressions", "clicks", "ctr", "cpc", "reach", "date_start", "date_stop"})
        expected_keys.push_back(f);
      EXPECT_EQ(keys_of(row), expected_keys);
    }
    EXPECT_EQ(dates, c.dates);
  }
}

// Metrics are text, agree with one another, and are the same for a day whenever it is asked;
// a period holds the sum of its days.
TEST_F(SimInsights, MetricsAgreeWithOneAnotherAndWithTheirDays) {
  const std::string march =
      "time_range=%7B%22since%22%3A%222026-03-01%22%2C%22until%22%3A%222026-03-14%22%7D";
  const std::string fields = "&fields=spend,impressions,clicks,ctr,cpc,reach,cpm,frequency";
  for (const std::string id : {"act_1", "c1", "t1", "a1"}) {
    SCOPED_TRACE(id);
    const Json days = get(id, march + "&time_increment=1&limit=100" + fields)["data"];
    const Json whole = get(id, march + fields)["data"];
    ASSERT_EQ(days.size(), 14u);
    ASSERT_EQ(whole.size(), 1u);
    double spend = 0, impressions = 0, clicks = 0, max_reach = 0;
    std::vector<Json> rows(days.begin(), days.end());
    rows.push_back(whole[0]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Json& row = rows[i];
      SCOPED_TRACE(row.dump());
      for (const char* f :
           {"spend", "impressions", "clicks", "ctr", "cpc", "reach", "cpm", "frequency"})
        ASSERT_TRUE(row[f].is_string()) << f;
      EXPECT_THAT(row["spend"].get<std::string>(), ::testing::MatchesRegex("[0-9]+\\.[0-9][0-9]"));
      const double spent = std::stod(row["spend"].get<std::string>());
      const double im = std::stod(row["impressions"].get<std::string>());
      const double cl = std::stod(row["clicks"].get<std::string>());
      const double re = std::stod(row["reach"].get<std::string>());
      EXPECT_GT(cl, 0);
      EXPECT_GT(re, 0);
      EXPECT_LE(re, im);
      EXPECT_NEAR(std::stod(row["ctr"].get<std::string>()), cl / im * 100, 1e-6);
      EXPECT_NEAR(std::stod(row["cpc"].get<std::string>()), spent / cl, 1e-6);
      EXPECT_NEAR(std::stod(row["cpm"].get<std::string>()), spent / im * 1000, 1e-6);
      EXPECT_NEAR(std::stod(row["frequency"].get<std::string>()), im / re, 1e-6);
      if (i + 1 < rows.size()) {
        spend += spent;
        impressions += im;
        clicks += cl;
        max_reach = std::max(max_reach, re);
      } else {
        EXPECT_NEAR(spent, spend, 0.005);
        EXPECT_EQ(im, impressions);
        EXPECT_EQ(cl, clicks);
        EXPECT_GE(re, max_reach);
      }
    }
    // A day's numbers do not depend on when it is asked about; another node's differ.
    s.set_time(TODAY_NOON + 40 * 86400);
    EXPECT_EQ(get(id, march + "&time_increment=1&limit=100" + fields)["data"], days);
    s.set_time(TODAY_NOON);
    EXPECT_NE(get(id == "c1" ? "t1" : "c1",
                  march + "&time_increment=1&limit=100" + fields)["data"][0]["spend"],
              days[0]["spend"]);
  }
}

// Sorted over the whole report, then paged as any listing: the next address keeps the question.
TEST_F(SimInsights, SortedThenLimitedAndPaged) {
  struct Case {
    std::string sort;
    std::string field;  // compared, asked for in fields or not
    bool descending;
  };
  for (const Case& c : std::vector<Case>{{"%5B%22spend_descending%22%5D", "spend", true},
                                         {"impressions_ascending", "impressions", false},
                                         {"%5B%22clicks_descending%22%5D", "clicks", true}}) {
    SCOPED_TRACE(c.sort);
    std::string target =
        "/v1/a1/insights?date_preset=last_30d&time_increment=1&limit=7&sort=" + c.sort +
        "&fields=" + (c.field == "clicks" ? "spend" : c.field);
    std::vector<std::size_t> sizes;
    std::vector<std::string> days;
    for (int guard = 0; guard < 10 && !target.empty(); ++guard) {
      auto r = client.Get(target, AUTH);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << r->body;
      const Json page = body_of(r);
      sizes.push_back(page["data"].size());
      for (const Json& row : page["data"]) days.push_back(row["date_start"]);
      target = page["paging"].value("next", "");
      if (!target.empty()) target = target.substr(s.base_url().size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 7, 7, 7, 2}));
    // The order is that of the field's values in the rows of each day.
    const Json all =
        get("a1", "date_preset=last_30d&time_increment=1&limit=100&fields=" + c.field)["data"];
    std::vector<std::pair<double, std::string>> by_value;
    for (const Json& row : all)
      by_value.emplace_back(std::stod(row[c.field].get<std::string>()), row["date_start"]);
    std::stable_sort(by_value.begin(), by_value.end(), [&](const auto& x, const auto& y) {
      return c.descending ? x.first > y.first : x.first < y.first;
    });
    std::vector<std::string> expected;
    for (const auto& [value, day] : by_value) expected.push_back(day);
    EXPECT_EQ(days, expected);
  }
}

// A path's or a form's text decodes each %XX escape and, in a form, each '+'; what is no escape
// stays as it is, wherever it stands, in a run of any length.
TEST(SimText, PercentDecodingTakesEscapesAndLeavesTheRest) {
  struct Case {
    std::string text;
    bool plus_is_space;
    std::string decoded;
  };
  const std::string run(1u << 20, 'a');
  const std::vector<Case> cases = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"a%41b", false, "aAb"},
      {"%2f%2F", false, "//"},
      {"caf%C3%A9", false, "caf\xC3\xA9"},
      {"a%00b", false, std::string("a\0b", 3)},
      {"a+b", true, "a b"},
      {"a+b", false, "a+b"},
      {"%2B+", true, "+ "},
      {"++", true, "  "},
      {"%", true, "%"},
      {"x%4", false, "x%4"},
      {"x%41", false, "xA"},
      {"%zz", true, "%zz"},
      {"%4%41", false, "%4A"},
      {"%%41", false, "%A"},
      {"%+41", true, "% 41"},
      {"%41" + run + "+" + run + "%4", true, "A" + run + " " + run + "%4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::percent_decode(c.text, c.plus_is_space), c.decoded)
        << c.text.substr(0, 40) << (c.plus_is_space ? " (a form)" : "");
  }
}

// A row that lacks the field sorted by comes last, ascending or descending, for a metric and for a
// date alike.
TEST(SimInsightsSort, ARowWithoutTheSortFieldComesLast) {
  sim::Simulator s;
  s.seed(Json::parse(R"({"nodes": [{"type": "Ledger", "fields": {"id": "act_1"}, "insights": [
      {"spend": "2.00", "date_start": "2026-03-02", "id": "b"},
      {"date_start": "2026-03-04", "id": "none"},
      {"spend": "1.00", "id": "undated"},
      {"spend": "3.00", "date_start": "2026-03-01", "id": "c"}]}]})"));
  httplib::Client client(s.base_url());
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"spend_ascending", {"undated", "b", "c", "none"}},
      {"spend_descending", {"c", "b", "undated", "none"}},
      {"date_start_ascending", {"c", "b", "none", "undated"}},
      {"date_start_descending", {"none", "b", "c", "undated"}},
  };
  for (const auto& [sort, order] : cases) {
    auto r = client.Get("/v1/act_1/insights?sort=" + sort, AUTH);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const Json body = body_of(r);
    std::vector<std::string> ids;
    for (const Json& row : body["data"]) ids.push_back(row["id"]);
    EXPECT_EQ(ids, order) << sort;
  }
}

// A report split by breakdowns has a row for each value of each dimension in each period, carrying
// its values, and the rows of a period add up to the period's row unsplit. orvo's --breakdown
// asks for it.
TEST_F(SimInsights, BreakdownsSplitTheRowsIntoPartsThatAddUp) {
  const std::vector<std::string> dimensions(std::begin(kinnet_business::INSIGHTS_BREAKDOWNS),
                                            std::end(kinnet_business::INSIGHTS_BREAKDOWNS));
  const std::string base =
      "date_preset=last_7d&time_increment=1&limit=5000&fields=spend,impressions,clicks,reach";
  const Json unsplit = get("c1", base)["data"];
  ASSERT_EQ(unsplit.size(), 7u);
  std::vector<std::vector<std::string>> asked;
  for (const auto& d : dimensions) asked.push_back({d});
  asked.push_back({"age", "gender"});
  asked.push_back({"country", "publisher_platform", "device_platform"});
  for (const auto& dims : asked) {
    SCOPED_TRACE(::testing::PrintToString(dims));
    const Json rows = get("c1", base + "&breakdowns=" + form_encoded(Json(dims).dump()))["data"];
    std::map<std::string, std::map<std::string, double>> sums;  // by day, by metric
    std::map<std::string, std::set<std::string>> values;        // by dimension
    std::set<std::string> cells;                                // day and values
    for (const Json& row : rows) {
      std::string cell = row["date_start"];
      for (const auto& d : dims) {
        ASSERT_TRUE(row.contains(d) && row[d].is_string() && row[d] != "") << row;
        values[d].insert(row[d].get<std::string>());
        cell += "/" + row[d].get<std::string>();
      }
      cells.insert(cell);
      EXPECT_EQ(row["campaign_id"], "c1");
      for (const char* m : {"spend", "impressions", "clicks", "reach"})
        sums[row["date_start"]][m] += std::stod(row[m].get<std::string>());
    }
    // Every combination of the values, once a day.
    std::size_t combinations = 1;
    for (const auto& d : dims) {
      EXPECT_GE(values[d].size(), 2u) << d;
      combinations *= values[d].size();
    }
    EXPECT_EQ(rows.size(), unsplit.size() * combinations);
    EXPECT_EQ(cells.size(), rows.size());
    for (const Json& row : unsplit)
      for (const char* m : {"spend", "impressions", "clicks", "reach"})
        EXPECT_NEAR(sums[row["date_start"]][m], std::stod(row[m].get<std::string>()), 1e-6)
            << row["date_start"] << " " << m;
  }
  const Json refused = get("c1", base + "&breakdowns=%5B%22hour%22%5D", 400);
  EXPECT_EQ(refused["error"]["code"], 100);
  EXPECT_THAT(refused["error"]["message"].get<std::string>(),
              StartsWith("(#100) breakdowns takes age, gender, country"));

  orvo::testing::Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const Result r = orvo.run({"ads", "insights", "get", "--campaign-id", "c1", "--breakdown", "age",
                             "--date-preset", "yesterday"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(r.out)["data"];
  std::vector<std::string> ages;
  for (const Json& row : report) ages.push_back(row["age"]);
  EXPECT_THAT(ages, ElementsAre("18-24", "25-34", "35-44", "45-54", "55-64", "65+"));
}

// A dimension asked more than once splits the report once, where it was first asked: orvo sends a
// repeated --breakdown as given, and the report is the one asked without the repeats.
TEST_F(SimInsights, ARepeatedBreakdownSplitsTheRowsOnce) {
  const std::string base = "date_preset=last_7d&time_increment=1&limit=5000&fields=spend,reach";
  const auto report = [&](const std::vector<std::string>& dims) {
    return get("c1", base + "&breakdowns=" + form_encoded(Json(dims).dump()))["data"];
  };
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"age", "age"}, {"age"}},
      {{"gender", "age", "gender"}, {"gender", "age"}},
      {{"country", "country", "country", "device_platform"}, {"country", "device_platform"}},
  };
  for (const auto& [asked, once] : cases) {
    SCOPED_TRACE(::testing::PrintToString(asked));
    const Json expected = report(once);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(report(asked), expected);
  }

  orvo::testing::Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const auto printed = [&](const std::vector<std::string>& breakdowns) {
    std::vector<std::string> args = {"ads", "insights",      "get",      "--campaign-id",
                                     "c1",  "--date-preset", "yesterday"};
    for (const auto& b : breakdowns) args.insert(args.end(), {"--breakdown", b});
    const Result r = orvo.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string once = printed({"gender", "age"});
  EXPECT_EQ(Json::parse(once)["data"].size(), 18u);
  EXPECT_EQ(printed({"gender", "AGE", "Gender"}), once);
}

TEST_F(SimInsights, QuestionsThePlatformRefusesAreRefused) {
  struct Case {
    std::string id;
    std::string query;
    int status;
    std::string message;  // the start of the error's message; empty for a report
  };
  const std::string range =
      "time_range=%7B%22since%22%3A%22{S}%22%2C%22until%22%3A%222026-03-01%22%7D";
  auto since = [&](const std::string& day) { return orvo::testing::subst(range, {{"{S}", day}}); };
  const std::vector<Case> cases = {
      {"nobody", "", 400, "Unsupported get request. Object with ID 'nobody'"},
      {"k1", "", 400,
       "(#100) Tried accessing nonexisting field (insights) on node type (AdCreative)"},
      {"c1", "date_preset=last_week", 400, "(#100) date_preset must be one of"},
      {"c1", since("2026-02-30"), 400, "(#100) time_range must be"},
      {"c1", "time_range=2026-01-01", 400, "(#100) time_range must be"},
      {"c1", since("2026-03-02"), 400, "(#100) time_range's since (2026-03-02) is after"},
      // a report reaches back 37 months from today
      {"c1", since("2023-02-17"), 400, "(#3018) The start date of the time range cannot be"},
      {"c1", since("2023-02-18"), 200, ""},
      {"c1", since("2023-02-19"), 200, ""},
      {"c1", "time_increment=0", 400, "(#100) time_increment must be"},
      {"c1", "time_increment=89", 200, ""},
      {"c1", "time_increment=90", 200, ""},
      {"c1", "time_increment=91", 400, "(#100) time_increment must be"},
      {"c1", "time_increment=weekly", 400, "(#100) time_increment must be"},
      {"c1", "fields=spend,likes", 400, "(#100) likes is not valid for fields param"},
      {"c1", "sort=%5B%22spend%22%5D", 400, "(#100) sort takes"},
      {"c1", "sort=likes_descending", 400, "(#100) sort takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + "?" + c.query);
    const Json body = get(c.id, c.query, c.status);
    if (c.message.empty()) {
      EXPECT_TRUE(body["data"].is_array()) << body;
      continue;
    }
    EXPECT_EQ(body["error"]["code"], c.message.rfind("(#3018)", 0) == 0 ? 3018 : 100) << body;
    EXPECT_THAT(body["error"]["message"].get<std::string>(), StartsWith(c.message));
  }
}

// A campaign, ad set and ad made in the session have a report as soon as they exist.
TEST_F(SimInsights, NodesCreatedInTheSessionHaveAReport) {
  auto campaign = client.Post("/v1/act_1/campaigns", AUTH,
                              "name=Fresh&objective=OUTCOME_SALES&status=PAUSED", FORM);
  ASSERT_TRUE(campaign);
  const std::string c = body_of(campaign)["id"];
  auto adset = client.Post("/v1/act_1/adsets", AUTH, "name=Set&campaign_id=" + c, FORM);
  ASSERT_TRUE(adset);
  const std::string t = body_of(adset)["id"];
  auto creative = client.Post("/v1/act_1/adcreatives", AUTH, "name=Look", FORM);
  ASSERT_TRUE(creative);
  const std::string k = body_of(creative)["id"];
  auto ad = client.Post(
      "/v1/act_1/ads", AUTH,
      "name=Look&tranche_id=" + t + "&creative=%7B%22creative_id%22%3A%22" + k + "%22%7D", FORM);
  ASSERT_TRUE(ad);
  const std::string a = body_of(ad)["id"];
  const Json row = get(a, "date_preset=today")["data"][0];
  EXPECT_EQ(row, (Json{{"account_id", "1"},
                       {"account_name", "Main"},
                       {"campaign_id", c},
                       {"campaign_name", "Fresh"},
                       {"adset_id", t},
                       {"adset_name", "Set"},
                       {"ad_id", a},
                       {"ad_name", "Look"},
                       {"spend", row["spend"]},
                       {"impressions", row["impressions"]},
                       {"date_start", "2026-03-18"},
                       {"date_stop", "2026-03-18"}}));
}

// A seed file's rows for a node are served in place of made ones, sorted and paged as asked.
TEST_F(SimInsights, ASeededReportIsServedSortedAndPaged) {
  s.seed(Json::parse(R"({"nodes": [
      {"type": "Ledger", "parent": "me", "edge": "ledgers", "fields": {"id": "act_9"}},
      {"type": "Campaign", "parent": "act_9", "edge": "campaigns", "fields": {"id": "c2"},
       "insights": [{"spend": "1.00", "date_start": "2025-01-01", "date_stop": "2025-01-01"},
                    {"spend": "3.50", "date_start": "2025-01-02", "date_stop": "2025-01-02"},
                    {"spend": "2.25", "note": "as written"}]}]})"));
  const Json first = get("c2", "date_preset=today&fields=clicks&sort=spend_descending&limit=2");
  EXPECT_EQ(first["data"], Json::parse(R"([
      {"spend": "3.50", "date_start": "2025-01-02", "date_stop": "2025-01-02"},
      {"spend": "2.25", "note": "as written"}])"));
  auto next =
      client.Get(first["paging"]["next"].get<std::string>().substr(s.base_url().size()), AUTH);
  ASSERT_TRUE(next);
  EXPECT_EQ(body_of(next)["data"], Json::parse(R"([
      {"spend": "1.00", "date_start": "2025-01-01", "date_stop": "2025-01-01"}])"));
  EXPECT_FALSE(body_of(next)["paging"].contains("next"));

  struct Bad {
    std::string node;
    std::string message;
  };
  for (const Bad& b : std::vector<Bad>{
           {R"({"type": "Campaign", "fields": {"id": "c3"}, "insights": {"spend": "1"}})",
            R"(node 2 (id "c3") has "insights" that is not a list of report rows)"},
           {R"({"type": "Campaign", "fields": {"id": "c3"}, "insights": [{}, "row"]})",
            R"(node 2 (id "c3") has "insights" whose row 2 is not a JSON object)"},
           {R"({"type": "Page", "fields": {"id": "c3"}, "insights": []})",
            R"(node 2 (id "c3") has "insights", which only a Ledger, Campaign, Tranche or Ad has)"},
       }) {
    SCOPED_TRACE(b.node);
    try {
      s.seed(Json::parse(R"({"nodes": [{"type": "Ledger", "fields": {"id": "act_2"}}, )" + b.node +
                         "]}"));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
    EXPECT_FALSE(s.node("act_2"));
  }
}

// A campaign without a budget and one with, an ad set, a creative and an uploaded image, made as a
// client makes them.
class SimRefusals : public SimTest {
 protected:
  SimRefusals() {
    campaign = made("act_1/campaigns", "name=Plain&objective=OUTCOME_SALES&status=ACTIVE");
    budget_campaign =
        made("act_1/campaigns", "name=Budget&objective=OUTCOME_SALES&daily_budget=5000");
    tranche = made("act_1/adsets", "name=T&status=ACTIVE&campaign_id=" + campaign);
    creative = made("act_1/adcreatives", "name=K");
    auto uploaded = client.Post(
        "/v1/act_1/adimages", AUTH,
        httplib::MultipartFormDataItems{{"filename", orvo::testing::png(), "a.png", "image/png"}});
    if (!uploaded || uploaded->status != 200) ADD_FAILURE() << "the image is refused";
    image = s.nodes_of("AdImage").at(0)["id"];
  }

  std::string made(const std::string& path, const std::string& form) {
    auto r = client.Post("/v1/" + path, AUTH, form, FORM);
    if (!r || r->status != 200) ADD_FAILURE() << path << " " << form;
    return r && r->status == 200 ? body_of(r)["id"].get<std::string>() : "";
  }

  // The records of every kind a create can make, as the store holds them.
  std::vector<std::size_t> stored() const {
    std::vector<std::size_t> counts;
    for (const char* type : {"Campaign", "Tranche", "Ad", "AdCreative", "AdImage"})
      counts.push_back(s.nodes_of(type).size());
    return counts;
  }

  std::string campaign, budget_campaign, tranche, creative, image;
};

std::string creative_field(const std::string& key, const std::string& id) {
  return "&creative=%7B%22" + key + "%22%3A%22" + id + "%22%7D";
}

TEST_F(SimRefusals, CreatesNamingNoRecordOfTheRightKindOrASecondBudgetAreRefused) {
  struct Case {
    std::string path;
    std::string form;
    std::string message;  // {C} the campaign, {B} the one with a budget, {T} {K} {I}
    std::string title;    // empty: none
    std::string content_type = FORM;
  };
  const std::string budget_rule =
      "(#100) More than one budget specified: campaign {B} has a budget of its own, so an ad set "
      "under it cannot have a daily_budget or lifetime_budget.";
  const std::vector<Case> cases = {
      {"act_1/adsets", "name=N&campaign_id=120000000000999",
       "(#100) Param campaign_id must be the id of an existing campaign, not '120000000000999'.",
       "Invalid campaign"},
      {"act_1/adsets", "name=N&campaign_id={T}",
       "(#100) Param campaign_id must be the id of an existing campaign, not '{T}'.",
       "Invalid campaign"},
      {"act_1/adsets", "name=N",
       "(#100) Param campaign_id is required: the id of an existing campaign.", "Missing campaign"},
      {"act_1/adsets", "name=N&campaign_id={B}&daily_budget=1000", budget_rule,
       "More than one budget specified"},
      {"act_1/adsets", "name=N&campaign_id={B}&lifetime_budget=1", budget_rule,
       "More than one budget specified"},
      {"act_1/ads", "name=N&tranche_id=120000000000999" + creative_field("creative_id", "{K}"),
       "(#100) Param tranche_id must be the id of an existing ad set, not '120000000000999'.",
       "Invalid ad set"},
      {"act_1/ads", "name=N&tranche_id={C}" + creative_field("creative_id", "{K}"),
       "(#100) Param tranche_id must be the id of an existing ad set, not '{C}'.",
       "Invalid ad set"},
      {"act_1/ads", "name=N&tranche_id={T}" + creative_field("creative_id", "2"),
       "(#100) Param creative must be the id of an existing ad creative, not '2'.",
       "Invalid ad creative"},
      {"act_1/ads", "name=N&tranche_id={T}" + creative_field("creative_id", "{I}"),
       "(#100) Param creative must be the id of an existing ad creative, not '{I}'.",
       "Invalid ad creative"},
      {"act_1/ads", "name=N&tranche_id={T}" + creative_field("id", "{T}"),
       "(#100) Param creative must be the id of an existing ad creative, not '{T}'.",
       "Invalid ad creative"},
      {"act_1/ads", "name=N&tranche_id={T}",
       "(#100) Param creative is required: the id of an existing ad creative.",
       "Missing ad creative"},
      {"act_1/adsets", "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nN",
       "Malformed request body.", "", "multipart/form-data; boundary=b"},
      {"act_1/adimages",
       "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nN\r\n--b--\r\n",
       "(#100) The upload is missing its file part 'filename'.", "",
       "multipart/form-data; boundary=b"},
  };
  const std::map<std::string, std::string> ids = {{"{C}", campaign},
                                                  {"{B}", budget_campaign},
                                                  {"{T}", tranche},
                                                  {"{K}", creative},
                                                  {"{I}", image}};
  const std::vector<std::size_t> before = stored();
  for (const Case& c : cases) {
    const std::string form = orvo::testing::subst(c.form, ids);
    auto listed_before = client.Get("/v1/" + c.path, AUTH);
    ASSERT_TRUE(listed_before) << form;
    auto r = client.Post("/v1/" + c.path, AUTH, form, c.content_type);
    ASSERT_TRUE(r) << form;
    EXPECT_EQ(r->status, 400) << form;
    const Json error = body_of(r)["error"];
    EXPECT_EQ(error["message"], orvo::testing::subst(c.message, ids)) << form;
    EXPECT_EQ(error["type"], "KinnetApiException") << form;
    EXPECT_EQ(error["code"], 100) << form;
    if (c.title.empty()) {
      EXPECT_FALSE(error.contains("error_user_title")) << form;
    } else {
      EXPECT_EQ(error["error_user_title"], c.title) << form;
      EXPECT_FALSE(error.value("error_user_msg", "").empty()) << form;
    }
    EXPECT_EQ(stored(), before) << "nothing is stored: " << form;
    auto listed = client.Get("/v1/" + c.path, AUTH);
    ASSERT_TRUE(listed) << form;
    EXPECT_EQ(body_of(listed)["data"], body_of(listed_before)["data"]) << form;
  }

  // What the platform takes: a budget of 0 is none, a budget under a campaign without one, and a
  // creative named by "id" as well as by "creative_id".
  for (const char* form :
       {"name=N&campaign_id={B}&daily_budget=0", "name=N&campaign_id={C}&daily_budget=1000"}) {
    EXPECT_FALSE(made("act_1/adsets", orvo::testing::subst(form, ids)).empty()) << form;
  }
  for (const char* key : {"creative_id", "id"}) {
    EXPECT_FALSE(
        made("act_1/ads", "name=N&tranche_id=" + tranche + creative_field(key, creative)).empty())
        << key;
  }
}

// What a user of orvo sees of the refusals: the failed request with the platform's words for it,
// and nothing made.
TEST_F(SimRefusals, OrvoReportsTheRefusalsAndMakesNothing) {
  orvo::testing::Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  TempDir dir;
  const std::vector<std::string> tranche_options = {
      "--name",          "N",           "--optimization-goal",   "LINK_CLICKS",
      "--billing-event", "IMPRESSIONS", "--targeting-countries", "US"};
  const std::vector<std::string> creative_options = {
      "--name", "N", "--page-id", "P", "--link-url", "https://e.com", "--image"};
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {orvo::testing::concat({"ads", "tranche", "create", "120000000000999"}, tranche_options),
       "\nNo campaign has the id '120000000000999'.\n"},
      {orvo::testing::concat(
           {"ads", "tranche", "create", budget_campaign, "--daily-budget", "1000"},
           tranche_options),
       "(#100) More than one budget specified: campaign " + budget_campaign},
      {{"ads", "ad", "create", "120000000000999", "--name", "N", "--creative-id", "2"},
       "\nNo ad set has the id '120000000000999'.\n"},
      {{"ads", "ad", "create", tranche, "--name", "N", "--creative-id", image},
       "\nNo ad creative has the id '" + image + "'.\n"},
      {orvo::testing::concat(
           {"ads", "creative", "create"},
           orvo::testing::concat(creative_options, {dir.write("fake.png", "hello")})),
       "\nThe file 'fake.png' is empty or not an image."},
      {orvo::testing::concat({"ads", "creative", "create"},
                             orvo::testing::concat(creative_options, {dir.write("empty.png", "")})),
       "\nThe file 'empty.png' is empty or not an image."},
  };
  const std::vector<std::size_t> before = stored();
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    const Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 4) << label << r.err;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.shown)) << label;
    EXPECT_EQ(stored(), before) << label;
  }
}

TEST_F(SimRefusals, UploadsThatAreNoImageAreRefused) {
  struct Case {
    std::string content;
    bool image;
  };
  const std::string png = orvo::testing::png();
  const std::string webp = std::string("RIFF\x04\0\0\0WEBP", 12);
  const std::vector<Case> cases = {
      {"", false},
      {"hello", false},
      {png, true},
      {png.substr(0, 8), true},   // the whole signature
      {png.substr(0, 7), false},  // one byte short of it
      {"\xFF\xD8\xFF", true},
      {"\xFF\xD8", false},
      {"GIF87a", true},
      {"GIF89a;", true},
      {"GIF88a", false},
      {"BM", true},
      {"B", false},
      {webp, true},
      {webp.substr(0, 11), false},
      {std::string("RIFF\x04\0\0\0WAVE", 12), false},  // a RIFF file of another kind
      {" " + png, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = s.nodes_of("AdImage").size();
    auto r = client.Post("/v1/act_1/adimages", AUTH,
                         httplib::MultipartFormDataItems{{"filename", c.content, "fake.png", ""}});
    ASSERT_TRUE(r) << c.content;
    if (c.image) {
      EXPECT_EQ(r->status, 200) << c.content << " " << r->body;
      EXPECT_EQ(s.nodes_of("AdImage").size(), before + 1) << c.content;
      continue;
    }
    EXPECT_EQ(r->status, 400) << c.content;
    const Json error = body_of(r)["error"];
    EXPECT_EQ(
        error["message"],
        "(#100) Invalid image file 'fake.png': it must be a JPEG, PNG, GIF, BMP or WebP image.")
        << c.content;
    EXPECT_EQ(error["code"], 100) << c.content;
    EXPECT_EQ(error["error_user_title"], "Invalid image") << c.content;
    EXPECT_EQ(s.nodes_of("AdImage").size(), before) << "nothing is stored: " << c.content;
  }
}

TEST_F(SimRefusals, AnImageIsNoRecordThatItsIdReaches) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    const std::string target = "/v1/" + image;
    httplib::Result r = std::string(method) == "GET"    ? client.Get(target + "?fields=name", AUTH)
                        : std::string(method) == "POST" ? client.Post(target, AUTH, "name=x", FORM)
                                                        : client.Delete(target, AUTH);
    ASSERT_TRUE(r) << method;
    EXPECT_EQ(r->status, 400) << method;
    EXPECT_EQ(body_of(r), unknown_id(image)) << method;
  }
  const std::vector<Json> images = s.nodes_of("AdImage");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]["name"], "a.png") << "the image is still there, unchanged";
}

TEST_F(SimRefusals, PausesShowInTheEffectiveStatusOfWhatIsBelow) {
  const std::string ad = made("act_1/ads", "name=A&status=ACTIVE&tranche_id=" + tranche +
                                               creative_field("creative_id", creative));
  struct Step {
    std::string id;  // "" reads only
    std::string status;
    std::vector<std::string> shown;  // the campaign's, the ad set's and the ad's effective_status
  };
  const std::vector<Step> steps = {
      {"", "", {"ACTIVE", "ACTIVE", "ACTIVE"}},
      {tranche, "PAUSED", {"ACTIVE", "PAUSED", "ADSET_PAUSED"}},
      {campaign, "PAUSED", {"PAUSED", "PAUSED", "CAMPAIGN_PAUSED"}},
      {tranche, "ACTIVE", {"PAUSED", "CAMPAIGN_PAUSED", "CAMPAIGN_PAUSED"}},
      {ad, "PAUSED", {"PAUSED", "CAMPAIGN_PAUSED", "PAUSED"}},
      {ad, "ACTIVE", {"PAUSED", "CAMPAIGN_PAUSED", "CAMPAIGN_PAUSED"}},
      {campaign, "ACTIVE", {"ACTIVE", "ACTIVE", "ACTIVE"}},
  };
  for (const Step& step : steps) {
    if (!step.id.empty()) {
      auto changed = client.Post("/v1/" + step.id, AUTH, "status=" + step.status, FORM);
      ASSERT_TRUE(changed);
      ASSERT_EQ(changed->status, 200) << changed->body;
    }
    std::vector<std::string> read, listed;
    for (const std::string& id : {campaign, tranche, ad}) {
      auto r = client.Get("/v1/" + id + "?fields=effective_status", AUTH);
      ASSERT_TRUE(r);
      read.push_back(body_of(r).value("effective_status", ""));
    }
    for (const char* edge : {"campaigns", "adsets", "ads"}) {
      auto r = client.Get(std::string("/v1/act_1/") + edge + "?fields=effective_status", AUTH);
      ASSERT_TRUE(r);
      listed.push_back(body_of(r)["data"].at(0).value("effective_status", ""));
    }
    EXPECT_EQ(read, step.shown) << step.id << " " << step.status;
    EXPECT_EQ(listed, step.shown) << step.id << " " << step.status;
  }
  // The pause is shown, not stored: the records keep their own.
  EXPECT_EQ(s.node(ad).value()["effective_status"], "ACTIVE");
}

// An update is checked by the rules a create is, against the record with the update merged in;
// what is refused changes nothing. A record stored without a field that a rule reads still takes
// an update of its other fields.
TEST_F(SimRefusals, UpdatesAreCheckedAsCreatesAre) {
  const std::string ad =
      made("act_1/ads", "name=A&tranche_id=" + tranche + creative_field("creative_id", creative));
  const std::string budget_tranche = made("act_1/adsets", "name=B&campaign_id=" + budget_campaign);
  const std::string bare = s.add("Tranche", {{"name", "Bare"}}, "act_1", "adsets");
  struct Case {
    std::string id;
    std::string form;
    std::string message;  // empty: taken
  };
  const std::string budget_rule = "(#100) More than one budget specified: campaign {B}";
  const std::vector<Case> cases = {
      {"{A}", creative_field("creative_id", "999").substr(1),
       "(#100) Param creative must be the id of an existing ad creative, not '999'."},
      {"{A}", creative_field("creative_id", "{T}").substr(1),
       "(#100) Param creative must be the id of an existing ad creative, not '{T}'."},
      {"{A}", "tranche_id={C}",
       "(#100) Param tranche_id must be the id of an existing ad set, not '{C}'."},
      {"{BT}", "daily_budget=2000", budget_rule},
      {"{BT}", "lifetime_budget=1", budget_rule},
      {"{T}", "campaign_id={B}&daily_budget=2000", budget_rule},
      {"{T}", "campaign_id=999",
       "(#100) Param campaign_id must be the id of an existing campaign, not '999'."},
      {"{BT}", "daily_budget=0", ""},
      {"{T}", "daily_budget=2000", ""},
      {"{A}", "name=Renamed" + creative_field("creative_id", "{K}"), ""},
      {"{BARE}", "name=Still bare&daily_budget=100", ""},
  };
  const std::map<std::string, std::string> ids = {
      {"{C}", campaign}, {"{B}", budget_campaign}, {"{T}", tranche}, {"{K}", creative},
      {"{A}", ad},       {"{BT}", budget_tranche}, {"{BARE}", bare}};
  for (const Case& c : cases) {
    const std::string id = orvo::testing::subst(c.id, ids);
    const std::string form = orvo::testing::subst(c.form, ids);
    SCOPED_TRACE(c.id + " " + form);
    const std::optional<Json> before = s.node(id);
    auto r = client.Post("/v1/" + id, AUTH, form, FORM);
    ASSERT_TRUE(r);
    if (c.message.empty()) {
      EXPECT_EQ(r->status, 200) << r->body;
      continue;
    }
    EXPECT_EQ(r->status, 400);
    const Json error = body_of(r)["error"];
    EXPECT_THAT(error["message"].get<std::string>(),
                StartsWith(orvo::testing::subst(c.message, ids)));
    EXPECT_EQ(error["code"], 100);
    EXPECT_EQ(s.node(id), before) << "nothing is changed";
  }
}

// What orvo's users do: an update the platform refuses fails with its words.
TEST_F(SimRefusals, OrvoReportsARefusedUpdate) {
  const std::string ad =
      made("act_1/ads", "name=A&tranche_id=" + tranche + creative_field("creative_id", creative));
  const std::string budget_tranche = made("act_1/adsets", "name=B&campaign_id=" + budget_campaign);
  orvo::testing::Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  for (const auto& [args, shown] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"ads", "ad", "update", ad, "--creative-id", "999"},
            "existing ad creative, not '999'."},
           {{"ads", "tranche", "update", budget_tranche, "--daily-budget", "2000"},
            "More than one budget specified"}}) {
    const Result r = orvo.run(args);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_THAT(r.err, ::testing::HasSubstr(shown));
  }
  EXPECT_FALSE(s.node(budget_tranche)->contains("daily_budget"));
}

// The platform deletes none of an ad account, a user, a business or a page: each is refused as an
// unsupported delete and stays; what may be deleted still is.
TEST(SimDeletes, WhatThePlatformKeepsIsRefusedAndStays) {
  sim::Simulator s;
  s.add_sandbox();
  httplib::Client client(s.base_url());
  const std::string campaign = s.add("Campaign", {{"name", "C"}}, "act_1000", "campaigns");
  for (const char* id : {"act_1000", "me", "900100200300400", "1000200030004000"}) {
    SCOPED_TRACE(id);
    auto r = client.Delete(std::string("/v1/") + id, AUTH);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    Json expected = unknown_id(id);
    std::string message = expected["error"]["message"];
    message.replace(0, std::string("Unsupported get").size(), "Unsupported delete");
    expected["error"]["message"] = message;
    EXPECT_EQ(body_of(r), expected);
    EXPECT_TRUE(s.node(id));
  }
  auto gone = client.Delete("/v1/" + campaign, AUTH);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 200);
  EXPECT_FALSE(s.node(campaign));
  // As orvo's users met it: the account is not deleted, and the pages are still listed.
  orvo::testing::Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1000";
  for (const char* id : {"act_1000", "me"}) {
    SCOPED_TRACE(id);
    s.clear_requests();
    const Result r = orvo.run({"ads", "campaign", "delete", id, "--force"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: API error (100): Unsupported delete request. Object with ID '" +
                              std::string(id) + "'",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("Deleted"), std::string::npos) << r.err;
    // The name is read first, then the delete is sent once.
    const auto sent = s.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_TRUE(s.node(id));
  }
  const Result pages = orvo.run({"--output", "json", "ads", "page", "list"});
  EXPECT_EQ(pages.status, 0) << pages.err;
  EXPECT_EQ(ids_of(pages.out).size(), 3u);
}

// A creative speaks for a page that the account's business owns or serves; a product set's filter
// is JSON. Both are checked on create and on update.
TEST(SimReferences, ACreativesPageAndAProductSetsFilterAreChecked) {
  sim::Simulator s;
  s.add_sandbox();
  s.add("Ledger", {{"id", "act_1"}, {"name", "No business"}});
  httplib::Client client(s.base_url());
  const auto story = [](const std::string& page) {
    return "name=K&object_story_spec=" + form_encoded(Json{{"page_id", page}}.dump());
  };
  const auto filter = [](const std::string& text) { return "name=S&filter=" + form_encoded(text); };
  const std::string slices = "800100200300400/catalog_slices";
  struct Case {
    std::string path;
    std::string form;
    std::string title;  // empty: taken
  };
  const std::vector<Case> cases = {
      {"act_1000/adcreatives", story("42"), "Invalid page"},
      {"act_1000/adcreatives", story("800100200300400"), "Invalid page"},
      {"act_1000/adcreatives", story("1000200030004000"), ""},
      {"act_1000/adcreatives", story("1000200030004002"), ""},
      {"act_1/adcreatives", story("42"), ""},
      {slices, filter(R"({"availability":)"), "Invalid filter"},
      {slices, filter("in stock"), "Invalid filter"},
      {slices, filter(R"(["availability"])"), "Invalid filter"},
      {slices, filter(R"({"availability": {"eq": "in stock"}})"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.form);
    const std::size_t creatives = s.nodes_of("AdCreative").size();
    const std::size_t sets = s.nodes_of("CatalogSlice").size();
    auto r = client.Post("/v1/" + c.path, AUTH, c.form, FORM);
    ASSERT_TRUE(r);
    if (c.title.empty()) {
      EXPECT_EQ(r->status, 200) << r->body;
      continue;
    }
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(body_of(r)["error"]["code"], 100);
    EXPECT_EQ(body_of(r)["error"]["error_user_title"], c.title);
    EXPECT_EQ(s.nodes_of("AdCreative").size(), creatives);
    EXPECT_EQ(s.nodes_of("CatalogSlice").size(), sets);
  }
  // Updates: the same rules.
  const std::string creative = s.nodes_of("AdCreative").at(0)["id"];
  auto moved = client.Post("/v1/" + creative, AUTH, story("42").substr(7), FORM);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 400);
  EXPECT_EQ(body_of(moved)["error"]["error_user_title"], "Invalid page");
  auto refiltered =
      client.Post("/v1/8001002003006001", AUTH, filter(R"({"availability":)").substr(7), FORM);
  ASSERT_TRUE(refiltered);
  EXPECT_EQ(refiltered->status, 400);
  EXPECT_EQ(body_of(refiltered)["error"]["error_user_title"], "Invalid filter");
  EXPECT_EQ(s.node("8001002003006001").value()["filter"],
            Json::parse(R"({"availability": {"eq": "in stock"}})"));
}

TEST_F(SimRefusals, ACreativeIsActiveUnlessMadeOtherwise) {
  const std::string paused = made("act_1/adcreatives", "name=P&status=PAUSED");
  const std::string added = s.add("AdCreative", {{"name", "Added"}}, "act_1", "adcreatives");
  for (const auto& [id, status] : std::vector<std::pair<std::string, std::string>>{
           {creative, "ACTIVE"}, {paused, "PAUSED"}, {added, "ACTIVE"}}) {
    auto r = client.Get("/v1/" + id + "?fields=name,status", AUTH);
    ASSERT_TRUE(r);
    EXPECT_EQ(keys_of(body_of(r)), (std::vector<std::string>{"name", "status", "id"})) << id;
    EXPECT_EQ(body_of(r)["status"], status) << id;
  }
  auto listed = client.Get("/v1/act_1/adcreatives?fields=status", AUTH);
  ASSERT_TRUE(listed);
  std::vector<std::string> statuses;
  const Json page = body_of(listed);
  for (const auto& c : page["data"]) statuses.push_back(c["status"]);
  EXPECT_THAT(statuses, ElementsAre("ACTIVE", "PAUSED", "ACTIVE"));
}

TEST(SimLog, RecordsDecodedAndRawRequests) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "a/b"}});
  httplib::Client client(s.base_url());
  client.set_url_encode(false);  // send the target exactly as written
  httplib::Headers headers = {{"Authorization", "Bearer test-token"}, {"X-Trace", "7"}};
  ASSERT_TRUE(client.Post("/v2/a%2Fb/campaigns?fields=a%2Cb&q=x+y", headers,
                          "z=1&name=A+%26+B&objective=OUTCOME_SALES&empty=", FORM));
  ASSERT_TRUE(client.Get("/v2/a%2Fb", headers));
  auto log = s.requests();
  ASSERT_EQ(log.size(), 2u);
  const sim::RecordedRequest& post = log[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.version, "v2");
  EXPECT_EQ(post.path, "a/b/campaigns");
  EXPECT_EQ(post.raw_path, "a%2Fb/campaigns");
  EXPECT_THAT(post.query, ElementsAre(Pair("fields", "a,b"), Pair("q", "x y")));
  EXPECT_THAT(post.form, ElementsAre(Pair("z", "1"), Pair("name", "A & B"),
                                     Pair("objective", "OUTCOME_SALES"), Pair("empty", "")));
  EXPECT_EQ(post.form_json("z"), Json(1));
  EXPECT_EQ(post.form_json("name"), Json("A & B"));
  EXPECT_THROW(post.form_value("absent"), std::out_of_range);
  EXPECT_EQ(post.headers.at("x-trace"), "7");
  EXPECT_EQ(post.headers.at("authorization"), "Bearer test-token");
  EXPECT_EQ(log[1].method, "GET");
  s.clear_requests();
  EXPECT_TRUE(s.requests().empty());
}

TEST(SimAuth, RefusesMissingOrWrongTokensAndLogsThem) {
  const Json refused = Json::parse(
      R"({"error": {"message": "Invalid OAuth access token.", "type": "OAuthException", "code": 190}})");
  struct Case {
    std::string sim_token;
    std::optional<std::string> header;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"test-token", std::nullopt, 401},
           {"test-token", "Bearer wrong", 401},
           {"test-token", "Basic test-token", 401},
           {"test-token", "Bearer test-token", 200},
           {"", "Bearer ", 401},
           {"", std::nullopt, 401},
           {"", "Bearer anything", 200},
       }) {
    sim::Simulator s(c.sim_token);
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
    httplib::Client client(s.base_url());
    httplib::Headers h;
    if (c.header) h.emplace("Authorization", *c.header);
    auto r = client.Get("/v1/act_1", h);
    ASSERT_TRUE(r);
    std::string label = c.sim_token + " / " + c.header.value_or("(none)");
    EXPECT_EQ(r->status, c.status) << label;
    EXPECT_EQ(body_of(r),
              c.status == 401 ? refused : Json::parse(R"({"name": "Main", "id": "act_1"})"))
        << label;
    EXPECT_EQ(s.requests().size(), 1u) << label;
  }
}

TEST(SimFaults, EachFaultFiresOnceOnItsMatchingRequest) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  httplib::Client client(s.base_url());
  s.error_next("GET", "act_1", {{"message", "Try later"}, {"code", 2}}, 503, 1);
  sim::Fault raw;
  raw.method = "POST";
  raw.path = "act_1";
  raw.kind = sim::FaultKind::raw_body;
  raw.status = 502;
  raw.raw = "<html>Bad gateway</html>";
  s.fault(raw);
  s.add("Campaign", {{"id", "c1"}}, "act_1", "campaigns");
  sim::Fault drop;
  drop.method = "DELETE";
  drop.path = "c1";
  drop.kind = sim::FaultKind::drop;
  s.fault(drop);

  std::vector<int> gets;
  for (int i = 0; i < 3; ++i) gets.push_back(client.Get("/v1/act_1", AUTH)->status);
  EXPECT_THAT(gets, ElementsAre(200, 503, 200));

  auto faulted = client.Post("/v1/act_1", AUTH, "name=x", FORM);
  ASSERT_TRUE(faulted);
  EXPECT_EQ(faulted->status, 502);
  EXPECT_EQ(faulted->body, "<html>Bad gateway</html>");
  EXPECT_EQ(faulted->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(s.node("act_1").value()["name"], "Main") << "a faulted request changes nothing";

  client.set_read_timeout(5, 0);
  auto dropped = client.Delete("/v1/c1", AUTH);
  EXPECT_FALSE(dropped && dropped->status == 200 && dropped->body.size() > 4) << "transfer was cut";
  EXPECT_TRUE(s.node("c1"));
  auto retried = client.Delete("/v1/c1", AUTH);
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->status, 200);
  EXPECT_EQ(s.requests().size(), 6u) << "faulted requests are logged too";
}

TEST(SimFaults, DroppedTransferIsAnErrorForCurl) {
  // The SDK speaks through libcurl; it must see a failed transfer, neither a success nor a hang.
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}});
  sim::Fault drop;
  drop.method = "GET";
  drop.path = "act_1";
  drop.kind = sim::FaultKind::drop;
  s.fault(drop);
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string url = s.base_url() + "/v1/act_1";
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer test-token");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* sink) {
        static_cast<std::string*>(sink)->append(data, size * n);
        return size * n;
      });
  CURLcode first = curl_easy_perform(curl);
  received.clear();
  CURLcode second = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  EXPECT_EQ(first, CURLE_PARTIAL_FILE) << curl_easy_strerror(first);
  EXPECT_EQ(second, CURLE_OK) << curl_easy_strerror(second);
  EXPECT_EQ(received, R"({"id":"act_1"})");
}

// orvo-sim running in the background, killed at the end of the test whatever happens.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    out_ = fds[0];
    orvo::testing::SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), fds[1], 1);
    orvo::testing::SpawnVectors vectors(ORVO_SIM_BINARY, args, {});
    try {
      child_.emplace(ORVO_SIM_BINARY, actions.get(), vectors);
    } catch (...) {
      ::close(fds[1]);
      ::close(out_);
      throw;
    }
    ::close(fds[1]);
  }
  ~SimProcess() {
    child_.reset();
    ::close(out_);
  }
  // The first line printed: it comes at once, or once a hung start has been ended at its limit.
  std::string first_line() {
    std::string line;
    while (line.find('\n') == std::string::npos) {
      char buf[256];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }
  // Sends `signal` and returns the exit status.
  int stop(int signal) {
    ::kill(child_->pid(), signal);
    return child_->wait();
  }

 private:
  std::optional<orvo::testing::Child> child_;
  int out_ = -1;
};

std::string origin_of(const std::string& line) {
  const std::string prefix = "orvo-sim listening on ";
  EXPECT_THAT(line, ::testing::MatchesRegex("orvo-sim listening on http://127\\.0\\.0\\.1:[0-9]+"));
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "";
}

TEST(SimProgram, ServesTheSandboxUntilTerminated) {
  for (int signal : {SIGTERM, SIGINT}) {
    SimProcess p({});
    std::string origin = origin_of(p.first_line());
    ASSERT_FALSE(origin.empty());
    httplib::Client client(origin);
    auto r = client.Get("/v1/me/ledgers?fields=name,currency",
                        {{"Authorization", "Bearer any-token-at-all"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(body_of(r)["data"],
              Json::parse(R"([{"name": "Sandbox account", "currency": "USD", "id": "act_1000"}])"));
    EXPECT_EQ(p.stop(signal), 0);
  }
}

// As the README and scripts/try start it: orvo-sim with any token, and the sandbox account, whose
// business's pages `page list` finds, without showing a page's token, and whose catalog (the
// README names its id) every catalog group lists.
TEST(SimProgram, OrvoFindsTheSandboxRecordsAsANewcomerWould) {
  SimProcess p({});
  const std::string origin = origin_of(p.first_line());
  ASSERT_FALSE(origin.empty());
  const std::map<std::string, std::string> env = {{"ORVO_API_URL", origin},
                                                  {"ORVO_ACCESS_TOKEN", "sandbox-token"},
                                                  {"AD_ACCOUNT_ID", "act_1000"}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {{"ads", "page", "list"}, {"1000200030004000", "1000200030004001", "1000200030004002"}},
      {{"ads", "page", "get", "1000200030004002"}, {"1000200030004002"}},
      {{"ads", "catalog-entry", "list", "--catalog-id", "800100200300400"},
       {"8001002003004001", "8001002003004002", "8001002003004003"}},
      {{"ads", "catalog-source", "list", "--catalog-id", "800100200300400"}, {"8001002003005001"}},
      {{"ads", "catalog-slice", "list", "--catalog-id", "800100200300400"}, {"8001002003006001"}},
      {{"ads", "study", "list"}, {"700100200300401"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--output", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run_binary(ORVO_BINARY, args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids_of(r.out), c.ids);
    EXPECT_EQ(r.out.find("page-token"), std::string::npos) << r.out;
  }
  const Result guidance =
      run_binary(ORVO_BINARY, {"--output", "json", "ads", "guidance", "list"}, env);
  ASSERT_EQ(guidance.status, 0) << guidance.err;
  const Json rows = Json::parse(guidance.out);
  ASSERT_EQ(rows.size(), 2u) << guidance.out;
  EXPECT_EQ(rows[0]["type"], "BUDGET_LIMITED");
  EXPECT_EQ(rows[1]["type"], "CREATIVE_FATIGUE");
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(SimProgram, SeedsFromAFileAndChecksItsToken) {
  TempDir dir;
  std::string seed = dir.write("seed/nodes.json", R"({"nodes": [
      {"type": "Ledger", "fields": {"id": "act_9", "name": "Seeded"}},
      {"type": "Campaign", "parent": "act_9", "edge": "campaigns", "fields": {"name": "Launch"}}]})");
  SimProcess p({"--token", "secret", "--seed", seed});
  std::string origin = origin_of(p.first_line());
  ASSERT_FALSE(origin.empty());
  httplib::Client client(origin);
  auto wrong = client.Get("/v1/act_9/campaigns", {{"Authorization", "Bearer other"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto r = client.Get("/v1/act_9/campaigns", {{"Authorization", "Bearer secret"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(body_of(r)["data"].size(), 1u);
  EXPECT_EQ(body_of(r)["data"][0]["name"], "Launch");
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

// The seed file that --help shows as its example is one that orvo-sim loads and orvo lists.
TEST(SimProgram, HelpShowsASeedFileThatServes) {
  const Result help = run_binary(ORVO_SIM_BINARY, {"--help"}, {});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::size_t example = help.out.find("\n{\"nodes\": [");
  ASSERT_NE(example, std::string::npos) << help.out;
  TempDir dir;
  const std::string seed = dir.write("seed.json", help.out.substr(example + 1));

  SimProcess p({"--seed", seed});
  const std::string origin = origin_of(p.first_line());
  ASSERT_FALSE(origin.empty());
  const std::map<std::string, std::string> env = {{"ORVO_API_URL", origin},
                                                  {"ORVO_ACCESS_TOKEN", "any-token"}};
  const Result ledgers =
      run_binary(ORVO_BINARY, {"--output", "json", "ads", "ledger", "list"}, env);
  ASSERT_EQ(ledgers.status, 0) << ledgers.err;
  EXPECT_EQ(ids_of(ledgers.out), std::vector<std::string>{"act_1"});
  const Result campaigns =
      run_binary(ORVO_BINARY,
                 {"--output", "json", "--ad-account-id", "act_1", "ads", "campaign", "list"}, env);
  ASSERT_EQ(campaigns.status, 0) << campaigns.err;
  const Json listed = Json::parse(campaigns.out);
  ASSERT_EQ(listed.size(), 1u) << campaigns.out;
  EXPECT_EQ(listed[0]["name"], "Spring sale");
  EXPECT_EQ(listed[0]["objective"], "OUTCOME_SALES");
  // Its report is the one the file holds.
  const Result report = run_binary(ORVO_BINARY,
                                   {"--ad-account-id", "act_1", "ads", "insights", "get",
                                    "--campaign-id", listed[0]["id"].get<std::string>()},
                                   env);
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(Json::parse(report.out)["data"], Json::parse(R"([{"spend": "12.50",
      "impressions": "1000", "date_start": "2026-03-01", "date_stop": "2026-03-31"}])"));
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(SimProgram, BadArgumentsExitWithStatusTwo) {
  TempDir dir;
  std::string not_json = dir.write("bad.json", "{nodes");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--port", "http"},
           {"--port", "70000"},
           {"--port"},
           {"--verbose"},
           {"--seed", dir.path() + "/absent.json"},
           {"--seed", not_json},
           {"--token", ""},
           {"--token="},
       }) {
    auto r = run_binary(ORVO_SIM_BINARY, args, {});
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_THAT(r.err, StartsWith("orvo-sim: ")) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
}

// Every option of the usage line is described on a line of its own, and no line of the help is
// wider than a terminal of 80 columns.
TEST(SimProgram, HelpDescribesEveryOptionWithin80Columns) {
  const Result help = run_binary(ORVO_SIM_BINARY, {"--help"}, {});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::vector<std::string> lines = orvo::testing::lines_of(help.out);
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> options;
  for (const std::string& word : orvo::testing::words_of(lines[0]))
    if (word.rfind("[--", 0) == 0) options.push_back(word.substr(1));
  EXPECT_EQ(options, (std::vector<std::string>{"--port", "--token", "--seed", "--page-size"}));
  for (const std::string& option : options) {
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(),
                    [&](const std::string& l) { return l.rfind("  " + option + " ", 0) == 0; }))
        << option << " is not described:\n"
        << help.out;
  }
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

// The help names every kind of record a seed file lists (a User only as "me"), the fields that
// tie records together, the dimensions a report splits by, and the figures of every bound.
TEST(SimProgram, HelpNamesTheTypesTheTiesAndTheBounds) {
  const Result help = run_binary(ORVO_SIM_BINARY, {"--help"}, {});
  ASSERT_EQ(help.status, 0) << help.err;
  std::vector<std::string> words;
  for (const auto& e : kinnet_business::EDGES)
    for (std::string_view type : {e.parent_type, e.child_type})
      if (type != "User" && e.can_list) words.emplace_back(type);
  for (const char* word :
       {"campaign_id", "tranche_id", "adset_id", "age", "gender", "country", "publisher_platform",
        "device_platform", "platform_position", "impression_device"})
    words.emplace_back(word);
  words.push_back(std::to_string(sim::MAX_FORM_BODY) + " bytes");
  words.push_back(std::to_string(sim::MAX_FORM_FIELDS) + " fields");
  words.push_back(std::to_string(sim::MAX_PARTS) + " parts");
  words.push_back(std::to_string(sim::MAX_HEAD_BYTES) + " bytes");
  words.push_back(std::to_string(sim::MAX_SEED_FILE) + " bytes");
  words.push_back(std::to_string(sim::MAX_JSON_DEPTH) + " levels");
  words.push_back(std::to_string(sim::MAX_CONNECTIONS) + " connections");
  words.push_back(std::to_string(sim::MAX_HEAD_TIME.count() / 1000) + " seconds");
  words.push_back(std::to_string(sim::MAX_REQUEST_TIME.count() / 1000) + " seconds");
  // A figure and its unit may be broken across lines.
  std::string text = help.out;
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const std::string& word : words) EXPECT_THAT(text, ::testing::HasSubstr(word));
}

// A record of a kind that has a status shows it as its effective_status, as the platform does,
// whether seeded or created, unless it carries its own; an update of the status sets both.
TEST(SimStatus, EffectiveStatusFollowsTheStatus) {
  sim::Simulator s;
  s.seed(Json::parse(R"({"nodes": [
      {"type": "Ledger", "parent": "me", "edge": "ledgers", "fields": {"id": "act_1"}},
      {"type": "Campaign", "parent": "act_1", "edge": "campaigns",
       "fields": {"id": "c1", "status": "PAUSED"}},
      {"type": "Tranche", "parent": "act_1", "edge": "adsets",
       "fields": {"id": "t1", "status": "ACTIVE", "campaign_id": "c1"}},
      {"type": "Ad", "parent": "act_1", "edge": "ads",
       "fields": {"id": "a1", "status": "ACTIVE", "effective_status": "CAMPAIGN_PAUSED"}},
      {"type": "Ad", "parent": "act_1", "edge": "ads", "fields": {"id": "a2"}},
      {"type": "AdCreative", "parent": "act_1", "edge": "adcreatives",
       "fields": {"id": "k1", "status": "ACTIVE"}}]})"));
  httplib::Client client(s.base_url());
  auto created = client.Post(
      "/v1/act_1/ads", AUTH,
      "name=N&status=PAUSED&tranche_id=t1&creative=%7B%22creative_id%22%3A%22k1%22%7D", FORM);
  ASSERT_TRUE(created);
  const std::string a3 = body_of(created)["id"];
  auto updated = client.Post("/v1/a1", AUTH, "status=PAUSED", FORM);
  ASSERT_TRUE(updated);
  auto renamed = client.Post("/v1/t1", AUTH, "name=Renamed", FORM);
  ASSERT_TRUE(renamed);
  const std::vector<std::pair<std::string, Json>> cases = {
      {"c1", "PAUSED"}, {"t1", "ACTIVE"}, {"a1", "PAUSED"},
      {"a2", nullptr},  {"k1", nullptr},  {a3, "PAUSED"},
  };
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    const Json node = s.node(id).value();
    EXPECT_EQ(node.value("effective_status", Json()), expected);
  }
}

// The sandbox account has a value in every column of `ledger list`, as a real account has.
TEST(SimSandbox, TheAccountFillsEveryColumnOfLedgerList) {
  sim::Simulator s;
  s.add_sandbox();
  orvo::testing::Orvo orvo(s);
  const Result r = orvo.run({"--output", "json", "ads", "ledger", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json listed = Json::parse(r.out);
  ASSERT_EQ(listed.size(), 1u) << r.out;
  for (const char* column : {"id", "name", "account_status", "currency", "timezone_name"}) {
    EXPECT_TRUE(listed[0].contains(column) && !listed[0][column].is_null() &&
                listed[0][column] != "")
        << column << " in " << r.out;
  }
  EXPECT_EQ(listed[0]["account_status"], 1);
}

const char* const KNOWN_TYPES =
    "Ad, AdCreative, AdImage, AdStudy, AdVideo, Business, Campaign, CatalogEntry, CatalogSlice, "
    "CatalogSource, Ledger, Page, ProductCatalog, Recommendation, Tranche, User";

// A seed node of a type the platform does not have (a misspelt one) is refused, naming the type and
// the node by its place and id; nothing of the file is stored.
TEST(SimSeed, AnUnknownTypeIsRefusedNamingItsNode) {
  struct Case {
    std::string nodes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"type": "Ledger", "fields": {"id": "act_1"}},
          {"type": "Campagin", "parent": "act_1", "edge": "campaigns", "fields": {"id": "c1"}})",
       std::string(R"(node 2 (id "c1") has an unknown type "Campagin"; the known types are )") +
           KNOWN_TYPES},
      {R"({"type": "ad", "fields": {"name": "N"}})",
       std::string(R"(node 1 has an unknown type "ad"; the known types are )") + KNOWN_TYPES},
      {R"({"type": "Ledger", "fields": {"id": "act_1"}},
          {"type": "Campaign", "parent": "act_1", "edge": "campaigns", "fields": {"id": "c1"}},
          {"type": "Campaign", "parent": "act_2", "edge": "campaigns", "fields": {"id": "c2"}})",
       R"(node 3 (id "c2") has the parent "act_2", which names no node of the file; )"
       R"(a Campaign's parent is the id of a Ledger of the file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    sim::Simulator s;
    try {
      s.seed(Json::parse(R"({"nodes": [)" + c.nodes + "]}"));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(s.node("act_1"));
  }
}

// A seed node listed under a campaign or an ad set is given the ids of what it hangs from, wherever
// the two stand in the file, and shows a pause above it; an ad that names only its campaign shows
// the campaign's pause.
TEST(SimSeed, ANodeTakesTheIdsOfWhatItHangsFrom) {
  sim::Simulator s;
  s.seed(Json::parse(R"({"nodes": [
      {"type": "Ledger", "parent": "me", "edge": "ledgers", "fields": {"id": "act_1"}},
      {"type": "Ad", "parent": "t1", "edge": "ads",
       "fields": {"id": "a1", "status": "ACTIVE"}},
      {"type": "Campaign", "parent": "act_1", "edge": "campaigns",
       "fields": {"id": "c1", "status": "PAUSED"}},
      {"type": "Tranche", "parent": "c1", "edge": "adsets",
       "fields": {"id": "t1", "status": "ACTIVE"}},
      {"type": "Ad", "parent": "act_1", "edge": "ads",
       "fields": {"id": "a2", "status": "ACTIVE", "campaign_id": "c1"}},
      {"type": "Campaign", "parent": "act_1", "edge": "campaigns",
       "fields": {"id": "c2", "status": "ACTIVE"}},
      {"type": "Tranche", "parent": "c2", "edge": "adsets",
       "fields": {"id": "t2", "status": "PAUSED", "campaign_id": "c2"}},
      {"type": "Ad", "parent": "t2", "edge": "ads",
       "fields": {"id": "a3", "status": "ACTIVE", "tranche_id": "t2"}}]})"));
  struct Case {
    std::string id;
    std::map<std::string, std::string> ids;  // field: value, "" for absent
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"t1", {{"campaign_id", "c1"}}, "CAMPAIGN_PAUSED"},
      {"a1", {{"campaign_id", "c1"}, {"tranche_id", "t1"}, {"adset_id", "t1"}}, "CAMPAIGN_PAUSED"},
      {"a2", {{"campaign_id", "c1"}, {"tranche_id", ""}, {"adset_id", ""}}, "CAMPAIGN_PAUSED"},
      {"a3", {{"campaign_id", "c2"}, {"tranche_id", "t2"}, {"adset_id", "t2"}}, "ADSET_PAUSED"},
      {"c1", {{"campaign_id", ""}}, "PAUSED"},
  };
  httplib::Client client(s.base_url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Json node = s.node(c.id).value();
    for (const auto& [field, value] : c.ids) EXPECT_EQ(node.value(field, ""), value) << field;
    auto r = client.Get("/v1/" + c.id + "?fields=effective_status", AUTH);
    ASSERT_TRUE(r);
    EXPECT_EQ(body_of(r)["effective_status"], c.shown);
  }
  auto listed = client.Get("/v1/t1/ads?fields=effective_status", AUTH);
  ASSERT_TRUE(listed);
  EXPECT_EQ(body_of(listed)["data"], Json::parse(R"([{"effective_status": "CAMPAIGN_PAUSED",
      "id": "a1"}])"));
}

// Each seed file with one mistake is refused before orvo-sim serves, with status 2 and one line
// that names the node (its place and id), what is wrong and what would be right, and no usage,
// which is for a mistyped option. So is a file that cannot be read, with the system's reason.
TEST(SimSeed, AFileWithAMistakeIsRefusedSayingWhatWouldBeRight) {
  TempDir dir;
  const std::string ledger =
      R"({"type": "Ledger", "parent": "me", "edge": "ledgers", "fields": {"id": "act_1"}})";
  struct Case {
    std::string name;
    std::string text;  // without a text: the file is not written
    std::string message;
  };
  const std::vector<Case> cases = {
      {"edge.json", R"({"nodes": [)" + ledger + R"(,
          {"type": "Campaign", "parent": "act_1", "edge": "campaign", "fields": {"id": "c1"}}]})",
       R"(: node 2 (id "c1") has the edge "campaign", which a Ledger does not have; a Ledger's )"
       R"(edges are "campaigns", "adsets", "ads", "adcreatives", "adimages", "advideos", )"
       R"("ad_studies", "recommendations")"},
      {"lister.json", R"({"nodes": [)" + ledger + R"(,
          {"type": "Campaign", "parent": "act_1", "edge": "adsets", "fields": {"id": "c1"}}]})",
       R"(: node 2 (id "c1") has the edge "adsets", which lists Tranche nodes, not Campaign )"
       R"(nodes; a Ledger lists Campaign nodes under "campaigns")"},
      {"parent.json", R"({"nodes": [)" + ledger + R"(,
          {"type": "Campaign", "parent": "1", "edge": "campaigns", "fields": {"name": "N"}}]})",
       R"(: node 2 has the parent "1", which names no node of the file; a Campaign's parent is )"
       R"(the id of a Ledger of the file)"},
      {"ledger-parent.json",
       R"({"nodes": [{"type": "Ledger", "parent": "mee", "edge": "ledgers", "fields": {}}]})",
       R"(: node 1 has the parent "mee", which names no node of the file; a Ledger's parent is )"
       R"("me" or the id of a User of the file)"},
      {"me-edge.json",
       R"({"nodes": [{"type": "Ledger", "parent": "me", "edge": "ledger", "fields": {}}]})",
       R"(: node 1 has the edge "ledger", which "me" does not have; the edges of "me" are )"
       R"("ledgers")"},
      {"me-lister.json",
       R"({"nodes": [{"type": "Campaign", "parent": "me", "edge": "ledgers", "fields": {}}]})",
       R"(: node 1 has the edge "ledgers", which lists Ledger nodes, not Campaign nodes; "me" )"
       R"(lists no Campaign nodes)"},
      {"me-no-edge.json", R"({"nodes": [{"type": "Ledger", "parent": "me", "fields": {}}]})",
       R"(: node 1 has a "parent" but no "edge"; the edges of "me" are "ledgers")"},
      {"comma.json", "{\"nodes\": [\n  " + ledger + "\n  {\"type\": \"Campaign\"}]}",
       " is not valid JSON: line 3, column 3: syntax error while parsing array - unexpected '{'; "
       "expected ']'"},
      {"accent.json",
       "{\"nodes\": [{\"type\": \"Ledger\", \"fields\": {\"name\": \"\u00c9t\u00e9\" x",
       " is not valid JSON: line 1, column 56: syntax error while parsing object - invalid "
       "literal; last read: '\"\u00c9t\u00e9\" x'; expected '}'"},
      {"type.json",
       R"({"nodes": [{"type": "Campaing", "parent": "act_1", "edge": "campaigns",
                      "fields": {"id": "c1"}}]})",
       std::string(R"(: node 1 (id "c1") has an unknown type "Campaing"; the known types are )") +
           KNOWN_TYPES},
      {"twice.json", R"({"nodes": [)" + ledger + R"(,
          {"type": "Campaign", "parent": "act_1", "edge": "campaigns", "fields": {"id": "c1"}},
          {"type": "Ad", "parent": "act_1", "edge": "ads", "fields": {"id": "c1"}}]})",
       R"(: node 3 (id "c1") has the id of node 2; every node needs an id of its own)"},
      {"list.json", R"([{"type": "Ledger"}])", R"(: expected {"nodes": [...]})"},
      {"absent.json", "", "cannot read seed file {FILE}: No such file or directory"},
      {"", "", "cannot read seed file {FILE}: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.text.empty() ? dir.path() + "/" + c.name : dir.write(c.name, c.text);
    const std::string message = c.message.rfind("cannot", 0) == 0
                                    ? orvo::testing::subst(c.message, {{"{FILE}", file}})
                                    : "seed file " + file + c.message;
    // Were the file taken, orvo-sim would serve until this limit ends it.
    const Result r =
        run_binary(ORVO_SIM_BINARY, {"--seed", file}, {}, "", std::chrono::seconds(60));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "orvo-sim: " + message + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// A port that another program holds is refused with the system's reason, not shared.
TEST(SimProgram, ABusyPortIsRefusedSayingWhy) {
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // Were the port shared, orvo-sim would serve until this limit ends it.
  const Result r = run_binary(ORVO_SIM_BINARY, {"--port", port}, {}, "", std::chrono::seconds(60));
  ::close(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvo-sim: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  EXPECT_EQ(r.out, "");
}

// The subprocess runner feeds stdin while draining both outputs: a child that writes a lot before
// reading everything must not deadlock it.
TEST(SimSupport, RunBinaryPassesInputEnvironmentAndStatus) {
  std::string input;
  for (int i = 0; input.size() < (1 << 20); ++i) input += "line " + std::to_string(i) + "\n";
  auto r = run_binary(
      "/bin/sh",
      {"-c", "/bin/cat; echo \"[$ONLY][${HOME-unset}]\" >&2; /bin/cat /dev/null; exit 3"},
      {{"ONLY", "a b"}}, input);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(r.out == input);
  EXPECT_EQ(r.err, "[a b][unset]\n");

  auto closed = run_binary("/bin/sh", {"-c", "exec 0<&-; echo done"}, {}, input);
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(closed.out, "done\n");
}

TEST(SimSupport, TempDirWritesNestedFilesAndCleansUp) {
  std::string root;
  {
    TempDir dir;
    root = dir.path();
    std::string file = dir.write("a/b/c.txt", std::string("x\0y", 3));
    EXPECT_EQ(file, root + "/a/b/c.txt");
    auto r = run_binary("/bin/cat", {file}, {});
    EXPECT_EQ(r.out, std::string("x\0y", 3));
  }
  EXPECT_EQ(::access(root.c_str(), F_OK), -1);
}

}  // namespace

namespace {

TEST(SimStart, ABusyPortIsRefusedRatherThanShared) {
  sim::Simulator first;
  EXPECT_THROW(sim::Simulator second("", first.port()), std::runtime_error);
}

}  // namespace

namespace {

// JSON nested `depth` levels: lists, or objects each holding the next under "a".
std::string nested(std::size_t depth, bool objects = false) {
  if (objects) {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) out += "{\"a\":";
    return out + "1" + std::string(depth, '}');
  }
  return std::string(depth, '[') + std::string(depth, ']');
}

const std::string TOO_DEEP =
    " is JSON nested deeper than " + std::to_string(sim::MAX_JSON_DEPTH) + " levels.";

}  // namespace

// A value nested deeper than the platform takes is refused wherever the simulator reads JSON, as
// the platform's 400 with code 100, and the simulator serves on; one at the bound is read. The
// depth that used to end the simulator is among them.
TEST(SimBounds, JsonNestedTooDeepIsRefusedWhereverItIsRead) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  const std::string campaign = s.add("Campaign", {{"name", "C"}}, "act_1", "campaigns");
  httplib::Client client(s.base_url());
  struct Place {
    std::string method;
    std::string path;
    std::string name;         // the form or query parameter
    std::string others = "";  // the rest of a form that a create requires
  };
  const std::vector<Place> places = {
      {"POST", "act_1/campaigns", "name", "&objective=OUTCOME_SALES"},
      {"POST", "act_1/adcreatives", "object_story_spec"},
      {"POST", "act_1/adcreatives", "asset_feed_spec"},
      {"POST", campaign, "name"},
      {"GET", "act_1/insights", "sort"},
      {"GET", "act_1/insights", "time_range"},
  };
  const std::size_t bound = sim::MAX_JSON_DEPTH;
  for (const Place& p : places) {
    for (const auto& [depth, objects] :
         std::vector<std::pair<std::size_t, bool>>{{bound - 1, false},
                                                   {bound, false},
                                                   {bound, true},
                                                   {bound + 1, false},
                                                   {bound + 1, true},
                                                   {100000, false}}) {
      // A query is at most 8 KiB (httplib's bound): deeper values cannot reach the simulator.
      if (p.method == "GET" && (objects || depth > bound + 1)) continue;
      SCOPED_TRACE(p.path + " " + p.name + " " + std::to_string(depth) + (objects ? " {" : " ["));
      const std::string value = form_encoded(nested(depth, objects));
      auto r = p.method == "POST"
                   ? client.Post("/v1/" + p.path, AUTH, p.name + "=" + value + p.others, FORM)
                   : client.Get("/v1/" + p.path + "?" + p.name + "=" + value, AUTH);
      ASSERT_TRUE(r) << "the simulator answers";
      const std::string message = body_of(r).value("error", Json::object()).value("message", "");
      if (depth > bound) {
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(body_of(r)["error"]["code"], 100);
        EXPECT_EQ(message, "(#100) Param " + p.name + TOO_DEEP);
        continue;
      }
      EXPECT_EQ(message.find("nested deeper"), std::string::npos) << message;
      if (p.method == "POST") {
        EXPECT_EQ(r->status, 200) << r->body;
      }
    }
  }
  // Stored at the bound, and still served.
  auto stored = client.Get("/v1/" + campaign + "?fields=name", AUTH);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_EQ(body_of(stored)["name"], Json::parse(nested(bound, true)));
}

namespace {

// A seed file whose node's fields hold a value nested this deep, four levels below the file's top.
std::string seed_nested(std::size_t depth) {
  return R"({"nodes": [{"type": "Ledger", "fields": {"id": "act_1", "x": )" + nested(depth - 4) +
         "}}]}";
}

}  // namespace

// A seed file is read up to its bounds, nested and in size, and refused past them saying where;
// orvo-sim says so and ends, also for a file that never ends.
TEST(SimBounds, ASeedFileIsBoundedInDepth) {
  TempDir dir;
  const std::size_t bound = sim::MAX_JSON_DEPTH;
  for (std::size_t depth : {bound - 1, bound, bound + 1}) {
    SCOPED_TRACE(depth);
    const std::string file = dir.write("deep.json", seed_nested(depth));
    if (depth <= bound) {
      sim::Simulator s;
      s.seed(sim::read_seed_file(file));
      EXPECT_EQ(s.node("act_1").value()["x"], Json::parse(nested(depth - 4)));
      continue;
    }
    try {
      sim::read_seed_file(file);
      ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
      // The place of the list that opens one level too deep: the value's first is the fifth level.
      const std::size_t at = seed_nested(depth).find('[', 12) + (bound + 1 - 5);
      EXPECT_EQ(std::string(e.what()), "seed file " + file + " is nested deeper than " +
                                           std::to_string(bound) + " levels " +
                                           "at line 1, column " + std::to_string(at + 1));
    }
  }
}

TEST(SimBounds, ASeedFileIsBoundedInSize) {
  // Reading two files of 128 MiB takes the sanitised simulator a minute or more on a busy machine;
  // the Release build tests the bound, and the other seed tests the same reader under the
  // sanitizers.
  if (orvo::testing::SANITIZED)
    GTEST_SKIP() << "the largest seed files are read in the Release build";
  TempDir dir;
  const std::string nodes = R"({"nodes": [{"type": "Ledger", "fields": {"id": "act_1"}}]})";
  for (std::size_t size : {sim::MAX_SEED_FILE - 1, sim::MAX_SEED_FILE, sim::MAX_SEED_FILE + 1}) {
    SCOPED_TRACE(size);
    const std::string file = dir.write("big.json", nodes + std::string(size - nodes.size(), ' '));
    if (size <= sim::MAX_SEED_FILE) {
      EXPECT_EQ(sim::read_seed_file(file), Json::parse(nodes));
    } else {
      try {
        sim::read_seed_file(file);
        ADD_FAILURE() << "taken";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "seed file " + file + " is larger than 134217728 bytes");
      }
    }
    ::unlink(file.c_str());
  }
}

TEST(SimBounds, OrvoSimEndsOnASeedFileItCannotTake) {
  TempDir dir;
  const std::string deep = dir.write("deep.json", seed_nested(200000));
  for (const std::string& file : {std::string("/dev/zero"), deep}) {
    const Result r =
        run_binary(ORVO_SIM_BINARY, {"--seed", file}, {}, "", std::chrono::seconds(60));
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_THAT(r.err, StartsWith("orvo-sim: seed file " + file + " is ")) << file;
  }
}

namespace {

// A connection to the simulator on which the test writes what it likes.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Far past any bound of the simulator's: a test judges what came, not when.
    timeval wait{120, 0};
    if (connected_) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // False once the simulator has closed its end.
  bool send(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Whether something (or the end) comes within `within`.
  bool readable(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
  }
  // Whatever the simulator sends until it closes the connection.
  std::string answer() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

std::string error_message(const std::string& answer) {
  const std::size_t body = answer.find("\r\n\r\n");
  if (body == std::string::npos) return "";
  const Json parsed = Json::parse(answer.substr(body + 4), nullptr, false);
  if (!parsed.is_object()) return "";
  return parsed.value("error", Json::object()).value("message", "");
}

// Sends `head`, then each byte of `rest` `every` apart, until the simulator answers or closes the
// connection, `done` is set, or a minute has passed (far past the bounds under test: without them
// the test still ends); the answer, if any.
std::string drip(int port, const std::string& head, const std::string& rest,
                 std::chrono::milliseconds every, const std::atomic<bool>& done) {
  RawConnection c(port);
  if (!c.connected() || !c.send(head)) return "";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (std::size_t i = 0; !done && std::chrono::steady_clock::now() < give_up && !c.readable(every);
       i = (i + 1) % rest.size())
    if (!c.send(rest.substr(i, 1))) break;
  ::shutdown(c.fd(), SHUT_WR);
  return c.answer();
}

const std::string CAMPAIGN_FORM = "name=C&objective=OUTCOME_SALES";

}  // namespace

// A form body is read up to its bound and refused past it as the platform refuses it, and the
// simulator serves on; an upload's file is not bounded, and with the request log off passes
// through without being kept, its hash the same.
TEST(SimBounds, AFormBodyIsBoundedAndAnUploadPassesThrough) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  httplib::Client client(s.base_url());
  // A sanitised simulator on a loaded machine takes seconds to answer a form this size: the
  // client waits as long as the simulator's own bound on a request.
  client.set_read_timeout(sim::MAX_REQUEST_TIME);
  client.set_write_timeout(sim::MAX_REQUEST_TIME);
  for (std::size_t size : {sim::MAX_FORM_BODY - 1, sim::MAX_FORM_BODY, sim::MAX_FORM_BODY + 1}) {
    SCOPED_TRACE(size);
    const std::size_t campaigns = s.nodes_of("Campaign").size();
    const std::string required = "objective=OUTCOME_SALES&name=";
    auto r = client.Post("/v1/act_1/campaigns", AUTH,
                         required + std::string(size - required.size(), 'a'), FORM);
    ASSERT_TRUE(r);
    if (size <= sim::MAX_FORM_BODY) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(s.nodes_of("Campaign").back()["name"].get<std::string>().size(),
                size - required.size());
    } else {
      EXPECT_EQ(r->status, 413);
      EXPECT_EQ(body_of(r)["error"]["code"], 100);
      EXPECT_EQ(body_of(r)["error"]["message"],
                "(#100) The request's form is larger than 33554432 bytes, more than the platform "
                "takes.");
      EXPECT_EQ(s.nodes_of("Campaign").size(), campaigns);
    }
    auto after = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
  // A body that httplib reads whole before it is handled (a PUT's, of no route) is held to the
  // bound as it comes, cut off past it with the refusal.
  for (std::size_t size : {sim::MAX_FORM_BODY, sim::MAX_FORM_BODY + 1, 4 * sim::MAX_FORM_BODY}) {
    SCOPED_TRACE(size);
    RawConnection c(s.port());
    ASSERT_TRUE(c.connected());
    c.send("PUT /v1/act_1 HTTP/1.1\r\nAuthorization: Bearer test-token\r\nContent-Length: " +
           std::to_string(size) + "\r\n\r\n");
    c.send(std::string(std::min(size, sim::MAX_FORM_BODY + 1), 'a'));
    const std::string answer = c.answer();
    if (size <= sim::MAX_FORM_BODY) {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 404 Not Found");
    } else {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large");
      EXPECT_EQ(error_message(answer),
                "(#100) The request's form is larger than 33554432 bytes, more than the platform "
                "takes.");
    }
  }
  // The text parts of a multipart body count as a form.
  auto text = client.Post(
      "/v1/act_1/adimages", AUTH,
      httplib::MultipartFormDataItems{{"name", std::string(sim::MAX_FORM_BODY + 1, 'a'), "", ""},
                                      {"filename", orvo::testing::png(), "a.png", "image/png"}});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 413);

  const std::string image = orvo::testing::png() + std::string(sim::MAX_FORM_BODY + 1, 'x');
  std::vector<std::string> hashes;
  for (bool keep : {true, false}) {
    s.set_request_log(keep);
    s.clear_requests();
    auto r =
        client.Post("/v1/act_1/adimages", AUTH,
                    httplib::MultipartFormDataItems{{"filename", image, "a.png", "image/png"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    hashes.push_back(body_of(r)["images"]["a.png"]["hash"]);
    EXPECT_EQ(s.requests().empty(), !keep);
    if (keep) {
      EXPECT_TRUE(s.requests().at(0).parts.at(0).content == image);
    }
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

// A form is read up to MAX_FORM_FIELDS fields, counted as the pieces between its '&'s, empty ones
// too, and refused past it with nothing stored; the simulator serves on. The form of empty fields
// that cost gigabytes to hold is among them.
TEST(SimBounds, AFormHoldsABoundedNumberOfFields) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  httplib::Client client(s.base_url());
  client.set_read_timeout(sim::MAX_REQUEST_TIME);
  client.set_write_timeout(sim::MAX_REQUEST_TIME);
  const std::size_t bound = sim::MAX_FORM_FIELDS;
  // Two fields, then empty ones up to the count.
  const auto form = [](std::size_t fields) { return CAMPAIGN_FORM + std::string(fields - 2, '&'); };
  // The last: a form of nothing but '&', its empty fields one more than its bytes.
  for (std::size_t fields : {bound - 1, bound, bound + 1, sim::MAX_FORM_BODY + 1}) {
    SCOPED_TRACE(fields);
    const std::size_t campaigns = s.nodes_of("Campaign").size();
    const std::string body =
        fields > sim::MAX_FORM_BODY ? std::string(fields - 1, '&') : form(fields);
    auto r = client.Post("/v1/act_1/campaigns", AUTH, body, FORM);
    ASSERT_TRUE(r);
    if (fields <= bound) {
      EXPECT_EQ(r->status, 200) << r->body;
      EXPECT_EQ(s.nodes_of("Campaign").size(), campaigns + 1);
    } else {
      EXPECT_EQ(r->status, 413);
      EXPECT_EQ(body_of(r)["error"]["code"], 100);
      EXPECT_EQ(body_of(r)["error"]["message"],
                "(#100) The request's form holds more than 1000 fields, more than the platform "
                "takes.");
      EXPECT_EQ(s.nodes_of("Campaign").size(), campaigns);
    }
    auto after = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
}

// A multipart body is read up to MAX_PARTS parts, its file part among them, and refused past it
// with nothing stored; the simulator serves on.
TEST(SimBounds, AMultipartBodyHoldsABoundedNumberOfParts) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  httplib::Client client(s.base_url());
  client.set_read_timeout(sim::MAX_REQUEST_TIME);
  const std::size_t bound = sim::MAX_PARTS;
  for (std::size_t parts : {bound - 1, bound, bound + 1, 100 * bound}) {
    SCOPED_TRACE(parts);
    const std::size_t images = s.nodes_of("AdImage").size();
    // The file part first: the parts past the bound are empty text parts.
    httplib::MultipartFormDataItems items{{"filename", orvo::testing::png(), "a.png", "image/png"}};
    items.resize(parts, {"tag", "", "", ""});
    auto r = client.Post("/v1/act_1/adimages", AUTH, items);
    ASSERT_TRUE(r);
    if (parts <= bound) {
      EXPECT_EQ(r->status, 200) << r->body;
      EXPECT_EQ(s.nodes_of("AdImage").size(), images + 1);
    } else {
      EXPECT_EQ(r->status, 413);
      EXPECT_EQ(body_of(r)["error"]["message"],
                "(#100) The request's body holds more than 1000 parts, more than the platform "
                "takes.");
      EXPECT_EQ(s.nodes_of("AdImage").size(), images);
    }
    auto after = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
}

// A request's head is read up to MAX_HEAD_BYTES, request line and headers up to the empty line,
// and answered past it with the platform's refusal, also when a line of it never ends; the
// simulator serves on.
TEST(SimBounds, ARequestHeadIsBoundedInBytes) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  const std::size_t bound = sim::MAX_HEAD_BYTES;
  // A head of `size` bytes, padded by header lines of 4,000 bytes and one of what is left (httplib
  // takes a line of 8 KiB at most).
  const auto head = [](std::size_t size) {
    std::string out =
        "GET /v1/act_1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer test-token\r\n";
    const std::size_t around = std::string("X-Pad: \r\n").size();
    while (size - out.size() - 2 > 8000)
      out += "X-Pad: " + std::string(4000 - around, 'p') + "\r\n";
    return out + "X-Pad: " + std::string(size - out.size() - 2 - around, 'p') + "\r\n\r\n";
  };
  for (const std::string& request :
       {head(bound - 1), head(bound), head(bound + 1), head(16 * bound),
        "GET /v1/act_1 HTTP/1.1\r\nX-Pad: " + std::string(16 * bound, 'p')}) {
    SCOPED_TRACE(request.size());
    RawConnection c(s.port());
    ASSERT_TRUE(c.connected());
    c.send(request);
    const std::string answer = c.answer();
    if (request.size() <= bound) {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    } else {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_EQ(error_message(answer),
                "(#100) The request's head is larger than 65536 bytes, more than the platform "
                "takes.");
    }
    httplib::Client client(s.base_url());
    auto after = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
}

// A request's head must arrive within the head's time bound, and the whole request within the
// request's, from when its connection is taken up: a client that sends a byte now and then is
// answered the refusal then, with nothing kept, and one well inside the bounds is served. Short
// bounds stand in for MAX_HEAD_TIME and MAX_REQUEST_TIME.
TEST(SimBounds, ARequestIsBoundedInTime) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  s.set_time_bounds(std::chrono::milliseconds(1500), std::chrono::milliseconds(3000));
  const std::string post =
      "POST /v1/act_1/campaigns HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Authorization: Bearer test-token\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
  const std::string whole =
      post + std::to_string(CAMPAIGN_FORM.size()) + "\r\n\r\n" + CAMPAIGN_FORM;
  struct Case {
    std::string name;
    std::string head;  // sent at once
    std::string rest;  // a byte every 100 ms, over and over
    std::string status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"well inside", "", whole.substr(whole.size() - 5), "HTTP/1.1 200 OK", ""},
      {"a head that never ends", "GET /v1/act_1 HTTP/1.1\r\n", "X-A: b\r\n",
       "HTTP/1.1 408 Request Timeout",
       "(#100) The request's head did not arrive within 1.5 seconds."},
      {"a body that never ends", post + "1000000\r\n\r\n", "a=b&", "HTTP/1.1 408 Request Timeout",
       "(#100) The request did not arrive within 3 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.clear_requests();
    const std::size_t campaigns = s.nodes_of("Campaign").size();
    std::atomic<bool> done{false};
    std::string answer;
    if (c.status == "HTTP/1.1 200 OK") {
      // The last bytes come 100 ms apart, then the answer.
      RawConnection raw(s.port());
      ASSERT_TRUE(raw.connected());
      raw.send(whole.substr(0, whole.size() - c.rest.size()));
      for (char byte : c.rest) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raw.send(std::string(1, byte));
      }
      answer = raw.answer();
      EXPECT_EQ(s.nodes_of("Campaign").size(), campaigns + 1);
    } else {
      answer = drip(s.port(), c.head, c.rest, std::chrono::milliseconds(100), done);
      EXPECT_EQ(error_message(answer), c.message);
      EXPECT_EQ(s.nodes_of("Campaign").size(), campaigns);
      EXPECT_TRUE(s.requests().empty());
    }
    EXPECT_EQ(status_line(answer), c.status);
    httplib::Client client(s.base_url());
    auto after = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
}

// Clients that each send a byte now and then, more of them than connections are served at once,
// hold their threads only until the head's time bound cuts them off: a request that came after
// them is then answered. Without the bound it would wait as long as they drip.
TEST(SimBounds, DrippingClientsAreCutOffAndTheOthersServed) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  const std::size_t threads = 4;
  s.set_max_connections(threads);
  s.set_time_bounds(std::chrono::milliseconds(1000), std::chrono::milliseconds(2000));
  const std::atomic<bool> done{false};
  std::vector<std::string> answers(threads + 2);
  std::vector<std::thread> drippers;
  for (std::size_t i = 0; i < answers.size(); ++i)
    drippers.emplace_back([&, i] {
      answers[i] = drip(s.port(), "GET /v1/act_1 HTTP/1.1\r\n", "X-A: b\r\n",
                        std::chrono::milliseconds(100), done);
    });
  // Every thread is taken before the request is sent (were one not, it would be answered sooner).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  httplib::Client client(s.base_url());
  client.set_read_timeout(std::chrono::seconds(60));
  auto r = client.Get("/v1/act_1", AUTH);
  // Those that waited for a thread are cut off once they have one.
  for (std::thread& t : drippers) t.join();
  ASSERT_TRUE(r) << "the request was not answered while the clients dripped";
  EXPECT_EQ(r->status, 200);
  // Cut off by the bound, not by their own end.
  for (const std::string& answer : answers)
    EXPECT_EQ(error_message(answer), "(#100) The request's head did not arrive within 1 second.");
}

// A client in the middle of its request does not hold up stop(), whatever the time bounds.
TEST(SimBounds, AClientInTheMiddleOfItsRequestDoesNotHoldUpStop) {
  auto s = std::make_unique<sim::Simulator>();
  s->set_time_bounds(std::chrono::hours(1), std::chrono::hours(1));
  RawConnection c(s->port());
  ASSERT_TRUE(c.connected());
  c.send("GET /v1/act_1 HTTP/1.1\r\n");
  // On its thread before the simulator stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    s.reset();
    stopped = true;
  });
  // Judged by the client's read: the simulator closes the connection when it stops, long before
  // the client gives up (120 s).
  EXPECT_EQ(c.answer(), "");
  stopper.join();
  EXPECT_TRUE(stopped);
}

// A thread that has served its connection serves the next: a run of requests one after another
// starts hardly any thread.
TEST(SimBounds, ConnectionsReuseTheirThreads) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  const auto task_ids = [] {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
      ids.insert(entry.path().filename());
    return ids;
  };
  const auto request = [&] {
    RawConnection c(s.port());
    c.send("GET /v1/act_1 HTTP/1.1\r\nAuthorization: Bearer test-token\r\n\r\n");
    return status_line(c.answer());
  };
  ASSERT_EQ(request(), "HTTP/1.1 200 OK");
  const std::set<std::string> before = task_ids();
  const std::size_t requests = 100;
  for (std::size_t i = 0; i < requests; ++i) ASSERT_EQ(request(), "HTTP/1.1 200 OK");
  std::size_t started = 0;
  for (const std::string& id : task_ids()) started += before.count(id) == 0;
  // One may be started when a request comes before the last thread is back waiting.
  EXPECT_LT(started, requests / 10);
}

namespace {

// How many of these client sockets have heard from the simulator (its refusal, or its close).
std::size_t cut_off(const std::vector<int>& fds) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  if (::poll(polled.data(), polled.size(), 0) < 0) return 0;
  return static_cast<std::size_t>(
      std::count_if(polled.begin(), polled.end(), [](const pollfd& p) { return p.revents != 0; }));
}

}  // namespace

// Clients that send part of a request head and then nothing hold a connection each, up to the
// bound, and lock nobody out: a request alongside them is answered while they wait. One past the
// bound waits for one of them to time out (httplib's read timeout, 5 s), and is answered.
TEST(SimBounds, IdleConnectionsLockNobodyOut) {
  const std::size_t bound = sim::MAX_CONNECTIONS;
  // Both ends of every connection are in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2 * bound + 64)
    GTEST_SKIP() << "the hard limit on open files, " << files.rlim_max << ", is below "
                 << 2 * bound + 64;
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

  // Closes the idle sockets however the case ends.
  struct Sockets {
    std::vector<int> fds;
    Sockets() = default;
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;
    ~Sockets() { close(); }
    void close() {
      for (int fd : fds) ::close(fd);
      fds.clear();
    }
  };

  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  for (std::size_t idle : {bound - 2, bound - 1, bound}) {
    SCOPED_TRACE(idle);
    Sockets sockets;
    for (std::size_t i = 0; i < idle; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      sockets.fds.push_back(fd);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(s.port()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      const std::string part = "GET /v1/act_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(part.size()));
    }
    // Each idle connection is on its thread before the request is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    httplib::Client client(s.base_url());
    client.set_read_timeout(60, 0);
    auto r = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Judged by what the idle clients heard when it was answered, not by how long it took: a
    // thread was free for it, or it waited for one whose idle client had been cut off.
    if (idle < bound)
      EXPECT_EQ(cut_off(sockets.fds), 0u);
    else
      EXPECT_GE(cut_off(sockets.fds), 1u);
    sockets.close();
    // Once they are gone, the next is answered.
    auto next = client.Get("/v1/act_1", AUTH);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
  }
}

namespace {

// A campaign is made with a name and an objective, as an ad set is with its campaign: one not
// given is refused in the platform's shape and nothing is made. A campaign stored without an
// objective still takes an update of its other fields.
TEST_F(SimRefusals, ACampaignIsMadeOnlyWithANameAndAnObjective) {
  const std::string no_name = "(#100) Param name is required: the campaign's name.";
  const std::string no_objective = "(#100) Param objective is required: the campaign's objective.";
  struct Case {
    std::string form;
    std::string message;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"", no_name, "Missing name"},
      {"objective=OUTCOME_SALES", no_name, "Missing name"},
      {"name=N", no_objective, "Missing objective"},
      {"name=N&status=PAUSED&daily_budget=5000", no_objective, "Missing objective"},
      {"status=PAUSED&daily_budget=5000", no_name, "Missing name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const std::vector<std::size_t> before = stored();
    auto listed_before = client.Get("/v1/act_1/campaigns", AUTH);
    ASSERT_TRUE(listed_before);
    auto r = client.Post("/v1/act_1/campaigns", AUTH, c.form, FORM);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    const Json error = body_of(r)["error"];
    EXPECT_EQ(error["message"], c.message);
    EXPECT_EQ(error["type"], "KinnetApiException");
    EXPECT_EQ(error["code"], 100);
    EXPECT_EQ(error["error_user_title"], c.title);
    EXPECT_FALSE(error.value("error_user_msg", "").empty());
    EXPECT_EQ(stored(), before) << "nothing is made";
    auto listed = client.Get("/v1/act_1/campaigns", AUTH);
    ASSERT_TRUE(listed);
    EXPECT_EQ(body_of(listed)["data"], body_of(listed_before)["data"]);
  }

  // What the platform takes.
  EXPECT_FALSE(made("act_1/campaigns", "name=N&objective=OUTCOME_SALES").empty());
  EXPECT_FALSE(
      made("act_1/campaigns", "name=B&objective=OUTCOME_TRAFFIC&lifetime_budget=9").empty());
  const std::string bare = s.add("Campaign", {{"name", "Bare"}}, "act_1", "campaigns");
  for (const std::string& id : {campaign, bare}) {
    auto r = client.Post("/v1/" + id, AUTH, "name=Renamed&status=PAUSED", FORM);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(s.node(id).value()["name"], "Renamed");
  }
}

// A campaign takes no budget while an ad set under it holds one of its own: the state refused from
// the ad set's side is refused from the campaign's, and the refused update changes nothing. Once
// no ad set under it holds a budget, it takes one.
TEST_F(SimRefusals, ACampaignBudgetOverAdSetsWithBudgetsIsRefused) {
  const std::string abo = made("act_1/campaigns", "name=Abo&objective=OUTCOME_SALES");
  const std::string own = made("act_1/adsets", "name=Own&daily_budget=1000&campaign_id=" + abo);
  const std::string zero = made("act_1/campaigns", "name=Zero&objective=OUTCOME_SALES");
  made("act_1/adsets", "name=None&daily_budget=0&campaign_id=" + zero);
  // An ad set listed under its campaign without naming it.
  const std::string parent = made("act_1/campaigns", "name=Parent&objective=OUTCOME_SALES");
  const std::string listed =
      s.add("Tranche", {{"name", "L"}, {"lifetime_budget", "7"}}, parent, "adsets");
  const auto rule = [](const std::string& adset, const std::string& campaign) {
    return "(#100) More than one budget specified: ad set " + adset + " under campaign " +
           campaign +
           " has a budget of its own, so the campaign cannot have a daily_budget or "
           "lifetime_budget.";
  };
  struct Case {
    std::string id;
    std::string form;
    std::string message;  // empty: taken
  };
  const std::vector<Case> cases = {
      {abo, "daily_budget=5000", rule(own, abo)},
      {abo, "lifetime_budget=1", rule(own, abo)},
      {abo, "name=Renamed&daily_budget=5000", rule(own, abo)},
      {parent, "daily_budget=5000", rule(listed, parent)},
      {abo, "daily_budget=0", ""},
      {abo, "name=Renamed", ""},
      {zero, "daily_budget=5000", ""},
      {campaign, "daily_budget=5000", ""},
      {budget_campaign, "daily_budget=7000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.form);
    const std::optional<Json> before = s.node(c.id);
    auto r = client.Post("/v1/" + c.id, AUTH, c.form, FORM);
    ASSERT_TRUE(r);
    if (c.message.empty()) {
      EXPECT_EQ(r->status, 200) << r->body;
      continue;
    }
    EXPECT_EQ(r->status, 400);
    const Json error = body_of(r)["error"];
    EXPECT_EQ(error["message"], c.message);
    EXPECT_EQ(error["code"], 100);
    EXPECT_EQ(error["error_user_title"], "More than one budget specified");
    EXPECT_FALSE(error.value("error_user_msg", "").empty());
    EXPECT_EQ(s.node(c.id), before) << "nothing is changed";
  }

  // As orvo's users meet it.
  orvo::testing::Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const std::optional<Json> before = s.node(abo);
  const Result refused = orvo.run({"ads", "campaign", "update", abo, "--daily-budget", "5000"});
  EXPECT_EQ(refused.status, 4) << refused.err;
  EXPECT_THAT(refused.err, ::testing::HasSubstr(rule(own, abo)));
  EXPECT_EQ(s.node(abo), before);
  EXPECT_EQ(s.node(own).value()["daily_budget"], "1000");

  // Without the ad set's budget, the campaign takes one.
  auto gone = client.Delete("/v1/" + own, AUTH);
  ASSERT_TRUE(gone);
  ASSERT_EQ(gone->status, 200);
  const Result taken = orvo.run({"ads", "campaign", "update", abo, "--daily-budget", "5000"});
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(s.node(abo).value()["daily_budget"], "5000");
}

// The depth scan reads a string as a string: an escaped quote does not end it and an escaped
// backslash does not hide the quote that does, so brackets inside a string are not nesting and
// those after it are.
TEST(SimBounds, BracketsInsideAStringAreNoNestingWhateverItEscapes) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  const std::string campaign = s.add("Campaign", {{"name", "C"}}, "act_1", "campaigns");
  httplib::Client client(s.base_url());
  const std::size_t bound = sim::MAX_JSON_DEPTH;
  const std::string brackets(bound + 1, '[');
  struct Case {
    std::string value;
    bool taken;
  };
  const std::vector<Case> cases = {
      {R"([")" + brackets + R"("])", true},
      {R"(["\")" + brackets + R"("])", true},
      {R"(["\\\")" + brackets + R"("])", true},
      {R"({"\"{": )" + nested(bound - 1) + "}", true},
      {R"(["\"",)" + nested(bound - 1) + "]", true},
      {R"(["\\",)" + nested(bound - 1) + "]", true},
      {R"(["\"",)" + nested(bound) + "]", false},
      {R"(["\\",)" + nested(bound) + "]", false},
      {R"(["\\\\",)" + nested(bound) + "]", false},
      {R"({"\"{": )" + nested(bound) + "}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 12));
    auto r = client.Post("/v1/" + campaign, AUTH, "name=" + form_encoded(c.value), FORM);
    ASSERT_TRUE(r) << "the simulator answers";
    if (c.taken) {
      EXPECT_EQ(r->status, 200) << r->body;
      EXPECT_EQ(s.node(campaign).value()["name"], Json::parse(c.value)) << "read as it is";
      continue;
    }
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(body_of(r)["error"]["message"], "(#100) Param name" + TOO_DEEP);
  }
}

}  // namespace
