// The ads SDK against the simulator: what goes on the wire, and how every kind of failure arrives.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinnet_business/address.hpp"
#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "kinnet_business/transport.hpp"
#include "orvo/api/client.hpp"
#include "simulator.hpp"
#include "support.hpp"

namespace {

namespace kb = kinnet_business;
using kb::Json;
using Form = std::vector<std::pair<std::string, std::string>>;

const std::string TOKEN = "tok-Secret-7f3a";

kb::ApiSettings settings_for(const std::string& base, const std::string& token = TOKEN) {
  return orvo::testing::api_settings(base, token);
}

using orvo::testing::failure_of;

std::vector<std::string> names_of(const std::vector<Json>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.value("name", ""));
  return out;
}

std::vector<std::string> campaign_names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(orvo::testing::numbered("C", i));
  return out;
}

// Faults on the read of node c1.
sim::Fault error_fault(int status, Json body) {
  sim::Fault f;
  f.method = "GET";
  f.path = "c1";
  f.status = status;
  f.body = std::move(body);
  return f;
}

sim::Fault raw_fault(int status, std::string raw, std::string content_type,
                     std::string path = "c1") {
  sim::Fault f;
  f.method = "GET";
  f.path = std::move(path);
  f.kind = sim::FaultKind::raw_body;
  f.status = status;
  f.raw = std::move(raw);
  f.content_type = std::move(content_type);
  return f;
}

sim::Fault drop_fault() {
  sim::Fault f;
  f.method = "GET";
  f.path = "c1";
  f.kind = sim::FaultKind::drop;
  return f;
}

// A local TCP port: listening but never answering, or refusing connections (bound, not listening,
// so that no server of another test takes it meanwhile).
class LocalPort {
 public:
  explicit LocalPort(bool listen) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot bind a local port");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (listen) ::listen(fd_, 4);
  }
  ~LocalPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override { s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}}); }
  void TearDown() override { kb::Api::set_default_api(nullptr); }

  void seed_campaigns(int n) {
    for (int i = 0; i < n; ++i)
      s.add("Campaign", {{"name", orvo::testing::numbered("C", i)}}, "act_1", "campaigns");
  }
  sim::RecordedRequest only_request() {
    auto reqs = s.requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? sim::RecordedRequest{} : reqs.back();
  }

  sim::Simulator s{TOKEN};
  std::shared_ptr<kb::Api> api = std::make_shared<kb::Api>(settings_for(s.base_url()));
};

TEST_F(SdkTest, ReadSendsTheFieldsAndMergesTheAnswerIntoTheNode) {
  s.add("Campaign", {{"id", "111"}, {"name", "Spring"}, {"status", "PAUSED"}, {"objective", "X"}});
  kb::Campaign c("111", api);
  c.api_get({kb::Campaign::Field::name, kb::Campaign::Field::status});

  EXPECT_EQ(c.export_all_data(), Json({{"id", "111"}, {"name", "Spring"}, {"status", "PAUSED"}}));
  EXPECT_EQ(c.get("objective", "none"), "none");
  auto r = only_request();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.version, "v1");
  EXPECT_EQ(r.raw_path, "111");
  EXPECT_EQ(r.query, (std::map<std::string, std::string>{{"fields", "name,status"}}));
  EXPECT_EQ(r.headers["authorization"], "Bearer " + TOKEN);
  EXPECT_EQ(r.headers["accept"], "application/json");
  EXPECT_EQ(r.headers["user-agent"], "orvo-cli/0.1");
}

TEST_F(SdkTest, ListingFollowsPagesUntilTheLimitIsReached) {
  seed_campaigns(30);
  struct Case {
    Json params;
    size_t pages;
    size_t records;
  };
  const std::vector<Case> cases = {
      {Json::object(), 2, 30},   // no limit: to the end (platform pages of 25)
      {{{"limit", 10}}, 1, 10},  // one page holds the limit
      {{{"limit", 25}}, 1, 25},
      {{{"limit", 30}}, 1, 30},
      {{{"limit", 100}}, 1, 30},  // the last page has no next
      {{{"limit", 0}}, 2, 30},    // 0 or less is no limit of ours: to the end
      {{{"limit", -5}}, 2, 30},
      {{{"limit", "10"}}, 3, 30},          // text is not a limit: pages of 10 to the end
      {{{"limit", 12}, {"x", 1}}, 1, 12},  // other parameters travel along
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    s.clear_requests();
    auto records = kb::Ledger("act_1", api).get_campaigns({"name"}, c.params).read_all();

    EXPECT_EQ(names_of(records), campaign_names(0, static_cast<int>(c.records)));
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), c.pages);
    for (size_t i = 0; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].path, "act_1/campaigns");
      EXPECT_EQ(reqs[i].query["fields"], "name");
      EXPECT_EQ(reqs[i].query.count("after"), i == 0 ? 0u : 1u);
      for (const auto& [key, value] : c.params.items())
        EXPECT_EQ(reqs[i].query[key], kb::encode_param_value(value));
    }
  }
}

TEST_F(SdkTest, ListingAsksForMoreWhileAPageFallsShortOfTheLimit) {
  seed_campaigns(30);
  // The cursor after C4, from the platform itself.
  Json first = api->get({"act_1", "campaigns"}, {{"fields", "name"}, {"limit", 5}}).value;
  const std::string after = first["paging"]["cursors"]["after"];
  Json short_page = {
      {"data", Json::array({{{"name", "C0"}},
                            {{"name", "C1"}},
                            {{"name", "C2"}},
                            {{"name", "C3"}},
                            {{"name", "C4"}}})},
      {"paging",
       {{"next", s.base_url() + "/v1/act_1/campaigns?fields=name&limit=10&after=" + after}}}};
  s.fault(raw_fault(200, short_page.dump(), "application/json", "act_1/campaigns"));
  s.clear_requests();

  auto records = kb::Ledger("act_1", api).get_campaigns({"name"}, {{"limit", 10}}).read_all();

  // The second page holds ten more; only five of them fit under the limit.
  EXPECT_EQ(names_of(records), campaign_names(0, 10));
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST_F(SdkTest, ListingYieldsAtMostTheLimitWhateverThePagesHold) {
  seed_campaigns(14);
  struct Case {
    std::string name;
    int page_size;        // the most a page holds, 0 for the limit asked
    std::string ignored;  // a first page that ignores the limit, as raw JSON
    long long limit;
    size_t pages;
  };
  Json fifty = Json::array();
  for (int i = 0; i < 50; ++i) fifty.push_back({{"name", orvo::testing::numbered("C", i)}});
  const std::string next = s.base_url() + "/v1/act_1/campaigns?after=x";
  const std::vector<Case> cases = {
      {"pages of 3 under a limit of 10", 3, "", 10, 4},
      {"a page of 50 under a limit of 3", 0,
       Json({{"data", fifty}, {"paging", {{"next", next}}}}).dump(), 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.clear_requests();
    s.set_max_page_size(c.page_size > 0 ? c.page_size : 1000);
    if (!c.ignored.empty())
      s.fault(raw_fault(200, c.ignored, "application/json", "act_1/campaigns"));
    auto records =
        kb::Ledger("act_1", api).get_campaigns({"name"}, {{"limit", c.limit}}).read_all();
    EXPECT_EQ(names_of(records), campaign_names(0, static_cast<int>(c.limit)));
    EXPECT_EQ(s.requests().size(), c.pages);
  }
}

TEST_F(SdkTest, AnEmptyPageEndsTheListingWhateverItNamesNext) {
  seed_campaigns(30);
  s.set_max_page_size(2);
  // The platform's own second page, emptied, still naming a third.
  Json first = api->get({"act_1", "campaigns"}, {{"fields", "name"}}).value;
  Json second = api->read_answer(api->get_url_text(first["paging"]["next"]));
  Json empty = {{"data", Json::array()}, {"paging", second["paging"]}};
  s.fault(raw_fault(200, empty.dump(), "application/json", "act_1/campaigns"));
  s.fault(raw_fault(200, empty.dump(), "application/json", "act_1/campaigns"));
  s.clear_requests();

  for (const Json& params : {Json::object(), Json({{"limit", 1000}})}) {
    SCOPED_TRACE(params.dump());
    auto records = kb::Ledger("act_1", api).get_campaigns({"name"}, params).read_all();
    EXPECT_TRUE(records.empty());
  }
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST_F(SdkTest, ListingStopsWhenThePagingAddressRepeats) {
  seed_campaigns(30);
  const std::string self = api->url_for({"act_1", "campaigns"}, {{"fields", "name"}});
  Json page = {{"data", Json::array({{{"name", "A"}}, {{"name", "B"}}})},
               {"paging", {{"next", self}}}};
  s.fault(raw_fault(200, page.dump(), "application/json", "act_1/campaigns"));

  auto records = kb::Ledger("act_1", api).get_campaigns({"name"}, Json::object()).read_all();

  EXPECT_EQ(names_of(records), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(s.requests().size(), 1u);
}

TEST_F(SdkTest, CreateSendsEachKindOfValueInItsFormEncoding) {
  Json params = {{"name", "Summer sale & more = 100%"},
                 {"objective", "OUTCOME_SALES"},
                 {"daily_budget", 5000},
                 {"bid_amount", 1.5},
                 {"is_skadnetwork_attribution", false},
                 {"special_ad_categories", Json::array({"HOUSING"})},
                 {"promoted_object", {{"page_id", "12"}, {"event", "PURCHASE"}}},
                 {"spend_cap", nullptr},
                 {"status", ""},
                 {"note", "Café ☕ +1"}};

  kb::Campaign c = kb::Ledger("act_1", api).create_campaign(params).object;

  auto r = only_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "act_1/campaigns");
  EXPECT_EQ(r.headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(r.form, (Form{{"name", "Summer sale & more = 100%"},
                          {"objective", "OUTCOME_SALES"},
                          {"daily_budget", "5000"},
                          {"bid_amount", "1.5"},
                          {"is_skadnetwork_attribution", "false"},
                          {"special_ad_categories", "[\"HOUSING\"]"},
                          {"promoted_object", "{\"page_id\":\"12\",\"event\":\"PURCHASE\"}"},
                          {"status", ""},
                          {"note", "Café ☕ +1"}}));
  ASSERT_FALSE(c.get_id().empty());
  EXPECT_EQ(c.export_all_data(), Json({{"id", c.get_id()}}));
  auto stored = s.node(c.get_id());
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["special_ad_categories"], Json::array({"HOUSING"}));
}

TEST_F(SdkTest, OnlyACreativeCreateTakesAnAnswerWithoutAnId) {
  const kb::Ledger ledger("act_1", api);
  const kb::ProductCatalog catalog("cat1", api);
  const Json no_id = {{"name", "N"}, {"status", "PAUSED"}};

  // every other create still finds such an answer unreadable
  struct Refused {
    std::string path;
    std::function<void()> create;
  };
  const std::vector<Refused> refused = {
      {"act_1/campaigns", [&] { ledger.create_campaign({}); }},
      {"act_1/adsets", [&] { ledger.create_ad_set({}); }},
      {"act_1/ads", [&] { ledger.create_ad({}); }},
      {"cat1/products", [&] { catalog.create_product({}); }},
      {"cat1/catalog_sources", [&] { catalog.create_catalog_source({}); }},
      {"cat1/catalog_slices", [&] { catalog.create_catalog_slice({}); }},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.path);
    s.answer_next("POST", c.path, no_id);
    EXPECT_EQ(failure_of(c.create).api_error_message(),
              "Could not read the platform's answer: the answer to a create request holds no id.");
  }

  // a creative keeps the answer as its data, with no id
  for (const Json& body : {no_id, Json{{"id", nullptr}, {"name", "N"}}}) {
    SCOPED_TRACE(body.dump());
    s.answer_next("POST", "act_1/adcreatives", body);
    kb::AdCreative made = ledger.create_ad_creative({{"name", "N"}}).object;
    EXPECT_EQ(made.get_id(), "");
    EXPECT_EQ(made.export_all_data(), body);
  }
  // an id that is there but names nothing is still refused
  for (const Json& body : {Json{{"id", ""}}, Json{{"id", true}}, Json::array()}) {
    SCOPED_TRACE(body.dump());
    s.answer_next("POST", "act_1/adcreatives", body);
    EXPECT_EQ(failure_of([&] { ledger.create_ad_creative({}); }).api_error_message(),
              "Could not read the platform's answer: the answer to a create request holds no id.");
  }
}

TEST_F(SdkTest, CallSendsTheQueryAndHandsBackTheRawBody) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  Json report = {{"data", Json::array({{{"spend", "1.50"}, {"clicks", "3"}}})}};
  s.set_insights("c1", report);

  kb::Response res = api->call("GET", {"c1", "insights"},
                               {{"level", "ad"},
                                {"time_range", {{"since", "2024-01-01"}, {"until", "2024-01-31"}}},
                                {"fields", "spend,clicks"},
                                {"limit", 5}});

  EXPECT_EQ(res.status(), 200);
  EXPECT_EQ(res.body(), report.dump());
  auto r = only_request();
  EXPECT_EQ(r.path, "c1/insights");
  EXPECT_EQ(r.query, (std::map<std::string, std::string>{
                         {"level", "ad"},
                         {"time_range", "{\"since\":\"2024-01-01\",\"until\":\"2024-01-31\"}"},
                         {"fields", "spend,clicks"},
                         {"limit", "5"}}));

  s.error_next("GET", "c1/insights", {{"message", "No report"}, {"code", 2}}, 500);
  auto e = failure_of([&] { api->call("GET", {"c1", "insights"}); });
  EXPECT_EQ(e.api_error_message(), "No report");
  EXPECT_EQ(e.api_error_code(), 2);
}

TEST_F(SdkTest, UpdatePostsTheFormToTheNode) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}, {"status", "PAUSED"}});

  kb::Campaign("c1", api).api_update({{"status", "ACTIVE"}, {"daily_budget", 0}});

  auto r = only_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "c1");
  EXPECT_EQ(r.form, (Form{{"status", "ACTIVE"}, {"daily_budget", "0"}}));
  EXPECT_EQ((*s.node("c1"))["status"], "ACTIVE");
}

TEST_F(SdkTest, DeleteRemovesTheNode) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});

  kb::Campaign("c1", api).api_delete();

  auto r = only_request();
  EXPECT_EQ(r.method, "DELETE");
  EXPECT_EQ(r.path, "c1");
  EXPECT_FALSE(s.node("c1"));
}

// Only the boolean false in "success" says a change was not made, and it says so to every change:
// an update, a delete, each kind of create, an upload and a raw call that posts or deletes, and
// to no read. A create's refusal names the id its answer gives, as a raw call's does: the user may
// look whether it was made.
TEST_F(SdkTest, OnlyABooleanFalseSuccessRefusesAChangeAndEveryChangeHeedsIt) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("pic.png", "png");
  const std::string video = dir.write("clip.mp4", "mp4");
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  const kb::Ledger ledger("act_1", api);
  struct Path {
    std::string name;
    std::string method;
    std::string path;
    std::string members;  // what a success answer holds besides "success"
    bool names_made;      // a create whose answer names an id
    std::function<void()> change;
  };
  const auto upload = [&](auto node, const char* field, const std::string& file) {
    node.set(field, file);
    node.remote_create();
  };
  const std::vector<Path> paths = {
      {"update", "POST", "c1", R"("id": "c1")", false,
       [&] {
         kb::Campaign("c1", api).api_update({{"name", "B"}});
       }},
      {"delete", "DELETE", "c1", R"("id": "c1")", false,
       [&] { kb::Campaign("c1", api).api_delete(); }},
      {"campaign create", "POST", "act_1/campaigns", R"("id": "77")", true,
       [&] {
         ledger.create_campaign({{"name", "N"}});
       }},
      {"ad set create", "POST", "act_1/adsets", R"("id": 77)", true,
       [&] {
         ledger.create_ad_set({{"name", "N"}});
       }},
      {"ad create", "POST", "act_1/ads", R"("id": "77")", true,
       [&] {
         ledger.create_ad({{"name", "N"}});
       }},
      {"creative create", "POST", "act_1/adcreatives", R"("id": "77")", true,
       [&] {
         ledger.create_ad_creative({{"name", "N"}});
       }},
      {"creative create without an id", "POST", "act_1/adcreatives", R"("name": "N")", false,
       [&] {
         ledger.create_ad_creative({{"name", "N"}});
       }},
      {"product create", "POST", "cat1/products", R"("id": "77")", true,
       [&] {
         kb::ProductCatalog("cat1", api).create_product({{"name", "N"}});
       }},
      {"feed create", "POST", "cat1/catalog_sources", R"("id": "77")", true,
       [&] {
         kb::ProductCatalog("cat1", api).create_catalog_source({{"name", "N"}});
       }},
      {"set create", "POST", "cat1/catalog_slices", R"("id": "77")", true,
       [&] {
         kb::ProductCatalog("cat1", api).create_catalog_slice({{"name", "N"}});
       }},
      {"image upload", "POST", "act_1/adimages", R"("images": {"pic.png": {"hash": "h1"}})", false,
       [&] { upload(kb::AdImage("act_1", api), kb::AdImage::Field::filename, image); }},
      {"video upload", "POST", "act_1/advideos", R"("id": "77")", true,
       [&] { upload(kb::AdVideo("act_1", api), kb::AdVideo::Field::filepath, video); }},
      {"raw call posting", "POST", "c1", R"("id": "77")", true,
       [&] {
         api->call("POST", {"c1"}, {{"name", "B"}});
       }},
      {"raw call deleting", "DELETE", "c1", R"("id": "77")", true,
       [&] { api->call("DELETE", {"c1"}); }},
  };
  const std::string refused =
      "The platform did not make the change: its answer says \"success\": false.";
  for (const Path& p : paths) {
    const auto answer = [&](const std::string& success, int status = 200) {
      sim::Fault f =
          raw_fault(status, "{" + p.members + ", " + success + "}", "application/json", p.path);
      f.method = p.method;
      s.fault(f);
    };
    for (const std::string success :
         {R"("success": false)", R"("success": true, "success": false)"}) {
      for (const int status : {200, 202}) {
        SCOPED_TRACE(p.name + " answered " + std::to_string(status) + " " + success);
        answer(success, status);
        const kb::KinnetRequestError e = failure_of(p.change);
        EXPECT_EQ(e.api_error_message(), refused + (p.names_made ? " (ID: 77)" : ""));
        EXPECT_EQ(e.http_status(), status);
      }
    }
    // nothing but the boolean refuses
    for (const std::string success :
         {R"("success": "false")", R"("success": 0)", R"("success": null)",
          R"("success": false, "success": true)", R"("result": {"success": false})"}) {
      SCOPED_TRACE(p.name + " answered " + success);
      answer(success);
      EXPECT_NO_THROW(p.change());
    }
  }
  // A refusal without an id names none, a create's too.
  sim::Fault bare = raw_fault(200, R"({"success": false})", "application/json", "act_1/campaigns");
  bare.method = "POST";
  s.fault(bare);
  EXPECT_EQ(failure_of([&] {
              ledger.create_campaign({{"name", "N"}});
            }).api_error_message(),
            refused);
  // A raw GET changes nothing, so nothing refuses it: its body comes back as it was sent.
  const std::string report = R"({"id": "77", "success": false})";
  s.fault(raw_fault(200, report, "application/json", "c1/insights"));
  EXPECT_EQ(api->call("GET", {"c1", "insights"}).body(), report);
}

// An answer that names an id is that object's record, whatever "error" it holds: a create made
// the object, and hands the platform's error back as a warning (masked as any failure is), a read
// keeps the member as a field.
TEST_F(SdkTest, AnAnswerThatNamesAnIdIsARecordWithAnyErrorBesideIt) {
  orvo::testing::TempDir dir;
  const std::string video = dir.write("clip.mp4", "mp4");
  const Json error = {{"message", "made, with a warning (" + TOKEN + ")"}, {"code", 1}};
  const kb::Ledger ledger("act_1", api);
  s.answer_next("POST", "act_1/campaigns", {{"id", "77"}, {"error", error}}, 201);
  const kb::Made<kb::Campaign> made = ledger.create_campaign({{"name", "N"}});
  EXPECT_EQ(made.object.get_id(), "77");
  ASSERT_TRUE(made.warning);
  EXPECT_EQ(made.warning->api_error_message(), "made, with a warning (***)");
  EXPECT_EQ(made.warning->api_error_code(), 1);
  EXPECT_EQ(made.warning->http_status(), 201);

  s.answer_next("POST", "act_1/advideos", {{"id", "v7"}, {"error", error}});
  kb::AdVideo clip("act_1", api);
  clip.set(kb::AdVideo::Field::filepath, video);
  const kb::Warning warning = clip.remote_create();
  EXPECT_EQ(clip.get_id(), "v7");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->api_error_message(), "made, with a warning (***)");

  // An answer as usual carries no warning.
  EXPECT_FALSE(ledger.create_campaign({{"name", "N"}, {"objective", "OUTCOME_SALES"}}).warning);

  const Json record = {{"id", "c1"}, {"name", "A"}, {"error", error}};
  s.answer_next("GET", "c1", record);
  kb::Campaign read("c1", api);
  read.api_get({"id", "name", "error"});
  EXPECT_EQ(read.export_all_data(), record);
}

std::string binary_content(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return out;
}

TEST_F(SdkTest, ImageUploadSendsTheFileAsPartFilenameAndKeepsTheHash) {
  orvo::testing::TempDir dir;
  // An image with binary bytes of every value after its own.
  const std::string content = orvo::testing::png(binary_content(70 * 1024));
  const std::string path = dir.write("summer pic.png", content);

  kb::AdImage image("act_1", api);
  image.set(kb::AdImage::Field::filename, path);
  image.remote_create();

  auto r = only_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "act_1/adimages");
  ASSERT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.parts[0].name, "filename");
  EXPECT_EQ(r.parts[0].filename, "summer pic.png");
  EXPECT_TRUE(r.parts[0].content == content);
  auto stored = s.nodes_of("AdImage");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(image.get(kb::AdImage::Field::hash), stored[0]["hash"]);
  EXPECT_EQ(image.get(kb::AdImage::Field::url), stored[0]["url"]);
}

TEST_F(SdkTest, VideoUploadStreamsALargeFileAsPartSourceAndTakesTheId) {
  orvo::testing::TempDir dir;
  const std::string content = binary_content(8 * 1024 * 1024);
  const std::string path = dir.write("clip.mp4", content);

  kb::AdVideo video("act_1", api);
  video.set(kb::AdVideo::Field::filepath, path);
  video.remote_create();

  auto r = only_request();
  EXPECT_EQ(r.path, "act_1/advideos");
  ASSERT_EQ(r.parts.size(), 1u);
  EXPECT_EQ(r.parts[0].name, "source");
  EXPECT_EQ(r.parts[0].filename, "clip.mp4");
  EXPECT_EQ(r.parts[0].content.size(), content.size());
  EXPECT_TRUE(r.parts[0].content == content);
  ASSERT_FALSE(video.get_id().empty());
  EXPECT_TRUE(s.node(video.get_id()));
}

// Every byte of a file's name that is not part of valid UTF-8 goes percent-encoded, wherever it
// stands, even last, where a sequence is cut short by the end of the name; valid UTF-8 around it
// goes as it is. The image is found under the name sent; a video goes under it too.
TEST_F(SdkTest, AnUploadNamesTheFileWithEveryByteThatIsNotUtf8Encoded) {
  struct Case {
    std::string file;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"a.png\xe2\x82", "a.png%E2%82"},
      {"a.png\xf0\x9f\x98", "a.png%F0%9F%98"},
      {"a.png\xc3", "a.png%C3"},
      {"\x80\xbf\xff.png", "%80%BF%FF.png"},
      {"\xf4\x90\x80\x80.png", "%F4%90%80%80.png"},
      {"\xe9t\xc3\xa9 \xf0\x9f\x98\x80%.png", "%E9t\xc3\xa9 \xf0\x9f\x98\x80%.png"},
  };
  orvo::testing::TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.sent);
    const std::string path =
        dir.write(orvo::testing::numbered("d", static_cast<int>(i)) + "/" + c.file,
                  orvo::testing::png(c.file));
    s.clear_requests();
    kb::AdImage image("act_1", api);
    image.set(kb::AdImage::Field::filename, path);
    image.remote_create();
    ASSERT_EQ(only_request().parts.size(), 1u);
    EXPECT_EQ(only_request().parts[0].filename, c.sent);
    Json filed;
    for (const Json& stored : s.nodes_of("AdImage"))
      if (stored["name"] == c.sent) filed = stored;
    EXPECT_EQ(image.get(kb::AdImage::Field::hash), filed["hash"]);

    s.clear_requests();
    kb::AdVideo video("act_1", api);
    video.set(kb::AdVideo::Field::filepath, path);
    video.remote_create();
    ASSERT_EQ(only_request().parts.size(), 1u);
    EXPECT_EQ(only_request().parts[0].filename, c.sent);
  }
}

TEST_F(SdkTest, UploadOfAFileThatCannotBeReadSendsNothing) {
  orvo::testing::TempDir dir;
  const std::string missing = dir.path() + "/gone.png";

  kb::AdImage image("act_1", api);
  image.set(kb::AdImage::Field::filename, missing);
  auto e = failure_of([&] { image.remote_create(); });
  EXPECT_EQ(e.api_error_message(),
            "Could not read the file to upload (" + missing + "): No such file or directory.");
  EXPECT_TRUE(e.api_error_code().is_null());

  kb::AdVideo video("act_1", api);
  video.set(kb::AdVideo::Field::filepath, dir.path());
  e = failure_of([&] { video.remote_create(); });
  EXPECT_EQ(e.api_error_message(),
            "Could not read the file to upload (" + dir.path() + "): not a file.");
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(SdkTest, AnUploadFileThatCannotBeReadIsNamedBeforeTheSettingsAreChecked) {
  orvo::testing::TempDir dir;
  const std::string missing = dir.path() + "/gone.png";
  // Without a token every request is refused; the file's fault still comes first.
  auto tokenless = std::make_shared<kb::Api>(settings_for(s.base_url(), ""));
  for (const auto& [path, error] : {std::pair{missing, ENOENT}, std::pair{dir.path(), 0}}) {
    SCOPED_TRACE(path);
    kb::AdImage image("act_1", tokenless);
    image.set(kb::AdImage::Field::filename, path);
    try {
      image.remote_create();
      ADD_FAILURE() << "expected an UnreadableFile";
    } catch (const kb::UnreadableFile& e) {
      EXPECT_EQ(e.path(), path);
      EXPECT_EQ(e.error_number(), error);
    }
  }
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(SdkTest, EveryFailedAnswerBecomesARequestError) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  const Json with_user_msg = {{"message", "Invalid parameter"},
                              {"type", "KinnetApiException"},
                              {"code", 100},
                              {"error_subcode", 1487},
                              {"error_user_title", "Budget too low"},
                              {"error_user_msg", "Raise the daily budget to at least 1.00."}};
  const Json plain = {{"message", "Unsupported get request."}, {"type", "X"}, {"code", 803}};
  const std::string origin = s.base_url();
  const std::string unreadable = "Could not read the answer from " + origin + ": ";
  struct Case {
    std::string name;
    sim::Fault fault;
    std::string message;  // a prefix when `prefix`
    bool prefix;
    Json code;
    Json body;
  };
  const std::vector<Case> cases = {
      {"error with a user message",
       error_fault(400, {{"error", with_user_msg}}),
       "Invalid parameter",
       false,
       100,
       {{"error", with_user_msg}}},
      {"error without a user message",
       error_fault(404, {{"error", plain}}),
       "Unsupported get request.",
       false,
       803,
       {{"error", plain}}},
      {"error without message or code",
       error_fault(500, {{"error", {{"type", "X"}}}}),
       "The platform answered HTTP 500 without an error description (type: X).",
       false,
       nullptr,
       {{"error", {{"type", "X"}}}}},
      {"HTML error page", raw_fault(502, "<html><body>Bad gateway</body></html>", "text/html"),
       "The platform answered HTTP 502 with a response that is not JSON.", false, nullptr, nullptr},
      {"empty error answer", raw_fault(503, "", "text/plain"),
       "The platform answered HTTP 503 with a response that is not JSON.", false, nullptr, nullptr},
      {"success that is not JSON", raw_fault(200, "<html>fine</html>", "text/html"),
       "Could not read the answer from " + origin +
           ": it is not JSON (parse error at line 1, column 1: syntax error while parsing value - "
           "invalid literal; last read: '<').",
       false, nullptr, nullptr},
      {"truncated success", raw_fault(200, "{\"id\": \"c1\", \"na", "application/json"),
       "Could not read the answer from " + origin + ": it is not complete JSON.", false, nullptr,
       nullptr},
      // A complete answer that cannot be read says why.
      {"success nested too deeply to handle",
       raw_fault(200, std::string(100000, '[') + std::string(100000, ']'), "application/json"),
       unreadable + "it is nested deeper than 1000 levels.", false, nullptr, nullptr},
      {"success with more after a NUL byte",
       raw_fault(200, std::string(R"({"id":"c1"})") + '\0' + R"({"name":"x"})", "application/json"),
       unreadable + "it holds more after the JSON value.", false, nullptr, nullptr},
      {"success with more after the value",
       raw_fault(200, R"({"id":"c1"} {"name":"x"})", "application/json"),
       unreadable + "it holds more after the JSON value.", false, nullptr, nullptr},
      {"success that is not UTF-8",
       raw_fault(200, "{\"id\":\"c1\",\"name\":\"caf\xe9\"}", "application/json"),
       unreadable + "it holds text that is not UTF-8.", false, nullptr, nullptr},
      {"success with a lone surrogate",
       raw_fault(200, R"({"id":"c1","name":"\ud800"})", "application/json"),
       unreadable +
           "it holds a lone surrogate escape (surrogate U+D800..U+DBFF must be followed by "
           "U+DC00..U+DFFF).",
       false, nullptr, nullptr},
      {"success with a number beyond a double",
       raw_fault(200, R"({"id":"c1","spend":1e400})", "application/json"),
       unreadable + "it holds a number out of range (1e400).", false, nullptr, nullptr},
      {"success with an integer beyond 64 bits",
       raw_fault(200, R"({"id":"c1","spend":123456789012345678901234})", "application/json"),
       unreadable + "it holds a number out of range (123456789012345678901234).", false, nullptr,
       nullptr},
      {"success with a number of 5000 digits",
       raw_fault(200, "{\"id\":\"c1\",\"spend\":-1" + std::string(5000, '0') + "}",
                 "application/json"),
       unreadable + "it holds a number out of range (-1" + std::string(38, '0') + "...).", false,
       nullptr, nullptr},
      {"error nested too deeply to handle",
       raw_fault(400, std::string(100000, '[') + std::string(100000, ']'), "application/json"),
       "The platform answered HTTP 400 with a response that could not be read: it is nested "
       "deeper than 1000 levels.",
       false, nullptr, nullptr},
      {"error with a lone surrogate",
       raw_fault(400, R"({"error":{"message":"\udc00","code":1}})", "application/json"),
       "The platform answered HTTP 400 with a response that could not be read: it holds a lone "
       "surrogate escape (surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF).",
       false, nullptr, nullptr},
      {"error with more after a NUL byte",
       raw_fault(400, std::string(R"({"error":{"message":"Bad","code":1}})") + '\0' + R"({"a":1})",
                 "application/json"),
       "The platform answered HTTP 400 with a response that could not be read: it holds more "
       "after the JSON value.",
       false, nullptr, nullptr},
      {"connection dropped", drop_fault(),
       "The connection to " + origin + " was closed before the whole answer arrived", true, nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.fault(c.fault);
    auto e = failure_of([&] { kb::Campaign("c1", api).api_get({"name"}); });
    if (c.prefix)
      EXPECT_EQ(e.api_error_message().substr(0, c.message.size()), c.message)
          << e.api_error_message();
    else
      EXPECT_EQ(e.api_error_message(), c.message);
    EXPECT_EQ(e.what(), e.api_error_message());
    EXPECT_EQ(e.api_error_code(), c.code);
    EXPECT_EQ(e.body(), c.body);
  }
  // The user message stays reachable through body().
  s.fault(cases[0].fault);
  auto e = failure_of([&] { kb::Campaign("c1", api).api_get({"name"}); });
  EXPECT_EQ(e.body()["error"]["error_user_msg"], "Raise the daily budget to at least 1.00.");
}

TEST_F(SdkTest, TheTokenNeverAppearsInAFailure) {
  auto other = std::make_shared<kb::Api>(settings_for(s.base_url(), "tok-Wrong-99"));
  auto e = failure_of([&] { kb::Campaign("c1", other).api_get({"name"}); });
  EXPECT_EQ(e.api_error_message(), "Invalid OAuth access token.");
  EXPECT_EQ(e.api_error_code(), 190);
  EXPECT_EQ(e.body().dump().find("tok-Wrong-99"), std::string::npos);

  // A platform that echoes the token back does not get it into the failure either.
  const Json echo = {{"message", "Token " + TOKEN + " has expired"},
                     {"code", 190},
                     {"error_user_msg", "Log in again (" + TOKEN + ")."}};
  s.error_next("GET", "c1", echo, 401);
  e = failure_of([&] { kb::Campaign("c1", api).api_get({"name"}); });
  EXPECT_EQ(e.api_error_message(), "Token *** has expired");
  EXPECT_EQ(e.body()["error"]["error_user_msg"], "Log in again (***).");
}

// The platform's error is its error under any status: an answer whose top level holds an "error"
// member of any shape but null, and names nothing beside it, fails on every path that reads one
// with the platform's own text, and no other answer does. The failure carries that member.
TEST_F(SdkTest, AnErrorAnsweredWithSuccessIsThatErrorOnEveryPath) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("pic.png", "png");
  const std::string video = dir.write("clip.mp4", "mp4");
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  seed_campaigns(2);
  s.set_max_page_size(1);
  struct Path {
    std::string name;
    std::string method;
    std::string path;
    int skip;
    std::function<void()> request;
  };
  const auto dom_listing = [this] {
    kb::DomPage page;
    kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, {});
    const auto keep = [&page](long status, const std::string& body, std::size_t at_most,
                              const std::string& where, const std::string& token, std::size_t) {
      page.read(status, body, at_most, where, token);
      return kb::PageKept{page.size(), page.next()};
    };
    while (cursor.next_page(keep)) {
    }
  };
  const std::vector<Path> paths = {
      {"read", "GET", "c1", 0, [this] { kb::Campaign("c1", api).api_get({"name"}); }},
      {"update", "POST", "c1", 0,
       [this] {
         kb::Campaign("c1", api).api_update({{"a", 1}});
       }},
      {"create", "POST", "act_1/campaigns", 0,
       [this] {
         kb::Ledger("act_1", api).create_campaign({{"name", "N"}});
       }},
      {"delete", "DELETE", "c1", 0, [this] { kb::Campaign("c1", api).api_delete(); }},
      {"upload", "POST", "act_1/adimages", 0,
       [&] {
         kb::AdImage upload("act_1", api);
         upload.set(kb::AdImage::Field::filename, image);
         upload.remote_create();
       }},
      {"video upload", "POST", "act_1/advideos", 0,
       [&] {
         kb::AdVideo upload("act_1", api);
         upload.set(kb::AdVideo::Field::filepath, video);
         upload.remote_create();
       }},
      {"first page read as records", "GET", "act_1/campaigns", 0,
       [this] { kb::Ledger("act_1", api).get_campaigns({"name"}, {}).read_all(); }},
      {"later page read as records", "GET", "act_1/campaigns", 1,
       [this] { kb::Ledger("act_1", api).get_campaigns({"name"}, {}).read_all(); }},
      {"first page read page by page", "GET", "act_1/campaigns", 0, dom_listing},
      {"later page read page by page", "GET", "act_1/campaigns", 1, dom_listing},
      {"raw call", "GET", "c1/insights", 0,
       [this] {
         api->call("GET", {"c1", "insights"});
       }},
      {"raw call posting", "POST", "c1", 0,
       [this] {
         api->call("POST", {"c1"}, {{"name", "B"}});
       }},
  };
  struct Answer {
    Json body;
    std::string message;
    Json code;
  };
  const std::vector<Answer> errors = {
      {{{"error", {{"message", "Unsupported get request"}, {"code", 100}}}},
       "Unsupported get request",
       100},
      {{{"data", Json::array()}, {"error", {{"code", "17"}, {"message", "Slow down"}}}},
       "Slow down",
       "17"},
      {{{"error", {{"message", ""}}}},
       "The platform answered HTTP {S} without an error description.",
       nullptr},
      {{{"error", "session expired"}}, "session expired", nullptr},
      {{{"error", {{"code", 190}, {"type", "OAuthException"}}}},
       "The platform answered HTTP {S} without an error description (type: OAuthException).",
       190},
      {{{"error", {{"type", "OAuthException"}, {"message", nullptr}}}},
       "The platform answered HTTP {S} without an error description (type: OAuthException).",
       nullptr},
      // Any other shape that holds something is shown as sent.
      {{{"error", 190}}, "190", nullptr},
      {{{"error", true}}, "true", nullptr},
      {{{"error", {{"error_msg", "Token expired"}}}}, R"({"error_msg":"Token expired"})", nullptr},
  };
  for (const auto& path : paths) {
    for (const auto& answer : errors) {
      // The failure tells the status the platform sent, not one assumed.
      for (const int status : {200, 201, 202}) {
        const std::string shown = std::to_string(status);
        SCOPED_TRACE(path.name + ": " + shown + " " + answer.body.dump());
        s.answer_next(path.method, path.path, answer.body, status, path.skip);
        const kb::KinnetRequestError e = failure_of(path.request);
        EXPECT_EQ(e.api_error_message(), orvo::testing::subst(answer.message, {{"{S}", shown}}));
        EXPECT_EQ(e.api_error_code(), answer.code);
        EXPECT_EQ(e.body(), Json({{"error", answer.body["error"]}}));
        EXPECT_EQ(e.http_status(), status);
      }
    }
  }
  // Nothing else that holds "error" is one.
  for (const Json& body :
       {Json{{"id", "c1"}, {"error", "none"}}, Json{{"id", "c1"}, {"error", {{"code", 1}}}},
        Json{{"name", "A"}, {"error", nullptr}}, Json{{"name", "A"}, {"error", ""}},
        Json{{"name", "A"}, {"error", 0}}, Json{{"name", "A"}, {"error", false}},
        Json{{"name", "A"}, {"error", Json::object()}},
        Json{{"name", "A"}, {"error", Json::array()}},
        Json{{"id", "c1"}, {"errors", {{"message", "x"}}}}}) {
    SCOPED_TRACE(body.dump());
    s.answer_next("GET", "c1", body, 200);
    kb::Campaign read("c1", api);
    read.api_get({"name"});
    EXPECT_EQ(read.get("error"), body.value("error", Json()));
  }
}

// An error's type is quoted short, the token masked before the cut, so that however long it is
// the sentence ends as it should; under a 2xx answer and any other alike.
TEST_F(SdkTest, AnErrorTypeIsQuotedShortAndTheSentenceEnds) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  const std::size_t bound = kb::EXCERPT_BYTES;
  const std::string t40(bound, 'T');
  struct Case {
    std::string type;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {t40.substr(1), t40.substr(1)},
      {t40, t40},
      {t40 + "U", t40 + "..."},
      {std::string(5000, 'T'), t40 + "..."},
      // Cut between characters, and a control escaped.
      {t40.substr(1) + "\xc3\xa9", t40.substr(1) + "..."},
      {"\x01" + t40, "\\x01" + t40.substr(1) + "..."},
      // A token across the cut is masked whole before it.
      {t40.substr(5) + TOKEN, t40.substr(5) + "***"},
  };
  for (const Case& c : cases) {
    for (const int status : {200, 400}) {
      SCOPED_TRACE(std::to_string(status) + " " + c.type.substr(0, 60));
      s.answer_next("GET", "c1", {{"error", {{"type", c.type}, {"code", 190}}}}, status);
      const kb::KinnetRequestError e =
          failure_of([this] { kb::Campaign("c1", api).api_get({"name"}); });
      EXPECT_EQ(e.api_error_message(), "The platform answered HTTP " + std::to_string(status) +
                                           " without an error description (type: " + c.shown +
                                           ").");
    }
  }
}

// A text of the platform's in a failure is cut short past a few KiB, saying so, and what is kept
// is masked first: the token shows no part of itself at the cut, in any spelling.
TEST(SdkSecrets, ALongTextInAFailureIsCutShortWithoutShowingTheToken) {
  const std::size_t bound = kb::SHOWN_TEXT_BYTES;
  std::string escaped;
  for (const char c : TOKEN)
    escaped += "\\u00" + std::string{"0123456789abcdef"[c >> 4]} + "0123456789abcdef"[c & 0xF];
  // Every text shows as its message, as a string of its body and as a key there. Wherever it
  // shows, it fits the bound, and a failure shown again is left as it is.
  const auto check = [](const std::string& text, const std::function<void(const std::string&)>& f) {
    const Json body = {{"error", {{"message", text}, {"error_user_msg", {{text, text}}}}}};
    const kb::KinnetRequestError shown =
        kb::without_token(kb::KinnetRequestError(text, 100, body), TOKEN);
    const kb::KinnetRequestError again = kb::without_token(shown, TOKEN);
    EXPECT_TRUE(again.api_error_message() == shown.api_error_message());
    EXPECT_TRUE(again.body() == shown.body());
    const auto fits = [&](const std::string& s) {
      EXPECT_LE(s.size(), kb::SHOWN_TEXT_BYTES);
      f(s);
    };
    fits(shown.api_error_message());
    fits(shown.body()["error"]["message"].get<std::string>());
    const Json& user = shown.body()["error"]["error_user_msg"];
    ASSERT_EQ(user.size(), 1u);
    fits(user.begin().key());
    fits(user.begin().value().get<std::string>());
  };
  // At, below and above the bound, as it is.
  for (const std::size_t size : {bound - 1, bound}) {
    check(std::string(size, 'x'),
          [&](const std::string& shown) { EXPECT_EQ(shown, std::string(size, 'x')); });
  }
  // Past it, a start of the text, then the mark; never longer than the bound.
  for (const std::string& text : {std::string(bound + 1, 'x'), std::string(3 * bound, 'x'),
                                  std::string(bound, 'x') + "\xc3\xa9", [] {
                                    std::string e;
                                    for (int i = 0; i < 3000; ++i) e += "\xc3\xa9";
                                    return e;
                                  }()}) {
    SCOPED_TRACE(text.size());
    check(text, [&](const std::string& shown) {
      const std::string mark = "... (cut short from " + std::to_string(text.size()) + " bytes)";
      ASSERT_GE(shown.size(), mark.size());
      EXPECT_EQ(shown.substr(shown.size() - mark.size()), mark);
      const std::string kept = shown.substr(0, shown.size() - mark.size());
      EXPECT_LE(shown.size(), bound);
      EXPECT_GE(kept.size(), bound - 64);
      EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
      // cut between characters
      EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80);
    });
  }
  // The token, as it is or in its longest spelling, starting anywhere around the cut.
  for (const std::string& spelled : {TOKEN, escaped}) {
    for (std::size_t at = bound - 120; at <= bound + 2; ++at) {
      SCOPED_TRACE(std::to_string(at) + " " + spelled);
      const std::string text = std::string(at, 'x') + spelled + std::string(bound, 'y');
      const std::string masked = std::string(at, 'x') + "***" + std::string(bound, 'y');
      check(text, [&](const std::string& shown) {
        const std::string kept = shown.substr(0, shown.find("... (cut short"));
        EXPECT_EQ(masked.compare(0, kept.size(), kept), 0) << kept.substr(bound - 200);
        if (kept.size() > at) {
          EXPECT_EQ(kept.substr(at, 3), "***");
        }
      });
    }
  }
}

// Cutting comes first, so a text of megabytes costs no more to show than one of a few KiB,
// however its bytes resemble the token: here every start would match all but the token's last
// byte, which read whole costs seconds.
TEST(SdkSecrets, ALongTextInAFailureIsShownInBoundedTime) {
  const std::string token = std::string(199, 'a') + "b";
  const std::string text(16 * 1024 * 1024, 'a');
  const kb::KinnetRequestError e(
      text, text, {{"error", {{"message", text}, {"error_user_msg", {{text, text}}}}}});
  std::optional<kb::KinnetRequestError> shown;
  const double seconds =
      orvo::testing::thread_seconds_of([&] { shown = kb::without_token(e, token); });
  EXPECT_LT(seconds, 1.0) << seconds;
  EXPECT_LE(shown->api_error_message().size(), kb::SHOWN_TEXT_BYTES);
  EXPECT_LE(shown->api_error_code().get<std::string>().size(), kb::SHOWN_TEXT_BYTES);
  EXPECT_LE(shown->body().dump().size(), 4 * kb::SHOWN_TEXT_BYTES);
}

// The token as a key of an error body is masked as it is as a value; keys that read the same
// once masked are one member, the later value kept.
TEST(SdkSecrets, TheTokenAsAKeyOfAnErrorBodyIsMasked) {
  const Json body = Json::parse(R"({"error":{"message":"Invalid","code":190,"error_user_msg":{")" +
                                TOKEN + R"(":"was refused","a":{"x)" + TOKEN + R"(":[{")" + TOKEN +
                                R"(":1}]},"***":"later"}}})");
  const kb::KinnetRequestError shown =
      kb::without_token(kb::KinnetRequestError("Invalid", 190, body), TOKEN);
  EXPECT_EQ(
      shown.body().dump(),
      R"({"error":{"message":"Invalid","code":190,"error_user_msg":{"***":"later","a":{"x***":[{"***":1}]}}}})");
}

// Every path that reads an answer masks the token in what it quotes of an answer it cannot read,
// before the quote is cut short: a token longer than a quote (here also a number, quoted as one)
// shows no part of itself.
TEST_F(SdkTest, AnAnswerThatCannotBeReadIsQuotedWithoutTheToken) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("pic.png", "png");
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  struct Path {
    std::string name;
    std::string method;
    std::string path;
    std::function<void(const std::shared_ptr<kb::Api>&)> request;
  };
  const std::vector<Path> paths = {
      {"read", "GET", "c1", [](auto api) { kb::Campaign("c1", api).api_get({"name"}); }},
      {"update", "POST", "c1",
       [](auto api) {
         kb::Campaign("c1", api).api_update({{"a", 1}});
       }},
      {"create", "POST", "act_1/campaigns",
       [](auto api) {
         kb::Ledger("act_1", api).create_campaign({{"name", "N"}});
       }},
      {"delete", "DELETE", "c1", [](auto api) { kb::Campaign("c1", api).api_delete(); }},
      {"upload", "POST", "act_1/adimages",
       [&image](auto api) {
         kb::AdImage upload("act_1", api);
         upload.set(kb::AdImage::Field::filename, image);
         upload.remote_create();
       }},
      {"listing read as records", "GET", "act_1/campaigns",
       [](auto api) { kb::Ledger("act_1", api).get_campaigns({"name"}, {}).read_all(); }},
      {"listing read page by page", "GET", "act_1/campaigns",
       [](auto api) {
         kb::DomPage page;
         kb::Ledger("act_1", api)
             .get_campaigns({"name"}, {})
             .next_page([&page](long status, const std::string& body, std::size_t at_most,
                                const std::string& where, const std::string& token, std::size_t) {
               page.read(status, body, at_most, where, token);
               return kb::PageKept{page.size(), page.next()};
             });
       }},
  };
  const std::string digits = "31415926535897932384626433832795028841971693993751";
  for (const std::string& token : {TOKEN, digits}) {
    std::string json_escaped;
    for (const char c : token)
      json_escaped +=
          "\\u00" + std::string{"0123456789abcdef"[c >> 4]} + "0123456789abcdef"[c & 0xF];
    const std::vector<std::pair<int, std::string>> answers = {
        {200, R"({"id":"c1","echo":")" + token + R"(\q"})"},
        {200, R"({"id":"c1","echo":")" + json_escaped + R"(\q"})"},
        {200, R"({"id":"c1","echo":")" + token + R"(" x})"},
        {400, R"({"error":{"message":"Bad","code":)" + token + "}}"},
    };
    auto api = std::make_shared<kb::Api>(settings_for(s.base_url(), token));
    for (const auto& path : paths) {
      for (const auto& [status, body] : answers) {
        SCOPED_TRACE(path.name + ": " + body);
        sim::Fault f = raw_fault(status, body, "application/json", path.path);
        f.method = path.method;
        s.fault(f);
        const std::string message = failure_of([&] { path.request(api); }).api_error_message();
        // An error answer quotes only a number: the token when it is all digits.
        if (status == 200 || token == digits) {
          EXPECT_NE(message.find("***"), std::string::npos) << message;
        } else {
          EXPECT_EQ(message, "The platform answered HTTP 400 with a response that is not JSON.");
        }
        for (std::size_t at = 0; at + 8 <= token.size(); ++at)
          ASSERT_EQ(message.find(token.substr(at, 8)), std::string::npos) << message;
      }
    }
  }
}

// The token is masked however a server or a library may have written it: percent-encoded in an
// address (hex digits of either case, '+' for a blank in a form), JSON-escaped in a quoted body, or
// any mix; a text that only resembles it, and a token too short to be one, stay as they are.
TEST(SdkSecrets, TheTokenIsMaskedInEveryWayItMayBeWritten) {
  struct Case {
    std::string token;
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"abc+def==", "?access_token=abc+def==&x=1", "?access_token=***&x=1"},
      {"abc+def==", "?access_token=abc%2Bdef%3D%3D", "?access_token=***"},
      {"abc+def==", "?access_token=abc%2bdef%3d%3d", "?access_token=***"},
      {"abc+def==", "%61%62%63%2B%64%65%66%3d%3D", "***"},
      {"abc+def==", R"("abc\u002Bdef\u003d\u003D")", R"("***")"},
      {"abc+def==", "abc+def==abc%2Bdef%3D%3D", "******"},
      // '+' here is a blank, not the token's '+'; a token cut short is not the token.
      {"abc+def==", "abc+def=", "abc+def="},
      {"abc+def==", "abc%20def==", "abc%20def=="},
      {"tok/Se cret-7", "t=tok%2FSe+cret-7&u=tok%2fSe%20cret-7", "t=***&u=***"},
      {"tok/Se cret-7", R"({"t":"tok\/Se cret-7"})", R"({"t":"***"})"},
      // '%' written as it is or as %25.
      {"50%off-coupon", "50%off-coupon 50%25off-coupon", "*** ***"},
      {"abc", "abc %61bc", "abc %61bc"},
      // The longest spelling from a start: an escape of the last byte is masked whole, not read
      // as the byte as it is followed by the rest of the escape.
      {"coupon-50%", "coupon-50%25 off", "*** off"},
      {"C:\\tmp\\dir\\", R"({"p":"C:\\tmp\\dir\\"})", R"({"p":"***"})"},
      {"C:\\tmp\\dir\\", R"({"p":"C:\\tmp\\dir\u005C"})", R"({"p":"***"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token + " in " + c.text);
    EXPECT_EQ(kb::without_token(c.text, c.token), c.masked);
    EXPECT_EQ(kb::shows(c.text, c.token), c.masked != c.text);
  }
}

TEST_F(SdkTest, AFailureOnALaterPageEndsTheListing) {
  seed_campaigns(30);
  s.error_next("GET", "act_1/campaigns", {{"message", "Please reduce the data"}, {"code", 1}}, 500,
               1);

  kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, Json::object());
  auto e = failure_of([&] { cursor.read_all(); });

  EXPECT_EQ(e.api_error_message(), "Please reduce the data");
  EXPECT_EQ(e.api_error_code(), 1);
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST(SdkTransport, FailuresToReachThePlatformSayWhatHappenedAndWhere) {
  LocalPort refusing(false);
  LocalPort silent(true);
  struct Case {
    std::string name;
    std::string base;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"refused", refusing.base_url(),
       "Could not connect to " + refusing.base_url() + ": Connection refused"},
      {"no answer", silent.base_url(),
       "The request to " + silent.base_url() + " timed out: nothing arrived for 1 second."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kb::ApiSettings settings = settings_for(c.base);
    settings.stall_timeout_seconds = 1;
    // Room for a slow resolver on a loaded machine: no case here waits for the connection.
    settings.connect_timeout_seconds = 10;
    auto api = std::make_shared<kb::Api>(settings);
    auto started = std::chrono::steady_clock::now();

    auto e = failure_of([&] { kb::Campaign("c1", api).api_get({"name"}); });

    EXPECT_EQ(e.api_error_message(), c.message);
    EXPECT_TRUE(e.api_error_code().is_null());
    EXPECT_TRUE(e.body().is_null());
    // Well before the default stall limit of a minute, however loaded the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  }
}

// A transport failure names the platform's host, and libcurl's words may echo it: whatever the
// address holds, the token never shows. A *.localhost name is resolved by libcurl itself, with no
// lookup, to a loopback address that refuses the connection.
TEST(SdkTransport, ATransportFailureShowsNoToken) {
  LocalPort refusing(false);
  const std::string port = refusing.base_url().substr(refusing.base_url().rfind(':'));
  auto api = std::make_shared<kb::Api>(settings_for("https://" + TOKEN + ".localhost" + port));

  auto e = failure_of([&] { kb::Campaign("c1", api).api_get({"name"}); });

  EXPECT_EQ(e.api_error_message(),
            "Could not connect to https://***.localhost" + port + ": Connection refused");
}

// A host name that did not resolve is named as the one it was, the proxy's or the platform's:
// libcurl 7.88 reports a SOCKS proxy's under the code of the platform's, and a platform host it
// looks up itself for a SOCKS4 or SOCKS5 proxy as a failed handshake. Mapped in-process, as
// nothing may be looked up.
TEST(SdkTransport, AHostNameThatDoesNotResolveIsNamedAsTheProxysOrThePlatforms) {
  const std::optional<kb::Origin> platform = kb::parse_origin("https://api.orvo.example");
  ASSERT_TRUE(platform.has_value());
  const std::string unresolved = ": the host name could not be resolved.";
  const std::string at_platform = "Could not connect to https://api.orvo.example" + unresolved;
  const auto at_proxy = [&](const std::string& proxy) {
    return "Could not connect to the proxy " + proxy + " to reach https://api.orvo.example" +
           unresolved;
  };
  struct Case {
    std::string what;
    CURLcode code;
    long proxy_error;
    long new_connections;
    std::string proxy;  // empty: none
    std::string detail;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no proxy", CURLE_COULDNT_RESOLVE_HOST, 0, 0, "", "Could not resolve host: api.orvo.example",
       at_platform},
      {"socks5h proxy", CURLE_COULDNT_RESOLVE_HOST, 0, 0, "socks5h://proxy.orvo.example:1080",
       "Could not resolve host: proxy.orvo.example", at_proxy("socks5h://proxy.orvo.example:1080")},
      {"socks4 proxy with credentials", CURLE_COULDNT_RESOLVE_HOST, 0, 0,
       "socks4://user-Kim@proxy.orvo.example", "Could not resolve host: proxy.orvo.example",
       at_proxy("socks4://proxy.orvo.example")},
      {"http proxy", CURLE_COULDNT_RESOLVE_PROXY, 0, 0, "http://proxy.orvo.example:3128",
       "Could not resolve proxy: proxy.orvo.example", at_proxy("http://proxy.orvo.example:3128")},
      {"platform looked up here for a socks5 proxy", CURLE_PROXY, CURLPX_RESOLVE_HOST, 1,
       "socks5://127.0.0.1:1080", "Could not resolve host: api.orvo.example", at_platform},
      {"platform looked up here, reported under its own code", CURLE_COULDNT_RESOLVE_HOST, 0, 1,
       "socks4://127.0.0.1:1080", "Could not resolve host: api.orvo.example", at_platform},
      {"platform the socks5h proxy could not reach", CURLE_PROXY, CURLPX_REPLY_HOST_UNREACHABLE, 1,
       "socks5h://127.0.0.1:1080", "Can't complete SOCKS5 connection to api.orvo.example. (4)",
       "The proxy socks5h://127.0.0.1:1080 did not open a connection to "
       "https://api.orvo.example: Can't complete SOCKS5 connection to api.orvo.example. (4)"},
  };
  const kb::ApiSettings settings = settings_for("https://api.orvo.example");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kb::TransferFacts facts;
    facts.proxy_error = c.proxy_error;
    facts.new_connections = c.new_connections;
    const kb::ProxySetting proxy{c.proxy.empty() ? "" : "HTTPS_PROXY", c.proxy};
    const kb::KinnetRequestError e =
        kb::transfer_failure(c.code, facts, *platform, proxy, c.detail, settings, true);
    EXPECT_EQ(e.api_error_message(), c.message);
    EXPECT_TRUE(e.api_error_code().is_null());
  }
}

// libcurl quotes a proxy as written, and might quote its credentials decoded: none shows, however
// short, while a proxy without any is shown whole.
TEST(SdkTransport, AFailureThroughAProxyShowsItWithoutItsCredentials) {
  const std::optional<kb::Origin> platform = kb::parse_origin("https://api.orvo.example");
  ASSERT_TRUE(platform.has_value());
  struct Case {
    std::string proxy;
    std::string detail;  // libcurl's words
    std::string shown;   // after "Could not connect to the proxy "
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:3128", "Failed to connect to 127.0.0.1 port 3128",
       "http://127.0.0.1:3128 to reach https://api.orvo.example: Failed to connect to 127.0.0.1 "
       "port 3128"},
      {"127.0.0.1:3128", "proxy 127.0.0.1:3128 failed",
       "http://127.0.0.1:3128 to reach https://api.orvo.example: proxy 127.0.0.1:3128 failed"},
      {"ftp://Kim:pw@127.0.0.1:3128", "Unsupported proxy scheme for 'ftp://Kim:pw@127.0.0.1:3128'",
       "ftp://127.0.0.1:3128 to reach https://api.orvo.example: Unsupported proxy scheme for "
       "'ftp://***@127.0.0.1:3128'"},
      {"http://user-Kim:pass%2DHidden%2D71@127.0.0.1:3128",
       "user-Kim was refused: pass-Hidden-71, pass%2DHidden%2D71",
       "http://127.0.0.1:3128 to reach https://api.orvo.example: *** was refused: ***, ***"},
  };
  const kb::ApiSettings settings = settings_for("https://api.orvo.example");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    const kb::KinnetRequestError e =
        kb::transfer_failure(CURLE_COULDNT_CONNECT, kb::TransferFacts{}, *platform,
                             {"https_proxy", c.proxy}, c.detail, settings, true);
    EXPECT_EQ(e.api_error_message(), "Could not connect to the proxy " + c.shown);
  }
}

TEST_F(SdkTest, APagingAddressElsewhereOrWithUserInfoIsNotFollowed) {
  seed_campaigns(30);
  sim::Simulator elsewhere{TOKEN};
  const std::string port = std::to_string(s.port());
  const std::string another = "Refusing to follow a paging address on another host (";
  const std::string user_info = "Refusing to follow a paging address that carries user info (";
  struct Case {
    std::string origin;   // where the pages point
    std::string message;  // the origin shown follows
    std::string shown;
  };
  const std::vector<Case> cases = {
      {elsewhere.base_url(), another, elsewhere.base_url()},
      {"https://127.0.0.1:" + port, another, "https://127.0.0.1:" + port},
      {"http://localhost:" + port, another, "http://localhost:" + port},
      {"http://ann:hunter2@127.0.0.1:" + port, user_info, s.base_url()},
      {"http://ann@127.0.0.1:" + port, user_info, s.base_url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    s.set_next_origin(c.origin);
    s.clear_requests();

    kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, Json::object());
    auto e = failure_of([&] { cursor.read_all(); });

    EXPECT_EQ(e.api_error_message(), c.message + c.shown + ").");
    EXPECT_EQ(s.requests().size(), 1u);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(SdkTest, AnIdIsSentAsOneEncodedPathSegment) {
  struct Case {
    std::string id;
    std::string raw;
  };
  const std::vector<Case> cases = {
      {"1/../me", "1%2F%2E%2E%2Fme"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"me?fields=name", "me%3Ffields%3Dname"},
      {"act_1#x", "act_1%23x"},
      {"50%2F", "50%252F"},
      {"a b+c", "a%20b%2Bc"},
      {"é", "%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    s.clear_requests();
    failure_of([&] { kb::Campaign(c.id, api).api_get({"name"}); });
    failure_of([&] { kb::Ledger(c.id, api).get_campaigns({"name"}, Json::object()).read_all(); });

    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].raw_path, c.raw);
    EXPECT_EQ(reqs[0].path, c.id);
    EXPECT_EQ(reqs[1].raw_path, c.raw + "/campaigns");
    for (const auto& r : reqs)
      EXPECT_EQ(r.query, (std::map<std::string, std::string>{{"fields", "name"}}));
  }
  // An empty id would address the version root: refused, nothing sent.
  s.clear_requests();
  failure_of([&] { kb::Campaign("", api).api_delete(); });
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(SdkTest, TheTokenTravelsOnlyInTheAuthorizationHeader) {
  seed_campaigns(30);
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  orvo::testing::TempDir dir;
  kb::AdImage image("act_1", api);
  image.set(kb::AdImage::Field::filename, dir.write("a.png", orvo::testing::png()));

  kb::Campaign("c1", api).api_get({"name"});
  kb::Ledger("act_1", api).get_campaigns({"name"}, Json::object()).read_all();
  kb::Ledger("act_1", api).create_campaign({{"name", "N"}, {"objective", "OUTCOME_SALES"}});
  kb::Campaign("c1", api).api_update({{"name", "B"}});
  image.remote_create();
  api->call("GET", {"c1", "insights"}, {{"level", "ad"}});
  kb::Campaign("c1", api).api_delete();

  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 8u);
  for (const auto& r : reqs) {
    SCOPED_TRACE(r.method + " " + r.path);
    std::string seen = r.version + "/" + r.raw_path + "/" + r.path;
    for (const auto& [k, v] : r.query) seen += "\n" + k + "=" + v;
    for (const auto& [k, v] : r.form) seen += "\n" + k + "=" + v;
    for (const auto& p : r.parts) seen += "\n" + p.name + "=" + p.filename + ":" + p.content;
    for (const auto& [k, v] : r.headers)
      if (k != "authorization") seen += "\n" + k + ": " + v;
    EXPECT_EQ(seen.find(TOKEN), std::string::npos) << seen;
    EXPECT_EQ(r.headers.at("authorization"), "Bearer " + TOKEN);
  }
}

TEST(SdkSettings, UnsafeSettingsAreRefusedBeforeAnyRequest) {
  sim::Simulator s{TOKEN};
  const std::string rule =
      " ORVO_API_URL must be an https:// address; plain http:// is allowed only for a loopback "
      "host (127.0.0.1, localhost or [::1]).";
  struct Case {
    std::string token;
    std::string base;
    std::string message;
    std::string version = "v1";
  };
  const std::string plain_only =
      "ORVO_API_URL must not hold a user name, a query or a fragment: "
      "use scheme://host[:port][/path].";
  const std::string version = "ORVO_API_VERSION must be a version such as v1 or v19.0.";
  const std::vector<Case> cases = {
      {"", s.base_url(),
       "No access token configured. Set the ORVO_ACCESS_TOKEN environment variable."},
      // No address either: the token is said first.
      {"", "", "No access token configured. Set the ORVO_ACCESS_TOKEN environment variable."},
      {TOKEN, "", "No API address configured. Set the ORVO_API_URL environment variable."},
      {TOKEN + "\r\nX-Injected: 1", s.base_url(),
       "ORVO_ACCESS_TOKEN holds a control character (it may hold a line break); set it to the "
       "token alone."},
      {TOKEN, s.base_url() + "#", plain_only},
      {TOKEN, s.base_url() + "?", plain_only},
      {TOKEN, s.base_url() + "/#/", plain_only},
      {TOKEN, "http//user:hunter2@127.0.0.1",
       "ORVO_API_URL is not a valid address (http//***@127.0.0.1)." + rule},
      {TOKEN, s.base_url(), version, ".."},
      {TOKEN, s.base_url(), version, "v1/.."},
      {TOKEN, s.base_url(), version, "1"},
      {TOKEN, s.base_url(), version, "v"},
      {TOKEN, s.base_url(), version, "v1."},
      {TOKEN, s.base_url(), version, "v1.0.0"},
      {TOKEN, s.base_url(), version, "v1 "},
      {TOKEN, "http://api.orvo.example",
       "Refusing to send the access token over plain http to http://api.orvo.example." + rule},
      {TOKEN, "http://10.1.2.3:8080/v",
       "Refusing to send the access token over plain http to http://10.1.2.3:8080." + rule},
      {TOKEN, "http://127.0.0.1.nip.example",
       "Refusing to send the access token over plain http to http://127.0.0.1.nip.example." + rule},
      {TOKEN, "http://localhost.example",
       "Refusing to send the access token over plain http to http://localhost.example." + rule},
      {TOKEN, "ftp://127.0.0.1", "ORVO_API_URL uses an unsupported scheme (ftp)." + rule},
      {TOKEN, "api.orvo.example", "ORVO_API_URL is not a valid address (api.orvo.example)." + rule},
  };
  orvo::testing::TempDir dir;
  const std::string file = dir.write("a.png", "png");
  const std::vector<std::pair<std::string, std::function<void(std::shared_ptr<kb::Api>)>>> ops = {
      {"read", [](auto a) { kb::Campaign("c1", a).api_get({"name"}); }},
      {"list", [](auto a) { kb::Ledger("act_1", a).get_campaigns({}, {}).read_all(); }},
      {"create",
       [](auto a) {
         kb::Ledger("act_1", a).create_campaign({{"name", "N"}});
       }},
      {"update",
       [](auto a) {
         kb::Campaign("c1", a).api_update({{"name", "N"}});
       }},
      {"delete", [](auto a) { kb::Campaign("c1", a).api_delete(); }},
      {"call",
       [](auto a) {
         a->call("GET", {"c1", "insights"});
       }},
      {"page", [&](auto a) { a->get_url_text(s.base_url() + "/v1/act_1/campaigns"); }},
      {"upload",
       [&](auto a) {
         kb::AdImage image("act_1", a);
         image.set("filename", file);
         image.remote_create();
       }},
  };
  for (const auto& c : cases) {
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(c.base + " " + c.version + " " + name);
      kb::ApiSettings settings = settings_for(c.base, c.token);
      settings.version = c.version;
      auto api = std::make_shared<kb::Api>(settings);
      try {
        op(api);
        ADD_FAILURE() << "expected a ConfigurationError";
      } catch (const kb::ConfigurationError& e) {
        // The SDK names none of the program's settings; the program words what it refused.
        EXPECT_EQ(std::string(e.what()).find("ORVO_"), std::string::npos) << e.what();
        ASSERT_TRUE(e.fault().has_value());
        EXPECT_EQ(orvo::api::configuration_message(*e.fault()), c.message);
      }
    }
  }
  EXPECT_TRUE(s.requests().empty());
}

// There is no public address to fall back on: an ORVO_API_URL unset or empty is said as a missing
// token is, before anything is looked up or sent.
TEST(SdkSettings, AMissingApiAddressIsSaidBeforeAnyLookup) {
  sim::Simulator s{TOKEN};
  // Were a request tried, it would go to this proxy (a closed loopback port) and fail there, rather
  // than look up any host name.
  const LocalPort proxy(false);
  for (const std::optional<std::string>& address : {std::optional<std::string>(), {""}}) {
    SCOPED_TRACE(address ? "empty" : "unset");
    orvo::testing::Orvo orvo(s);
    orvo.env["ORVO_ACCESS_TOKEN"] = TOKEN;
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    orvo.env["https_proxy"] = proxy.base_url();
    orvo.env.erase("ORVO_API_URL");
    if (address) orvo.env["ORVO_API_URL"] = *address;

    const orvo::testing::Result r = orvo.run({"ads", "campaign", "list"});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: No API address configured. Set the ORVO_API_URL environment variable.\n");
  }
  EXPECT_TRUE(s.requests().empty());
}

// The proxy variables come from the settings' environment, never the process's, and are read as
// libcurl 7.88 reads them from a process environment (each no_proxy case checked against it).
TEST(SdkSettings, TheProxyIsChosenFromTheGivenEnvironmentAsLibcurlChoosesIt) {
  const std::string p = "http://u:pw@10.0.0.1:3128";
  const std::string q = "http://10.0.0.2:8080";
  struct Case {
    std::string base;
    std::map<std::string, std::string> env;
    std::string proxy;  // empty: none
  };
  const std::string host = "https://api.orvo.example";
  const std::vector<Case> cases = {
      {host, {}, ""},
      {host, {{"HTTPS_PROXY", p}}, p},
      {host, {{"https_proxy", p}, {"HTTPS_PROXY", q}}, p},
      {host, {{"https_proxy", ""}, {"HTTPS_PROXY", q}}, q},     // empty counts as unset
      {host, {{"https_proxy", " "}, {"HTTPS_PROXY", q}}, " "},  // a blank does not
      {host, {{"ALL_PROXY", p}}, p},
      {host, {{"all_proxy", p}, {"ALL_PROXY", q}}, p},
      {host, {{"HTTPS_PROXY", p}, {"ALL_PROXY", q}}, p},
      {host, {{"http_proxy", p}, {"HTTP_PROXY", q}}, ""},    // the other scheme's
      {"http://api.orvo.example", {{"HTTP_PROXY", p}}, ""},  // never read
      {"http://api.orvo.example", {{"http_proxy", p}}, p},
      {"http://127.0.0.1:8080", {{"http_proxy", p}, {"ALL_PROXY", p}}, ""},  // loopback
      {"https://localhost", {{"HTTPS_PROXY", p}}, ""},
      // no_proxy
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "*"}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", " *"}}, p},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "orvo.example"}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", ".orvo.example."}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "API.ORVO.EXAMPLE"}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "rvo.example"}}, p},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "*.orvo.example"}}, p},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "other,, \t orvo.example"}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "other orvo.example"}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"NO_PROXY", "api.orvo.example:443"}}, p},
      {"https://api.orvo.example.", {{"HTTPS_PROXY", p}, {"NO_PROXY", "api.orvo.example"}}, ""},
      {host, {{"HTTPS_PROXY", p}, {"no_proxy", "other"}, {"NO_PROXY", "orvo.example"}}, p},
      {host, {{"HTTPS_PROXY", p}, {"no_proxy", ""}, {"NO_PROXY", "orvo.example"}}, ""},
      {"https://192.0.2.5", {{"HTTPS_PROXY", p}, {"NO_PROXY", "192.0.2.0/24"}}, ""},
      {"https://192.0.2.5", {{"HTTPS_PROXY", p}, {"NO_PROXY", "192.0.2.4/30"}}, ""},
      {"https://192.0.2.5", {{"HTTPS_PROXY", p}, {"NO_PROXY", "192.0.2.0/30"}}, p},
      {"https://192.0.2.5", {{"HTTPS_PROXY", p}, {"NO_PROXY", "192.0.2.0/0"}}, p},
      {"https://192.0.2.5", {{"HTTPS_PROXY", p}, {"NO_PROXY", "192.0.2.5/33"}}, p},
      {"https://192.0.2.5", {{"HTTPS_PROXY", p}, {"NO_PROXY", "2.5"}}, p},
      {"https://[2001:db8::5]", {{"HTTPS_PROXY", p}, {"NO_PROXY", "2001:DB8::5"}}, ""},
      {"https://[2001:db8::5]", {{"HTTPS_PROXY", p}, {"NO_PROXY", "2001:db8::/32"}}, p},
  };
  for (const auto& c : cases) {
    std::string env_text;
    for (const auto& [k, v] : c.env) env_text += " " + k + "=" + v;
    SCOPED_TRACE(c.base + env_text);
    kb::ApiSettings settings = settings_for(c.base);
    settings.environment = [&c](const std::string& name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::optional<kb::Origin> origin = kb::parse_origin(c.base);
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(kb::proxy_for(*origin, settings).value, c.proxy);
  }
}

TEST(SdkSettings, PlainHttpIsAcceptedForLoopbackHosts) {
  sim::Simulator s{TOKEN};
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  const std::string port = std::to_string(s.port());
  for (const std::string& base : {"http://127.0.0.1:" + port, "http://127.0.0.1:" + port + "/",
                                  "http://localhost:" + port, "HTTP://LocalHost:" + port + "//"}) {
    SCOPED_TRACE(base);
    s.clear_requests();
    auto api = std::make_shared<kb::Api>(settings_for(base));
    kb::Campaign read("c1", api);
    read.api_get({"name"});
    EXPECT_EQ(read.get("name"), "A");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].version, "v1");
    EXPECT_EQ(reqs[0].raw_path, "c1");
  }
  // [::1] passes the check; nothing listens there, so the failure is the connection's.
  auto v6 = std::make_shared<kb::Api>(settings_for("http://[::1]:" + port));
  auto e = failure_of([&] { kb::Campaign("c1", v6).api_get({"name"}); });
  EXPECT_EQ(e.api_error_message().rfind("Could not connect to http://[::1]:" + port + ": ", 0), 0u)
      << e.api_error_message();
}

TEST(SdkSettings, APlainVersionIsTheFirstPathSegment) {
  sim::Simulator s{TOKEN};
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  for (const std::string v : {"v1", "v19.0", "v2024"}) {
    kb::ApiSettings settings = settings_for(s.base_url());
    settings.version = v;
    kb::Campaign("c1", std::make_shared<kb::Api>(settings)).api_get({"name"});
    EXPECT_EQ(s.requests().back().version, v);
  }
}

TEST(SdkSettings, AddressesKeepTheBasePathAndEncodeTheQuery) {
  kb::ApiSettings settings = settings_for("https://api.orvo.example/gateway/");
  settings.version = "v2";
  kb::Api api(settings);
  EXPECT_EQ(api.url_for({"act_1", "campaigns"}, {{"fields", "id,name"},
                                                 {"limit", 10},
                                                 {"filtering", Json::array({"a b"})},
                                                 {"skipped", nullptr}}),
            "https://api.orvo.example/gateway/v2/act_1/campaigns?fields=id%2Cname&limit=10"
            "&filtering=%5B%22a%20b%22%5D");
}

TEST_F(SdkTest, NodesWithoutAnApiUseTheDefaultOne) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  kb::Api::set_default_api(api);
  kb::Campaign read("c1");
  read.api_get({"name"});
  EXPECT_EQ(read.get("name"), "A");
  EXPECT_EQ(kb::Ledger("act_1").get_campaigns({"name"}, Json::object()).read_all().size(), 0u);

  kb::Api::set_default_api(nullptr);
  EXPECT_THROW(kb::Campaign("c1").api_get({"name"}), std::logic_error);
  kb::Cursor cursor = kb::Ledger("act_1").get_campaigns({"name"}, Json::object());
  EXPECT_THROW(cursor.read_all(), std::logic_error);
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST_F(SdkTest, EdgesUseTheirWirePaths) {
  s.add("Campaign", {{"id", "c1"}, {"name", "A"}});
  s.add("Tranche", {{"id", "t1"}, {"name", "T"}});
  s.add("AdCreative", {{"id", "k1"}, {"name", "K"}});
  s.add("ProductCatalog", {{"id", "pc1"}, {"name", "P"}});
  s.add("User", {{"id", "me"}, {"name", "U"}});
  s.add("Business", {{"id", "b1"}, {"name", "B"}});
  const kb::Fields f = {"name"};
  const Json p = {{"limit", 5}};
  const kb::Ledger ledger("act_1", api);
  const kb::ProductCatalog catalog("pc1", api);
  const kb::Json made = {{"name", "New"}};
  // A campaign says what it is for, and an ad set and an ad name what they belong to, as the
  // platform requires.
  const kb::Json made_campaign = {{"name", "New"}, {"objective", "OUTCOME_SALES"}};
  const Form campaign_form = {{"name", "New"}, {"objective", "OUTCOME_SALES"}};
  const kb::Json made_ad_set = {{"name", "New"}, {"campaign_id", "c1"}};
  const kb::Json made_ad = {
      {"name", "New"}, {"tranche_id", "t1"}, {"creative", {{"creative_id", "k1"}}}};
  const Form ad_set_form = {{"name", "New"}, {"campaign_id", "c1"}};
  const Form ad_form = {
      {"name", "New"}, {"tranche_id", "t1"}, {"creative", R"({"creative_id":"k1"})"}};
  struct Case {
    std::string method;
    std::string path;
    std::string child_type;  // created nodes only
    std::function<std::string()> run;
    Form form = {{"name", "New"}};  // sent by a create
  };
  auto listing = [](kb::Cursor c) {
    c.read_all();
    return std::string();
  };
  const std::vector<Case> cases = {
      {"GET", "act_1/campaigns", "", [&] { return listing(ledger.get_campaigns(f, p)); }},
      {"GET", "act_1/adsets", "", [&] { return listing(ledger.get_ad_sets(f, p)); }},
      {"GET", "act_1/ads", "", [&] { return listing(ledger.get_ads(f, p)); }},
      {"GET", "act_1/adcreatives", "", [&] { return listing(ledger.get_ad_creatives(f, p)); }},
      {"GET", "act_1/ad_studies", "",
       [&] { return listing(ledger.get_impacting_ad_studies(f, p)); }},
      {"GET", "act_1/recommendations", "", [&] { return listing(ledger.get_recommendations(f)); }},
      {"GET", "c1/adsets", "", [&] { return listing(kb::Campaign("c1", api).get_ad_sets(f, p)); }},
      {"GET", "t1/ads", "", [&] { return listing(kb::Tranche("t1", api).get_ads(f, p)); }},
      {"GET", "pc1/products", "", [&] { return listing(catalog.get_products(f, p)); }},
      {"GET", "pc1/catalog_sources", "",
       [&] { return listing(catalog.get_catalog_sources(f, p)); }},
      {"GET", "pc1/catalog_slices", "", [&] { return listing(catalog.get_catalog_slices(f, p)); }},
      {"GET", "me/ledgers", "", [&] { return listing(kb::User("me", api).get_ad_accounts(f, p)); }},
      {"GET", "b1/owned_pages", "",
       [&] { return listing(kb::Business("b1", api).get_owned_pages(f, p)); }},
      {"GET", "b1/client_pages", "",
       [&] { return listing(kb::Business("b1", api).get_client_pages(f, p)); }},
      {"POST", "act_1/campaigns", "Campaign",
       [&] { return ledger.create_campaign(made_campaign).object.get_id(); }, campaign_form},
      {"POST", "act_1/adsets", "Tranche",
       [&] { return ledger.create_ad_set(made_ad_set).object.get_id(); }, ad_set_form},
      {"POST", "act_1/ads", "Ad", [&] { return ledger.create_ad(made_ad).object.get_id(); },
       ad_form},
      {"POST", "act_1/adcreatives", "AdCreative",
       [&] { return ledger.create_ad_creative(made).object.get_id(); }},
      {"POST", "pc1/products", "CatalogEntry",
       [&] { return catalog.create_product(made).object.get_id(); }},
      {"POST", "pc1/catalog_sources", "CatalogSource",
       [&] { return catalog.create_catalog_source(made).object.get_id(); }},
      {"POST", "pc1/catalog_slices", "CatalogSlice",
       [&] { return catalog.create_catalog_slice(made).object.get_id(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    s.clear_requests();
    std::string id = c.run();
    auto r = only_request();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    if (c.method == "GET") {
      EXPECT_EQ(r.query["fields"], "name");
    } else {
      EXPECT_EQ(r.form, c.form);
      auto stored = s.nodes_of(c.child_type);
      ASSERT_FALSE(stored.empty());
      EXPECT_EQ(stored.back()["id"], id);
    }
  }
}

}  // namespace
