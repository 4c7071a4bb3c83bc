// The catalog groups (catalog-entry, catalog-source, catalog-slice) against the simulator: what the
// user sees and what the platform receives.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::concat;
using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::squeeze;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Form = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;
using Query = std::map<std::string, std::string>;

// Runs the orvo command line against an in-memory platform simulator and checks two things for the
// catalog-entry, catalog-source and catalog-slice groups: what the user sees on stdout, stderr and
// the exit status, and the requests the simulator records. Each Group record holds everything that
// differs between the groups, such as command word, node type, edge, field list, table columns and
// a minimal create with its expected body. Most tests loop over GROUPS or a case table, so one
// rule is checked for all three. The fixture seeds a ProductCatalog with id CATALOG into the
// shared simulator `s` that `orvo` drives, and it clears the request log before a run so that
// reqs[0] is that run's first call. Cases that need a single stored object or a request log of
// their own build a fresh Simulator. The exit statuses checked are 0 for success, 1 for an aborted
// delete, 2 for usage errors that send nothing, and 4 for platform errors.
const std::string CATALOG = "123456";

// Turns an argument vector into one line for SCOPED_TRACE, so a failing table row names the exact
// command. It prints the vector with gtest's printer, then passes it through squeeze from the
// support header.
std::string trace(const Args& args) {
  return squeeze(::testing::PrintToString(args));
}

// What each group is called and where its objects live; the behaviour that differs between the
// groups is spelled out in the tables of the tests themselves.
struct Group {
  std::string word;  // on the command line
  std::string type;  // the simulator's node type
  std::string edge;  // under the catalog
  std::string kind;  // in success lines and questions
  // The exact comma-separated value expected in the `fields` query of list, get and the read-back
  // after an update. The delete label read uses its own, shorter list.
  std::string fields;
  // The headers of the table output, in order. The sandbox test also requires every record to hold
  // a non-empty value under each of these keys.
  std::vector<std::string> columns;
  Args create;  // a create with only the required options besides --catalog-id
  // The ordered body a create built from `create` must send. Form is a vector, so EXPECT_EQ also
  // checks key order. It carries defaults that `create` never types, such as availability and
  // condition for entries and feed_type for sources.
  Form create_form;
  // The name quoted in the "Created <kind> '<name>' (ID: ...)" line. It matches the --name in
  // `create`.
  std::string created_name;
};

// The create arguments give no --availability or --condition, yet the form ends with "in stock"
// and "new" before price and currency. Defaults are filled in and placed in the group's fixed key
// order.
const Group ENTRY = {
    "catalog-entry",
    "CatalogEntry",
    "products",
    "product item",
    "id,retailer_id,name,description,url,image_url,brand,category,availability,condition,price,"
    "currency",
    {"name", "id", "retailer_id", "availability", "price", "currency"},
    {"--retailer-id", "sku_1", "--name", "Sneaker", "--url", "https://example.com/sneaker",
     "--image-url", "https://example.com/sneaker.jpg", "--price", "2999", "--currency", "USD"},
    {{"retailer_id", "sku_1"},
     {"name", "Sneaker"},
     {"url", "https://example.com/sneaker"},
     {"image_url", "https://example.com/sneaker.jpg"},
     {"availability", "in stock"},
     {"condition", "new"},
     {"price", "2999"},
     {"currency", "USD"}},
    "Sneaker"};

// Only --name is typed, but the form also carries feed_type PRODUCTS, the default named in the
// create help text.
const Group SOURCE = {
    "catalog-source",
    "CatalogSource",
    "catalog_sources",
    "product feed",
    "id,name,country,created_time,default_currency,encoding,file_name,product_count,schedule,"
    "feed_type,item_sub_type",
    {"name", "id", "feed_type", "country", "default_currency", "product_count"},
    {"--name", "Daily Feed"},
    {{"name", "Daily Feed"}, {"feed_type", "PRODUCTS"}},
    "Daily Feed"};

// The slice form holds only the name: --filter and --retailer-id have no default and are sent only
// when typed.
const Group SLICE = {"catalog-slice",
                     "CatalogSlice",
                     "catalog_slices",
                     "product set",
                     "id,name,filter,product_catalog,product_count,retailer_id,auto_creation_url",
                     {"name", "id", "product_count", "retailer_id"},
                     {"--name", "Sale Items"},
                     {{"name", "Sale Items"}},
                     "Sale Items"};

// Loop order for every per-group test. The three groups live on different edges and node types, so
// seeding them into one simulator keeps each group's listings apart.
const std::vector<const Group*> GROUPS = {&ENTRY, &SOURCE, &SLICE};

// Takes `a` by value and appends `b`, so a case table can extend a shared base form such as
// ENTRY.create_form without changing it. The result holds a's pairs first, then b's, which matters
// because forms are compared in order.
Form operator+(Form a, const Form& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds "ads <group word> ..." from the arguments. Global options such as --output json are
// placed before this prefix by concat at each call site.
Args ads(const Group& g, const Args& rest) {
  return concat({"ads", g.word}, rest);
}

// The error body planted in the simulator. Its error_user_msg shows up as a second report line
// only for failed creates and updates. Failed reads and failed deletes print PLAIN_REPORT even
// with this same body.
const Json API_ERROR = {{"message", "Invalid parameter"},
                        {"type", "OAuthException"},
                        {"code", 100},
                        {"error_user_msg", "The catalog is read-only."}};
const std::string PLAIN_REPORT = "Error: API error (100): Invalid parameter\n";
// PLAIN_REPORT followed by the body's error_user_msg on a line of its own.
const std::string USER_REPORT =
    "Error: API error (100): Invalid parameter\nThe catalog is read-only.\n";

class CatalogTest : public ::testing::Test {
 protected:
  // Every test starts with the parent catalog in place, so list and create under CATALOG have
  // somewhere to go. Tests that use a fresh Simulator add their own.
  CatalogTest() { s.add("ProductCatalog", {{"id", CATALOG}, {"name", "Shop"}}); }

  // Three objects of the group's kind in the catalog, in this order.
  void seed_three(const Group& g) {
    // Insertion order First, Second, Third is the order list is expected to print. retailer_id is
    // filled too, giving each row a value in that column.
    for (const char* n : {"First", "Second", "Third"})
      s.add(g.type, {{"name", n}, {"retailer_id", std::string("r_") + n}}, CATALOG, g.edge);
  }

  // Reads the group's single stored object. EXPECT_EQ flags any count other than one without
  // stopping the test. On an empty store it returns "" instead of indexing past the end; with
  // several objects it returns the first.
  std::string only_id(const Group& g) const {
    auto all = s.nodes_of(g.type);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? "" : all[0]["id"].get<std::string>();
  }

  // Must stay declared before `orvo`. Members are initialized in declaration order, and `orvo` is
  // built from `s`.
  sim::Simulator s;
  Orvo orvo{s};
};

// ---------------------------------------------------------------------------------------------
// list and get

TEST_F(CatalogTest, ListSendsTheLimitAsTypedAndPrintsEveryRecordInOrder) {
  // Each row pairs the limit flags with the value expected in the query. No flag yields the
  // default 25. The value goes out as typed, with no local range check, so "0" and "-3" reach the
  // platform unchanged.
  const std::vector<std::pair<Args, std::string>> limits = {{{}, "25"},
                                                            {{"--limit", "50"}, "50"},
                                                            {{"-l", "2"}, "2"},
                                                            {{"-l", "0"}, "0"},
                                                            {{"--limit", "-3"}, "-3"}};
  // All limit rows for a group share one seeding. Listing does not change the stored objects, so
  // each row sees the same three.
  for (const Group* g : GROUPS) {
    seed_three(*g);
    for (const auto& [extra, limit] : limits) {
      const Args args =
          concat({"--output", "json"}, ads(*g, concat({"list", "--catalog-id", CATALOG}, extra)));
      SCOPED_TRACE(trace(args));
      // Clears the log so reqs[0] is this run's first GET and not a leftover from the previous
      // row.
      s.clear_requests();
      Result r = orvo.run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      auto reqs = s.requests();
      // Only the first request is inspected. The test does not depend on how many page requests a
      // list makes.
      ASSERT_FALSE(reqs.empty());
      EXPECT_EQ(reqs[0].method, "GET");
      EXPECT_EQ(reqs[0].path, CATALOG + "/" + g->edge);
      // Query is a std::map, so the comparison ignores parameter order but needs exactly these two
      // keys.
      EXPECT_EQ(reqs[0].query, (Query{{"fields", g->fields}, {"limit", limit}}));
      std::vector<std::string> names;
      for (const auto& record : Json::parse(r.out)) names.push_back(record.value("name", ""));
      // no local bound: the collection decides how many come back
      const std::vector<std::string> expected =
          limit == "2" ? std::vector<std::string>{"First", "Second"}
                       : std::vector<std::string>{"First", "Second", "Third"};
      EXPECT_EQ(names, expected);
    }
  }
}

TEST_F(CatalogTest, ListAndGetShowTheGroupsColumns) {
  for (const Group* g : GROUPS) {
    SCOPED_TRACE(g->word);
    seed_three(*g);
    // The id of the first seeded object, which is used for get below.
    const std::string first = s.nodes_of(g->type).at(0)["id"].get<std::string>();
    Result list = orvo.run(ads(*g, {"list", "--catalog-id", CATALOG}));
    ASSERT_EQ(list.status, 0) << list.err;
    auto lines = lines_of(list.out);
    ASSERT_EQ(lines.size(), 5u) << list.out;
    EXPECT_EQ(words_of(lines[0]), g->columns);
    // The name is the first column, so the first word of the first row is the name of the first
    // seeded object.
    EXPECT_EQ(words_of(lines[2]).at(0), "First");

    s.clear_requests();
    // The request log was cleared just above, so the single request checked below is get's own.
    Result get = orvo.run(ads(*g, {"get", first}));
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.err, "");
    lines = lines_of(get.out);
    ASSERT_EQ(lines.size(), 3u) << get.out;
    EXPECT_EQ(words_of(lines[0]), g->columns);
    EXPECT_EQ(words_of(lines[2]).at(0), "First");
    auto reqs = s.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, first);
    // get sends the same field list as list but no limit.
    EXPECT_EQ(reqs[0].query, (Query{{"fields", g->fields}}));
  }
}

// Nothing is seeded here, so only the fixture's catalog exists. An empty listing still succeeds:
// JSON output prints an empty array and table output prints "No results.".
TEST_F(CatalogTest, AnEmptyCatalogListsNothingAndSucceeds) {
  for (const Group* g : GROUPS) {
    SCOPED_TRACE(g->word);
    Result json =
        orvo.run(concat({"--output", "json"}, ads(*g, {"list", "--catalog-id", CATALOG})));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "[]\n");
    EXPECT_EQ(json.err, "");
    Result table = orvo.run(ads(*g, {"list", "--catalog-id", CATALOG}));
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out, "No results.\n");
  }
}

TEST_F(CatalogTest, FailedReadsReportCodeAndMessageOnlyAndPrintNothing) {
  for (const Group* g : GROUPS) {
    seed_three(*g);
    const std::string first = s.nodes_of(g->type).at(0)["id"].get<std::string>();
    struct Case {
      Args args;
      std::string path;
      // How many matching requests succeed before the planted error. A value of 1 lets the first
      // page through and fails the second.
      int skip;
    };
    const std::vector<Case> cases = {
        {ads(*g, {"list", "--catalog-id", CATALOG}), CATALOG + "/" + g->edge, 0},
        // a later page fails: the records already read are not shown either
        {ads(*g, {"list", "--catalog-id", CATALOG}), CATALOG + "/" + g->edge, 1},
        {ads(*g, {"get", first}), first, 0},
        {concat({"--output", "json"}, ads(*g, {"get", first})), first, 0},
    };
    // One record per page, so listing three objects takes several requests and a failure on a
    // later page can be staged. The setting stays in force for the rest of this test, including
    // later groups.
    s.set_max_page_size(1);
    for (const auto& c : cases) {
      SCOPED_TRACE(trace(c.args) + " skip " + std::to_string(c.skip));
      s.clear_requests();
      // A 400 on the request numbered c.skip for this method and path, counted from zero.
      s.error_next("GET", c.path, API_ERROR, 400, c.skip);
      Result r = orvo.run(c.args);
      // Any platform error ends with status 4. Nothing goes to stdout, not even records from pages
      // that were already read.
      EXPECT_EQ(r.status, 4);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, PLAIN_REPORT);
      // skip + 1 requests means no retry after the failure and no further pages.
      EXPECT_EQ(s.requests().size(), static_cast<std::size_t>(c.skip + 1));
    }
  }
}

// The sandbox that orvo-sim serves has a catalog (the README names its id) whose records fill
// every column of each group's table, and each of them can be read on its own.
TEST(CatalogSandbox, EachGroupListsAndGetsTheSeededRecords) {
  sim::Simulator s;
  s.add_sandbox();
  Orvo orvo{s};
  // The sandbox catalog's id, which all three listings below use.
  const std::string sandbox_catalog = "800100200300400";
  // The names expected in listing order for each group, which the sandbox seeds.
  const std::vector<std::pair<const Group*, std::vector<std::string>>> cases = {
      {&ENTRY, {"Trail Sneaker", "Canvas Tote", "Rain Jacket"}},
      {&SOURCE, {"Sandbox daily feed"}},
      {&SLICE, {"In stock"}},
  };
  for (const auto& [g, names] : cases) {
    SCOPED_TRACE(g->word);
    Result json =
        orvo.run(concat({"--output", "json"}, ads(*g, {"list", "--catalog-id", sandbox_catalog})));
    ASSERT_EQ(json.status, 0) << json.err;
    const Json records = Json::parse(json.out);
    ASSERT_EQ(records.size(), names.size()) << json.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const Json& record = records[i];
      EXPECT_EQ(record.value("name", ""), names[i]);
      for (const auto& column : g->columns) {
        ASSERT_TRUE(record.contains(column)) << column << " in " << record.dump();
        // Every column must hold something other than an empty string. Comparing a JSON value to
        // "" also passes for non-string values.
        EXPECT_NE(record[column], "") << column;
      }
      const std::string id = record["id"].get<std::string>();
      Result get = orvo.run(ads(*g, {"get", id}));
      ASSERT_EQ(get.status, 0) << get.err;
      const auto lines = lines_of(get.out);
      ASSERT_EQ(lines.size(), 3u) << get.out;
      // Table cells split on blanks, so only the first word of a name like "Trail Sneaker" is
      // compared with the row's first word.
      EXPECT_EQ(words_of(lines[2]).at(0), words_of(names[i]).at(0));
      // The id must appear somewhere in the row, wherever its column falls.
      EXPECT_NE(lines[2].find(id), std::string::npos) << get.out;
    }
    Result table = orvo.run(ads(*g, {"list", "--catalog-id", sandbox_catalog}));
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(lines_of(table.out).size(), names.size() + 2) << table.out;
  }
}

// ---------------------------------------------------------------------------------------------
// create

TEST_F(CatalogTest, CreateSendsTheKeysInTheGroupsOrderThenShowsTheNewId) {
  struct Case {
    const Group* g;
    Args extra;
    Form form;
  };
  // Each row gives the typed extras and the full body expected. A row with only extras overrides
  // the required create arguments it repeats, such as --feed-type HOTEL replacing the default
  // PRODUCTS.
  const std::vector<Case> cases = {
      {&ENTRY, {}, ENTRY.create_form},
      // any letter case, sent as listed
      {&ENTRY,
       {"--availability", "OUT OF STOCK", "--condition", "Used_Good"},
       Form{{"retailer_id", "sku_1"},
            {"name", "Sneaker"},
            {"url", "https://example.com/sneaker"},
            {"image_url", "https://example.com/sneaker.jpg"},
            {"availability", "out of stock"},
            {"condition", "used_good"},
            {"price", "2999"},
            {"currency", "USD"}}},
      // optional texts last, in a fixed order, an empty one included
      {&ENTRY,
       {"--category", "Shoes", "--brand", "", "--description", "Light"},
       ENTRY.create_form + Form{{"description", "Light"}, {"brand", ""}, {"category", "Shoes"}}},
      {&ENTRY, {"--description", ""}, ENTRY.create_form + Form{{"description", ""}}},
      {&SOURCE, {}, SOURCE.create_form},
      {&SOURCE, {"--feed-type", "HOTEL"}, Form{{"name", "Daily Feed"}, {"feed_type", "HOTEL"}}},
      {&SOURCE, {"--country", ""}, SOURCE.create_form + Form{{"country", ""}}},
      {&SOURCE,
       {"--file-name", "feed.csv", "--encoding", "UTF16LE", "--country", "US", "--default-currency",
        "EUR", "--feed-type", "VEHICLE_OFFER"},
       Form{{"name", "Daily Feed"},
            {"feed_type", "VEHICLE_OFFER"},
            {"default_currency", "EUR"},
            {"country", "US"},
            {"encoding", "UTF16LE"},
            {"file_name", "feed.csv"}}},
      {&SLICE, {}, SLICE.create_form},
      {&SLICE, {"--filter", ""}, SLICE.create_form + Form{{"filter", ""}}},
      // the filter goes out as typed, JSON or not
      {&SLICE,
       {"--retailer-id", "", "--filter", "{\"brand\": {\"eq\":\"Acme\"}} trailing"},
       SLICE.create_form +
           Form{{"filter", "{\"brand\": {\"eq\":\"Acme\"}} trailing"}, {"retailer_id", ""}}},
  };
  // Each case gets its own simulator, so exactly one node and one request belong to this case.
  for (const auto& c : cases) {
    sim::Simulator fresh;
    fresh.add("ProductCatalog", {{"id", CATALOG}});
    // The platform refuses a filter that is not JSON: its success is planted, with the record.
    for (const auto& [key, value] : c.form)
      if (key == "filter" && !value.empty() && !Json::accept(value))
        fresh.answer_next("POST", CATALOG + "/" + c.g->edge,
                          {{"id", fresh.add(c.g->type, {}, CATALOG, c.g->edge)}});
    Orvo o(fresh);
    const Args args = concat(
        {"--output", "json"},
        ads(*c.g, concat(concat({"create", "--catalog-id", CATALOG}, c.g->create), c.extra)));
    SCOPED_TRACE(trace(args));
    Result r = o.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = fresh.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, CATALOG + "/" + c.g->edge);
    EXPECT_EQ(reqs[0].form, c.form);
    auto stored = fresh.nodes_of(c.g->type);
    ASSERT_EQ(stored.size(), 1u);
    const std::string id = stored[0]["id"].get<std::string>();
    // The success line goes to stderr, with the kind, the created name and the new id.
    EXPECT_EQ(r.err, "Created " + c.g->kind + " '" + c.g->created_name + "' (ID: " + id + ")\n");
    // stdout carries the platform's answer only, an array of one object with just the id.
    EXPECT_EQ(Json::parse(r.out), (Json::array({{{"id", id}}})));
  }
}

// Table output of a create shows only the answered id column, not the group's columns.
TEST_F(CatalogTest, CreateShowsTheAnswerWithoutTheGroupsColumns) {
  for (const Group* g : GROUPS) {
    SCOPED_TRACE(g->word);
    Result r = orvo.run(ads(*g, concat({"create", "--catalog-id", CATALOG}, g->create)));
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(words_of(lines[0]), std::vector<std::string>{"id"});
    // The single row is the id of the one stored object, read back through only_id.
    EXPECT_EQ(words_of(lines[2]), std::vector<std::string>{only_id(*g)});
  }
}

TEST_F(CatalogTest, UsageErrorsStopBeforeAnyRequest) {
  // A complete entry create. Each case below appends one bad option to it, and a later option
  // overrides the valid one it repeats.
  const Args entry =
      concat({"ads", "catalog-entry", "create", "--catalog-id", CATALOG}, ENTRY.create);
  // A complete source create with only --name, the base for the feed-type and encoding cases.
  const Args source = {"ads", "catalog-source", "create", "--catalog-id", CATALOG, "--name", "F"};
  struct Case {
    Args args;
    // Searched for only in the first stderr line. It is usually the bad value itself or the
    // missing option's name.
    std::string says;  // a piece of the one error line
  };
  // Prices must be whole numbers within signed 64 bits. 9223372036854775808 is one past the
  // largest int64 and -9223372036854775809 is one below the smallest. Entry availability and
  // condition accept any letter case, but the feed group's choices must match exactly, and update
  // has no --feed-type at all.
  std::vector<Case> cases = {
      {concat(entry, {"--availability", "sold"}), "sold"},
      {concat(entry, {"--condition", "mint"}), "mint"},
      {concat(entry, {"--price", "9.99"}), "9.99"},
      // a price past 64 bits is refused, not wrapped
      {concat(entry, {"--price", "9223372036854775808"}), "out of range"},
      {concat(entry, {"--price", "-9223372036854775809"}), "out of range"},
      {{"ads", "catalog-entry", "create", "--catalog-id", CATALOG, "--retailer-id", "s", "--name",
        "N", "--url", "u", "--image-url", "i", "--currency", "USD"},
       "--price"},
      {{"ads", "catalog-entry", "create", "--retailer-id", "s", "--name", "N", "--url", "u",
        "--image-url", "i", "--price", "1", "--currency", "USD"},
       "--catalog-id"},
      {{"ads", "catalog-entry", "update", "789", "--availability", "sold"}, "sold"},
      {{"ads", "catalog-entry", "update", "789", "--price", "12.5", "--currency", "USD"}, "12.5"},
      {{"ads", "catalog-entry", "update", "789", "--price", "99999999999999999999", "--currency",
        "USD"},
       "out of range"},
      // exact letter case in the feed group
      {concat(source, {"--feed-type", "hotel"}), "hotel"},
      {concat(source, {"--encoding", "utf8"}), "utf8"},
      {{"ads", "catalog-source", "update", "789", "--encoding", "Utf8"}, "Utf8"},
      {{"ads", "catalog-source", "update", "789", "--feed-type", "HOTEL"}, "--feed-type"},
      {{"ads", "catalog-source", "create", "--catalog-id", CATALOG}, "--name"},
      {{"ads", "catalog-slice", "create", "--catalog-id", CATALOG}, "--name"},
      {{"ads", "catalog-slice", "create", "--name", "N"}, "--catalog-id"},
  };
  // For every group this adds: list without --catalog-id, a non-numeric limit, a limit past 64
  // bits, and get, update and delete with no id. The missing-argument message contains "_ID", as
  // in the help usage lines.
  for (const Group* g : GROUPS) {
    cases.push_back({ads(*g, {"list"}), "--catalog-id"});
    cases.push_back({ads(*g, {"list", "--catalog-id", CATALOG, "--limit", "many"}), "many"});
    cases.push_back(
        {ads(*g, {"list", "--catalog-id", CATALOG, "-l", "99999999999999999999"}), "out of range"});
    for (const char* command : {"get", "update", "delete"})
      cases.push_back({ads(*g, {command}), "_ID"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(trace(c.args));
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 checks that stderr starts with "Error: ".
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(lines_of(r.err).at(0).find(c.says), std::string::npos) << r.err;
  }
  // All cases ran against the shared `s`, so a single check covers them all: no usage error
  // reached the platform.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(CatalogTest, CreateFailureAddsThePlatformsUserMessageWhenThereIsOne) {
  // A user message is added only when error_user_msg is present and non-empty. An empty or missing
  // one yields the plain report.
  const std::vector<std::pair<Json, std::string>> errors = {
      {API_ERROR, USER_REPORT},
      {{{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", ""}}, PLAIN_REPORT},
      {{{"message", "Invalid parameter"}, {"code", 100}}, PLAIN_REPORT},
  };
  for (const Group* g : GROUPS) {
    for (const auto& [error, report] : errors) {
      SCOPED_TRACE(g->word + " " + error.dump());
      s.clear_requests();
      // Plants the error for the next create POST of this group, using the default status and
      // skip.
      s.error_next("POST", CATALOG + "/" + g->edge, error);
      Result r = orvo.run(ads(*g, concat({"create", "--catalog-id", CATALOG}, g->create)));
      EXPECT_EQ(r.status, 4);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, report);
      auto reqs = s.requests();
      ASSERT_EQ(reqs.size(), 1u);
      // The refused request still carried the full create body.
      EXPECT_EQ(reqs[0].form, g->create_form);
    }
    // After all three refused creates, no object of this group was stored.
    EXPECT_TRUE(s.nodes_of(g->type).empty());
  }
}

// ---------------------------------------------------------------------------------------------
// update

struct UpdateCase {
  const Group* g;
  Args extra;
  std::optional<Form> form;  // nullopt: refused with `message`, nothing sent
  // The expected error text, without the "Error: " prefix and the trailing newline.
  std::string message;
};

// The refusal for an entry update with nothing to change. Every option is listed; price and
// currency count together.
const std::string ENTRY_NOTHING =
    "No fields to update. Provide one of --name, --description, --url, --image-url, --brand, "
    "--category, --availability, --condition, --price/--currency.";
// The refusal when only one of price and currency is given. It is checked before anything else, so
// a valid --name does not save the update.
const std::string ENTRY_PAIR = "--price and --currency must be provided together.";
// The source refusal lists only the five updatable options; feed type is not among them.
const std::string SOURCE_NOTHING =
    "No fields to update. Provide one of --name, --default-currency, --country, --encoding, "
    "--file-name.";
// The slice refusal when no usable field is left; empty texts on their own do not count.
const std::string SLICE_NOTHING =
    "No fields to update. Provide --name, --filter, or --retailer-id.";

TEST_F(CatalogTest, UpdateSendsWhatEachGroupCountsAsGivenOrRefuses) {
  // Bodies follow the group's fixed key order. For entries that is name, description, url,
  // image_url, brand, category, availability, condition, price, currency; for sources name,
  // default_currency, country, encoding, file_name; for sets name, filter, retailer_id. Entries
  // and sources send an option whenever it is typed, even if empty. Sets drop an empty name and
  // send empty filter or retailer id only next to a non-empty field.
  const std::vector<UpdateCase> cases = {
      // product items: presence tests, price and currency only together, checked first
      {&ENTRY, {}, std::nullopt, ENTRY_NOTHING},
      {&ENTRY, {"--price", "1999"}, std::nullopt, ENTRY_PAIR},
      {&ENTRY, {"--currency", "USD"}, std::nullopt, ENTRY_PAIR},
      {&ENTRY, {"--name", "X", "--price", "0"}, std::nullopt, ENTRY_PAIR},
      {&ENTRY, {"--name", ""}, Form{{"name", ""}}, ""},
      {&ENTRY,
       {"--price", "1999", "--currency", "USD"},
       Form{{"price", "1999"}, {"currency", "USD"}},
       ""},
      {&ENTRY,
       {"--currency", "EUR", "--price", "1999", "--name", "Renamed", "--availability", "Preorder"},
       Form{{"name", "Renamed"},
            {"availability", "preorder"},
            {"price", "1999"},
            {"currency", "EUR"}},
       ""},
      {&ENTRY,
       {"--condition", "OPEN_BOX_NEW", "--category", "", "--brand", "Acme", "--image-url", "i",
        "--url", "u", "--description", "d"},
       Form{{"description", "d"},
            {"url", "u"},
            {"image_url", "i"},
            {"brand", "Acme"},
            {"category", ""},
            {"condition", "open_box_new"}},
       ""},
      // product feeds: presence tests
      {&SOURCE, {}, std::nullopt, SOURCE_NOTHING},
      {&SOURCE, {"--name", ""}, Form{{"name", ""}}, ""},
      {&SOURCE,
       {"--file-name", "f.csv", "--encoding", "UTF8", "--country", "", "--default-currency", "EUR",
        "--name", "N"},
       Form{{"name", "N"},
            {"default_currency", "EUR"},
            {"country", ""},
            {"encoding", "UTF8"},
            {"file_name", "f.csv"}},
       ""},
      // product sets: an empty name is never sent, and empty texts alone are no update
      {&SLICE, {}, std::nullopt, SLICE_NOTHING},
      {&SLICE, {"--filter", ""}, std::nullopt, SLICE_NOTHING},
      {&SLICE, {"--name", ""}, std::nullopt, SLICE_NOTHING},
      {&SLICE, {"--name", "", "--filter", "", "--retailer-id", ""}, std::nullopt, SLICE_NOTHING},
      {&SLICE, {"--name", "X", "--filter", ""}, Form{{"name", "X"}, {"filter", ""}}, ""},
      {&SLICE, {"--name", "", "--retailer-id", "R"}, Form{{"retailer_id", "R"}}, ""},
      {&SLICE,
       {"--filter", "{\"a\":1}", "--retailer-id", ""},
       Form{{"filter", "{\"a\":1}"}, {"retailer_id", ""}},
       ""},
      {&SLICE,
       {"--retailer-id", "R", "--filter", "not json", "--name", "N"},
       Form{{"name", "N"}, {"filter", "not json"}, {"retailer_id", "R"}},
       ""},
  };
  for (const auto& c : cases) {
    sim::Simulator fresh;
    // One stored object with id 789 named "Old", so the read-back shows either the new name or
    // "Old".
    fresh.add(c.g->type, {{"id", "789"}, {"name", "Old"}}, CATALOG, c.g->edge);
    // The platform refuses a filter that is not JSON: its success is planted, and the record as
    // the update would leave it.
    if (c.form)
      for (const auto& [key, value] : *c.form)
        if (key == "filter" && !value.empty() && !Json::accept(value)) {
          fresh.answer_next("POST", "789", {{"success", true}});
          fresh.answer_next("GET", "789", {{"id", "789"}, {"name", c.form->front().second}});
        }
    Orvo o(fresh);
    const Args args = concat({"--output", "json"}, ads(*c.g, concat({"update", "789"}, c.extra)));
    SCOPED_TRACE(trace(args));
    Result r = o.run(args);
    // Refused updates exit 2 with exactly one error line and send nothing.
    if (!c.form) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error: " + c.message + "\n");
      EXPECT_TRUE(fresh.requests().empty());
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Updated " + c.g->kind + " '789'.\n");
    auto reqs = fresh.requests();
    // A successful update always makes two requests: the POST with the body, then a GET that reads
    // the object back.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "789");
    EXPECT_EQ(reqs[0].form, *c.form);
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].path, "789");
    // The read-back asks for the group's full field list, the same as get.
    EXPECT_EQ(reqs[1].query, (Query{{"fields", c.g->fields}}));
    // What is shown is the object as read back.
    const Json shown = Json::parse(r.out);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["id"], "789");
    const std::string name = shown[0].value("name", "");
    // The shown name is the typed one only when name leads the form, since name comes first
    // whenever it is sent. For example, the slice row with --name "" and --retailer-id R sends
    // only retailer_id, so "Old" is shown.
    EXPECT_EQ(name, c.form->front().first == "name" ? c.form->front().second : "Old");
  }
}

TEST_F(CatalogTest, UpdateWhoseReadBackFailsShowsWhatWasSent) {
  struct Case {
    const Group* g;
    Args extra;
    Json sent;
  };
  // The JSON printed is what was sent, with the price as the integer 1999 rather than the string
  // in the form. For the slice row the dropped empty name is missing here too.
  const std::vector<Case> cases = {
      {&ENTRY, {"--availability", "Out Of Stock"}, {{"availability", "out of stock"}}},
      // the price stays an integer
      {&ENTRY, {"--currency", "USD", "--price", "1999"}, {{"price", 1999}, {"currency", "USD"}}},
      {&SOURCE, {"--default-currency", "EUR"}, {{"default_currency", "EUR"}}},
      {&SLICE,
       {"--name", "", "--filter", "", "--retailer-id", "R"},
       {{"filter", ""}, {"retailer_id", "R"}}},
  };
  for (const auto& c : cases) {
    sim::Simulator fresh;
    fresh.add(c.g->type, {{"id", "789"}, {"name", "Old"}}, CATALOG, c.g->edge);
    // The update POST succeeds and only the read-back GET fails. That failure neither changes the
    // exit status nor prints a report.
    fresh.error_next("GET", "789", API_ERROR, 500);
    Orvo o(fresh);
    const Args args = concat({"--output", "json"}, ads(*c.g, concat({"update", "789"}, c.extra)));
    SCOPED_TRACE(trace(args));
    Result r = o.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Updated " + c.g->kind + " '789'.\n");
    EXPECT_EQ(Json::parse(r.out), Json::array({c.sent}));
    // Both the POST and the failed GET were made.
    EXPECT_EQ(fresh.requests().size(), 2u);

    // As a table, under the group's columns.
    fresh.error_next("GET", "789", API_ERROR, 500);
    Result table = o.run(ads(*c.g, concat({"update", "789"}, c.extra)));
    EXPECT_EQ(table.status, 0);
    auto lines = lines_of(table.out);
    ASSERT_EQ(lines.size(), 3u) << table.out;
    EXPECT_EQ(words_of(lines[0]), c.g->columns);
  }
}

TEST_F(CatalogTest, UpdateFailureAddsThePlatformsUserMessageAndReadsNothingBack) {
  const std::vector<std::pair<const Group*, Args>> cases = {
      {&ENTRY, {"--name", "X"}}, {&SOURCE, {"--name", "X"}}, {&SLICE, {"--name", "X"}}};
  for (const auto& [g, extra] : cases) {
    SCOPED_TRACE(g->word);
    // Each group adds its own object with id 789 to the shared simulator before the failing
    // update.
    s.add(g->type, {{"id", "789"}, {"name", "Old"}}, CATALOG, g->edge);
    s.clear_requests();
    // Only the update POST fails. API_ERROR carries a user message, so USER_REPORT is expected.
    s.error_next("POST", "789", API_ERROR);
    Result r = orvo.run(ads(*g, concat({"update", "789"}, extra)));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, USER_REPORT);
    // One request means no read-back is attempted after a failed update.
    ASSERT_EQ(s.requests().size(), 1u);
    // The stored name is unchanged.
    EXPECT_EQ(s.node("789").value()["name"], "Old");
  }
}

// ---------------------------------------------------------------------------------------------
// delete

TEST_F(CatalogTest, DeleteShowsEachGroupsLabelAndDeletesOnlyAfterYes) {
  struct Case {
    const Group* g;
    Json stored;  // besides the id
    std::string label;
    // The fields query of the GET that fetches the label before deleting. Entries also read
    // retailer_id because the label can fall back to it.
    std::string read_fields;
  };
  // Examples of the label rules: an entry with name "" and retailer id "sku_1" is labelled
  // "sku_1", and with both empty it is labelled "789". A feed holding name "" keeps the empty
  // label, and one with no name key at all is labelled "789".
  const std::vector<Case> cases = {
      // product items: the first of name and retailer id that is non-empty, else the id
      {&ENTRY, {{"name", "Sneaker"}, {"retailer_id", "sku_1"}}, "Sneaker", "name,id,retailer_id"},
      {&ENTRY, {{"name", ""}, {"retailer_id", "sku_1"}}, "sku_1", "name,id,retailer_id"},
      {&ENTRY, {{"retailer_id", "sku_1"}}, "sku_1", "name,id,retailer_id"},
      {&ENTRY, {{"name", ""}, {"retailer_id", ""}}, "789", "name,id,retailer_id"},
      {&ENTRY, Json::object(), "789", "name,id,retailer_id"},
      // feeds and sets: the name whenever one is held, even empty, else the id
      {&SOURCE, {{"name", "Daily Feed"}}, "Daily Feed", "name,id"},
      {&SOURCE, {{"name", ""}}, "", "name,id"},
      {&SOURCE, {{"file_name", "f.csv"}}, "789", "name,id"},
      {&SLICE, {{"name", "Sale Items"}, {"retailer_id", "r"}}, "Sale Items", "name,id"},
      {&SLICE, {{"name", ""}, {"retailer_id", "r"}}, "", "name,id"},
      {&SLICE, {{"retailer_id", "r"}}, "789", "name,id"},
  };
  struct Answer {
    Args flags;
    std::string input;
    bool asks;
    bool deletes;
  };
  // "y\n" confirms. "n\n" or end of input aborts, so the default is No. --force and -f skip the
  // question, so the "n\n" given with -f is never read and the delete happens.
  const std::vector<Answer> answers = {{{}, "y\n", true, true},
                                       {{}, "n\n", true, false},
                                       {{}, "", true, false},
                                       {{"--force"}, "", false, true},
                                       {{"-f"}, "n\n", false, true}};
  for (const auto& c : cases) {
    for (const auto& a : answers) {
      sim::Simulator fresh;
      // The case's stored fields plus the id 789, added to a fresh simulator so each pair of case
      // and answer starts from the same state.
      Json fields = c.stored;
      fields["id"] = "789";
      fresh.add(c.g->type, fields, CATALOG, c.g->edge);
      Orvo o(fresh);
      // delete prints no record, whatever the output format
      const Args args = concat({"--output", "json"}, ads(*c.g, concat({"delete", "789"}, a.flags)));
      SCOPED_TRACE(trace(args) + " stored " + c.stored.dump() + " input " +
                   ::testing::PrintToString(a.input));
      Result r = o.run(args, a.input);
      // The prompt has no trailing newline. When asked, the "Deleted" line follows it directly on
      // stderr.
      const std::string question = "Delete " + c.g->kind + " '" + c.label + "' (789)? [y/N]: ";
      EXPECT_EQ(r.out, "");
      if (a.deletes) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, (a.asks ? question : "") + "Deleted " + c.g->kind + " '" + c.label +
                             "' (789).\n");
      } else {
        // A declined or unanswered prompt exits 1 after the question. It prints "Aborted!" and no
        // "Deleted" line.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(question, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Aborted!"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Deleted"), std::string::npos) << r.err;
      }
      auto reqs = fresh.requests();
      // The label GET is always made, with or without --force. The DELETE follows only when the
      // answer allows it.
      ASSERT_EQ(reqs.size(), a.deletes ? 2u : 1u);
      EXPECT_EQ(reqs[0].method, "GET");
      EXPECT_EQ(reqs[0].path, "789");
      EXPECT_EQ(reqs[0].query, (Query{{"fields", c.read_fields}}));
      if (a.deletes) {
        EXPECT_EQ(reqs[1].method, "DELETE");
        EXPECT_EQ(reqs[1].path, "789");
      }
      // The object is gone exactly when the delete went ahead.
      EXPECT_EQ(fresh.node("789").has_value(), !a.deletes);
    }
  }
}

TEST_F(CatalogTest, DeleteFailuresLeaveTheObjectInPlace) {
  struct Case {
    std::string failing_method;
    Args flags;
    std::string input;
    bool asks;
    std::vector<std::string> methods;
  };
  // The name is read first even under --force; then the delete itself can fail.
  const std::vector<Case> cases = {
      {"GET", {"--force"}, "", false, {"GET"}},
      {"GET", {}, "y\n", false, {"GET"}},
      {"DELETE", {"--force"}, "", false, {"GET", "DELETE"}},
      {"DELETE", {}, "y\n", true, {"GET", "DELETE"}},
  };
  for (const Group* g : GROUPS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(g->word + " " + c.failing_method + " " + trace(c.flags));
      sim::Simulator fresh;
      // The stored name "Kept" becomes the label in the question below.
      fresh.add(g->type, {{"id", "789"}, {"name", "Kept"}}, CATALOG, g->edge);
      fresh.error_next(c.failing_method, "789", API_ERROR);
      Orvo o(fresh);
      Result r = o.run(ads(*g, concat({"delete", "789"}, c.flags)), c.input);
      EXPECT_EQ(r.status, 4);
      EXPECT_EQ(r.out, "");
      // a plain report: the user message is not added here
      const std::string question = "Delete " + g->kind + " 'Kept' (789)? [y/N]: ";
      // Delete failures print the plain report even though API_ERROR carries a user message.
      EXPECT_EQ(r.err, (c.asks ? question : "") + PLAIN_REPORT);
      std::vector<std::string> methods;
      for (const auto& req : fresh.requests()) methods.push_back(req.method);
      // The request sequence stops at the failure, with no retry and no DELETE after a failed GET.
      EXPECT_EQ(methods, c.methods);
      EXPECT_TRUE(fresh.node("789").has_value());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// help

struct HelpCase {
  Args args;
  // The first line of the help output, printed before a blank line.
  std::string usage;
  std::vector<std::string> text;  // the help text's lines as shown, before the two-blank indent
  std::string rest;               // everything from "Options:" on, with blanks squeezed
};

// The help text's lines, each behind the help's two blanks.
std::string indented(const std::vector<std::string>& lines) {
  std::string out;
  // Empty lines stay empty, with no indent; every line ends in a newline. For example, {"Delete a
  // product set.", ""} gives "  Delete a product set.\n\n".
  for (const auto& l : lines) out += (l.empty() ? "" : "  " + l) + "\n";
  return out;
}

// The help option row after squeezing. It ends the rest of every help case.
const std::string HELP_ROW = "-h, --help Show this message and exit.";
// The options section shared by all three delete commands.
const std::string FORCE_ROWS = "Options: -f, --force Skip confirmation prompt. " + HELP_ROW;
// The closing line of every delete help text, after a blank line.
const std::string DELETE_NOTE = "You will be prompted to confirm unless --force is used.";
const std::string AVAILABILITY =
    "[in stock|out of stock|preorder|available for order|discontinued|pending|mark_as_sold]";
const std::string CONDITION =
    "[new|refurbished|used|used_like_new|used_good|used_fair|cpo|open_box_new]";
const std::string ENCODING = "[AUTODETECT|UTF8|LATIN1|UTF16BE|UTF16LE|UTF32BE|UTF32LE]";

// Builds the squeezed rest of a group-level help: the help option, then the five commands in
// alphabetical order with their one-line summaries. The list summary differs by group ("in a
// catalog" versus "for a catalog"), so it is passed in. For example, "product set" yields "... get
// Get details for a specific product set. list List product sets for a catalog. update Update a
// product set.".
std::string commands_of(const std::string& item, const std::string& list_summary) {
  return "Options: " + HELP_ROW + " Commands: create Create a " + item +
         " inside a catalog. delete Delete a " + item + ". get Get details for a specific " + item +
         ". list " + list_summary + " update Update a " + item + ".";
}

// Six cases per group, 18 in all: the group itself and its list, get, create, update and delete
// commands. Choice lists are spliced in from the shared constants.
const std::vector<HelpCase> HELP_CASES = {
    {{"ads", "catalog-entry", "--help"},
     "Usage: orvo ads catalog-entry [OPTIONS] COMMAND [ARGS]...",
     {"Manage product items within a catalog.", "", "Examples:",
      "    orvo ads catalog-entry list --catalog-id 123456", "    orvo ads catalog-entry get 789",
      "    orvo ads catalog-entry create --catalog-id 123456 \\",
      "        --retailer-id sku_1 --name \"Sneaker\" --url https://example.com/sneaker \\",
      "        --image-url https://example.com/sneaker.jpg --price \"2999\" --currency \"USD\"",
      "    orvo ads catalog-entry update 789 --name \"New Name\"",
      "    orvo ads catalog-entry delete 789"},
     commands_of("product item", "List product items in a catalog.")},
    {{"ads", "catalog-entry", "list", "--help"},
     "Usage: orvo ads catalog-entry list [OPTIONS]",
     {"List product items in a catalog.", "",
      "Examples:", "    orvo ads catalog-entry list --catalog-id 123456",
      "    orvo ads catalog-entry list --catalog-id 123456 --limit 50",
      "    orvo --output json ads catalog-entry list --catalog-id 123456"},
     "Options: --catalog-id TEXT Product catalog ID to list product items from. [required] -l, "
     "--limit INTEGER Maximum number of product items to return. [default: 25] " +
         HELP_ROW},
    {{"ads", "catalog-entry", "get", "--help"},
     "Usage: orvo ads catalog-entry get [OPTIONS] CATALOG_ENTRY_ID",
     {"Get details for a specific product item.", "", "Examples:",
      "    orvo ads catalog-entry get 789", "    orvo --output json ads catalog-entry get 789"},
     "Options: " + HELP_ROW},
    {{"ads", "catalog-entry", "create", "--help"},
     "Usage: orvo ads catalog-entry create [OPTIONS]",
     {"Create a product item inside a catalog.", "",
      "Examples:", "    orvo ads catalog-entry create --catalog-id 123456 \\",
      "        --retailer-id sku_1 --name \"Sneaker\" \\",
      "        --url https://example.com/sneaker --image-url https://example.com/sneaker.jpg \\",
      "        --price 2999 --currency \"USD\""},
     "Options: --catalog-id TEXT Product catalog ID under which to create the product item. "
     "[required] --retailer-id TEXT Retailer-defined unique product ID (SKU). [required] --name "
     "TEXT Product name. [required] --description TEXT Product description. --url TEXT Landing "
     "page URL for the product. [required] --image-url TEXT Primary image URL for the product. "
     "[required] --brand TEXT Brand name. --category TEXT Product category string. "
     "--availability " +
         AVAILABILITY + " Availability state. [default: in stock] --condition " + CONDITION +
         " Product condition. [default: new] --price INTEGER Price in minor units (e.g. cents), "
         "e.g. 999 for $9.99. [required] --currency TEXT ISO 4217 currency code, e.g. 'USD'. "
         "[required] " +
         HELP_ROW},
    {{"ads", "catalog-entry", "update", "--help"},
     "Usage: orvo ads catalog-entry update [OPTIONS] CATALOG_ENTRY_ID",
     {"Update a product item.", "",
      "Examples:", "    orvo ads catalog-entry update 789 --name \"Renamed\"",
      "    orvo ads catalog-entry update 789 --availability \"out of stock\"",
      "    orvo ads catalog-entry update 789 --price 1999 --currency \"USD\""},
     "Options: --name TEXT New product name. --description TEXT New product description. --url "
     "TEXT New product landing URL. --image-url TEXT New primary image URL. --brand TEXT New "
     "brand. --category TEXT New category. --availability " +
         AVAILABILITY + " New availability state. --condition " + CONDITION +
         " New condition. --price INTEGER New price in minor units (e.g. cents), e.g. 999 for "
         "$9.99. --currency TEXT New ISO 4217 currency code, e.g. 'USD'. " +
         HELP_ROW},
    {{"ads", "catalog-entry", "delete", "--help"},
     "Usage: orvo ads catalog-entry delete [OPTIONS] CATALOG_ENTRY_ID",
     {"Delete a product item.", "", "Examples:", "    orvo ads catalog-entry delete 789",
      "    orvo ads catalog-entry delete 789 --force", "", DELETE_NOTE},
     FORCE_ROWS},
    {{"ads", "catalog-source", "--help"},
     "Usage: orvo ads catalog-source [OPTIONS] COMMAND [ARGS]...",
     {"Manage product feeds within a catalog.", "", "Examples:",
      "    orvo ads catalog-source list --catalog-id 123456", "    orvo ads catalog-source get 789",
      "    orvo ads catalog-source create --catalog-id 123456 --name \"Daily Feed\"",
      "    orvo ads catalog-source update 789 --name \"Renamed Feed\"",
      "    orvo ads catalog-source delete 789"},
     commands_of("product feed", "List product feeds for a catalog.")},
    {{"ads", "catalog-source", "list", "--help"},
     "Usage: orvo ads catalog-source list [OPTIONS]",
     {"List product feeds for a catalog.", "",
      "Examples:", "    orvo ads catalog-source list --catalog-id 123456",
      "    orvo ads catalog-source list --catalog-id 123456 --limit 50",
      "    orvo --output json ads catalog-source list --catalog-id 123456"},
     "Options: --catalog-id TEXT Product catalog ID to list product feeds from. [required] -l, "
     "--limit INTEGER Maximum number of product feeds to return. [default: 25] " +
         HELP_ROW},
    {{"ads", "catalog-source", "get", "--help"},
     "Usage: orvo ads catalog-source get [OPTIONS] CATALOG_SOURCE_ID",
     {"Get details for a specific product feed.", "", "Examples:",
      "    orvo ads catalog-source get 789", "    orvo --output json ads catalog-source get 789"},
     "Options: " + HELP_ROW},
    {{"ads", "catalog-source", "create", "--help"},
     "Usage: orvo ads catalog-source create [OPTIONS]",
     {"Create a product feed inside a catalog.", "",
      "Examples:", "    orvo ads catalog-source create --catalog-id 123456 --name \"Daily Feed\"",
      "    orvo ads catalog-source create --catalog-id 123456 --name \"Hotels Feed\" \\",
      "        --feed-type HOTEL --default-currency USD"},
     "Options: --catalog-id TEXT Product catalog ID under which to create the feed. [required] "
     "--name TEXT Name for the product feed. [required] --feed-type "
     "[PRODUCTS|AUTOMOTIVE_MODEL|DESTINATION|FLIGHT|HOME_LISTING|HOTEL|HOTEL_ROOM|LOCAL_INVENTORY|"
     "MEDIA_TITLE|OFFER|TRANSACTABLE_ITEMS|VEHICLES|VEHICLE_OFFER] Feed type. [default: PRODUCTS] "
     "--default-currency TEXT Default ISO currency code (e.g. USD). --country TEXT Two-letter "
     "country code for the feed (e.g. US). --encoding " +
         ENCODING + " Feed file encoding. --file-name TEXT Source file name to ingest. " +
         HELP_ROW},
    {{"ads", "catalog-source", "update", "--help"},
     "Usage: orvo ads catalog-source update [OPTIONS] CATALOG_SOURCE_ID",
     {"Update a product feed.", "",
      "Examples:", "    orvo ads catalog-source update 789 --name \"Renamed Feed\"",
      "    orvo ads catalog-source update 789 --default-currency EUR"},
     "Options: --name TEXT New name for the product feed. --default-currency TEXT New default ISO "
     "currency code (e.g. USD). --country TEXT New two-letter country code for the feed. "
     "--encoding " +
         ENCODING + " New feed file encoding. --file-name TEXT New source file name to ingest. " +
         HELP_ROW},
    {{"ads", "catalog-source", "delete", "--help"},
     "Usage: orvo ads catalog-source delete [OPTIONS] CATALOG_SOURCE_ID",
     {"Delete a product feed.", "", "Examples:", "    orvo ads catalog-source delete 789",
      "    orvo ads catalog-source delete 789 --force", "", DELETE_NOTE},
     FORCE_ROWS},
    {{"ads", "catalog-slice", "--help"},
     "Usage: orvo ads catalog-slice [OPTIONS] COMMAND [ARGS]...",
     {"Manage product sets within a catalog.", "", "Examples:",
      "    orvo ads catalog-slice list --catalog-id 123456", "    orvo ads catalog-slice get 789",
      "    orvo ads catalog-slice create --catalog-id 123456 --name \"Sale Items\"",
      "    orvo ads catalog-slice update 789 --name \"Renamed Set\"",
      "    orvo ads catalog-slice delete 789"},
     commands_of("product set", "List product sets for a catalog.")},
    {{"ads", "catalog-slice", "list", "--help"},
     "Usage: orvo ads catalog-slice list [OPTIONS]",
     {"List product sets for a catalog.", "",
      "Examples:", "    orvo ads catalog-slice list --catalog-id 123456",
      "    orvo ads catalog-slice list --catalog-id 123456 --limit 50",
      "    orvo --output json ads catalog-slice list --catalog-id 123456"},
     "Options: --catalog-id TEXT Product catalog ID to list product sets from. [required] -l, "
     "--limit INTEGER Maximum number of product sets to return. [default: 25] " +
         HELP_ROW},
    {{"ads", "catalog-slice", "get", "--help"},
     "Usage: orvo ads catalog-slice get [OPTIONS] CATALOG_SLICE_ID",
     {"Get details for a specific product set.", "", "Examples:",
      "    orvo ads catalog-slice get 789", "    orvo --output json ads catalog-slice get 789"},
     "Options: " + HELP_ROW},
    {{"ads", "catalog-slice", "create", "--help"},
     "Usage: orvo ads catalog-slice create [OPTIONS]",
     {"Create a product set inside a catalog.", "",
      "Examples:", "    orvo ads catalog-slice create --catalog-id 123456 --name \"Sale Items\"",
      "    orvo ads catalog-slice create --catalog-id 123456 --name \"In Stock\" \\",
      "        --filter '{\"availability\":{\"eq\":\"in stock\"}}'"},
     "Options: --catalog-id TEXT Product catalog ID under which to create the set. [required] "
     "--name TEXT Name for the product set. [required] --filter TEXT JSON-encoded filter "
     "expression (e.g. '{\"availability\":{\"eq\":\"in stock\"}}'). --retailer-id TEXT Optional "
     "retailer-defined ID for the product set. " +
         HELP_ROW},
    {{"ads", "catalog-slice", "update", "--help"},
     "Usage: orvo ads catalog-slice update [OPTIONS] CATALOG_SLICE_ID",
     {"Update a product set.", "",
      "Examples:", "    orvo ads catalog-slice update 789 --name \"Renamed Set\"",
      "    orvo ads catalog-slice update 789 --filter '{\"brand\":{\"eq\":\"Acme\"}}'"},
     "Options: --name TEXT New name for the product set. --filter TEXT New JSON-encoded filter "
     "expression for the product set. --retailer-id TEXT New retailer-defined ID for the product "
     "set. " +
         HELP_ROW},
    {{"ads", "catalog-slice", "delete", "--help"},
     "Usage: orvo ads catalog-slice delete [OPTIONS] CATALOG_SLICE_ID",
     {"Delete a product set.", "", "Examples:", "    orvo ads catalog-slice delete 789",
      "    orvo ads catalog-slice delete 789 --force", "", DELETE_NOTE},
     FORCE_ROWS},
};

TEST_F(CatalogTest, HelpShowsTheStoredTextsAndEveryOption) {
  for (const auto& c : HELP_CASES) {
    SCOPED_TRACE(trace(c.args));
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The example paragraphs print line by line, exactly as written.
    const std::string head = c.usage + "\n\n" + indented(c.text) + "\nOptions:\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    // Finds the options section, which the head check above expects in this position.
    const auto options = r.out.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos);
    // Only the words and their order from "Options:" on are compared after squeezing, not how the
    // option rows are aligned.
    EXPECT_EQ(squeeze(r.out.substr(options)), c.rest);
  }
  // No help command reaches the platform.
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
