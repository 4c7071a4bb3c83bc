// Listings printed from each page's DOM print exactly what a parsed tree per record prints: over a
// table of answers, over the JSON reader's fuzz corpus, over the bench's data, and through the
// commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../fuzz/listing_compare.hpp"
#include "orvo/pretty.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::compare::ListingCase;
using orvo::testing::Orvo;
using orvo::testing::Result;

const std::vector<std::string> CAMPAIGN_COLUMNS = {
    "name",         "effective_status", "id",           "objective",
    "daily_budget", "lifetime_budget",  "bid_strategy", "start_time"};

// Every field; some columns; a column twice and columns no record has; the campaign list's.
const std::vector<std::vector<std::string>> COLUMN_CHOICES = {
    {}, {"name", "id", "t"}, {"name", "x", "name", "a"}, CAMPAIGN_COLUMNS};

// Holds both ways of printing to the same result for every format, column choice and limit.
void expect_same(const std::vector<std::string>& pages, const std::string& what) {
  for (const std::string format : {"table", "json"}) {
    for (const auto& columns : COLUMN_CHOICES) {
      for (const long long limit : {0, 1, 2, 1000}) {
        const ListingCase c{pages, format, columns, limit};
        const auto trees = orvo::compare::print_with_trees(c);
        const auto text = orvo::compare::print_with_text(c);
        ASSERT_EQ(trees, text) << what << "\nformat " << format << ", limit " << limit
                               << "\ntrees:\n"
                               << orvo::compare::describe(trees) << "\ntext:\n"
                               << orvo::compare::describe(text);
        ASSERT_EQ(trees, orvo::compare::print_whole_with_listing(c))
            << what << "\nformat " << format << ", limit " << limit << " read whole";
      }
    }
  }
}

std::string page(const std::string& elements, const std::string& next = "") {
  std::string text = "{\"data\":[" + elements + "]";
  if (!next.empty()) text += ",\"paging\":{\"next\":\"" + next + "\"}";
  return text + "}";
}

struct Answers {
  std::string what;
  std::vector<std::string> pages;
};

const std::vector<Answers> ANSWERS = {
    {"plain records",
     {page(R"({"name":"Campaign 1 — spring sale","id":"1","status":"ACTIVE"},)"
           R"({"name":"B","id":"2","t":"x"})")}},
    {"fields a record lacks, and more than the columns",
     {page(R"({"id":"1"},{"name":"n","extra":{"k":[1,2]},"id":"2"},{})")}},
    {"a repeated key keeps its first place and takes the later value",
     {page(R"({"name":"a","id":"1","name":"b"},{"id":"2","t":{"a":1,"b":2,"a":3}})")}},
    {"keys written with escapes", {page(R"({"n\u0061me":"x","id":"1","name":"y"},{"\n":1})")}},
    {"escapes and characters a terminal acts on",
     {page(R"({"name":"\u00e9\n\t\"\\\/ \ud83d\ude00","t":"\u2028\u001b[2J\u0085\u202e",)"
           R"("id":"é\u007f"},{"name":")"
           "\x7f"
           R"(", "id":"ok"})")}},
    {"numbers as the tree prints them",
     {page(R"({"id":0,"name":-0,"t":-1,"a":18446744073709551615,"x":-9223372036854775808},)"
           R"({"id":1.5,"name":1e2,"t":1E+2,"a":-0.0,"x":0.1},)"
           R"({"id":1.7976931348623157e308,"name":5e-324,"t":123456789012345678,"a":-12})")}},
    {"a number the quick reader leaves alone", {page(R"({"id":1e-400,"name":"x"})")}},
    {"literals and nested values",
     {page(R"({"id":true,"name":false,"t":null,"a":{},"x":[]},)"
           R"({"id":[1,{"a":[true,null,"s"]}],"name":{"k":{"k":{}}},"t":[[]]})")}},
    {"records that are no objects", {page(R"("text",12,[1,2],null,true,{"id":"1"})")}},
    {"an empty listing", {page("")}},
    {"white space everywhere",
     {" \n{ \"data\" : [ { \"name\" : \"a\" , \"id\" : [ 1 , 2 ] } ,\r\n\t{ } ] , "
      "\"paging\" : { } } \n"}},
    {"a repeated data list and paging",
     {R"({"data":[{"id":"1"}],"paging":{"next":"a"},"data":[{"id":"2"},{"id":"3"}],)"
      R"("paging":{"next":"b","next":""}})",
      page(R"({"id":"4"})")}},
    {"next pages, escaped, empty, or no text",
     {page(R"({"id":"1"})", R"(http:\/\/127.0.0.1:1\/v1\/x?after=\u0041)"),
      R"({"paging":{"next":7},"data":[{"id":"2"}]})"}},
    {"a page named through an escaped key", {R"({"d\u0061ta":[{"id":"1"}]})"}},
    {"pages up to an empty one",
     {page(R"({"id":"1"},{"id":"2"})", "n2"), page(R"({"id":"3"})", "n3"), page("", "n4"),
      page(R"({"id":"5"})")}},
    {"a later page that is not JSON", {page(R"({"id":"1"})", "n2"), "<html>busy</html>"}},
    {"a later page without data", {page(R"({"id":"1"})", "n2"), R"({"error":"x"})"}},
    {"pages the reader refuses",
     {page(R"({"id":"1"})", "n2"), page(R"({"id":18446744073709551616})")}},
    {"a first page refused: trailing text", {page(R"({"id":"1"})") + " x"}},
    {"a NUL byte", {page(R"({"id":"1"})") + std::string(1, '\0')}},
    {"a lone surrogate", {page(R"({"id":"\udc00"})")}},
    {"bytes that are not UTF-8", {page("{\"id\":\"\xff\"}")}},
    {"a control character in a string", {page("{\"id\":\"a\nb\"}")}},
    {"data that is no list", {R"({"data":{"id":"1"}})"}},
    {"a page that is a list", {R"([{"id":"1"}])"}},
    {"a number beyond a double", {page(R"({"id":1e400})")}},
    {"nested as deep as allowed",
     {"{\"data\":[" + std::string(998, '[') + std::string(998, ']') + "]}"}},
    {"nested too deep", {"{\"data\":[" + std::string(999, '[') + std::string(999, ']') + "]}"}},
    {"many keys, one repeated at the end", {page([] {
       std::string r = "{";
       for (int i = 0; i < 80; ++i)
         r += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
       return r + "\"k3\":\"again\"}";
     }())}},
    {"a raw tab in a string", {page("{\"id\":\"a\tb\"}")}},
    {"a number with a leading zero", {page(R"({"id":01})")}},
    {"a word that is no JSON", {page(R"({"id":NaN})")}},
    {"a byte order mark", {"\xEF\xBB\xBF" + page(R"({"id":"1"})")}},
    {"keys alike in their first bytes",
     {page(R"({"abcdefgh1":"x","abcdefgh2":"y","name":"n","abcdefgh1x":"z"})")}},
};

TEST(ListingText, PrintsAsTreesForEveryAnswer) {
  for (const auto& a : ANSWERS) expect_same(a.pages, a.what);
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each input of the JSON reader's corpora as a page, as a record and as the data list.
TEST(ListingText, PrintsAsTreesForTheReadersCorpus) {
  const fs::path corpus = fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus";
  std::size_t inputs = 0;
  for (const char* name : {"parse_json", "answer"}) {
    for (const auto& entry : fs::directory_iterator(corpus / name)) {
      std::string text = contents(entry.path());
      // An answer's first two bytes choose its status.
      if (std::string(name) == "answer") text = text.size() < 2 ? "" : text.substr(2);
      for (const std::vector<std::string>& pages : {std::vector<std::string>{text},
                                                    {page(text)},
                                                    {page(text + "," + text)},
                                                    {"{\"data\":" + text + "}"}}) {
        for (const auto& columns : {std::vector<std::string>{}, CAMPAIGN_COLUMNS}) {
          for (const std::string format : {"table", "json"}) {
            const ListingCase c{pages, format, columns, 0};
            const auto trees = orvo::compare::print_with_trees(c);
            const auto printed = orvo::compare::print_with_text(c);
            ASSERT_EQ(trees, printed) << entry.path() << " " << format << "\n"
                                      << orvo::compare::describe(trees) << "\n"
                                      << orvo::compare::describe(printed);
            ASSERT_EQ(trees, orvo::compare::print_whole_with_listing(c))
                << entry.path() << " " << format << " read whole";
          }
        }
      }
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0u);
}

// Read page by page into the DOM, a listing keeps the cursor's bounds: the limit (each page is told
// how many elements it may keep) and a paging address met again; a page at a time, it reads on to
// the end.
TEST(ListingText, PagesReadAsTextKeepTheCursorsBounds) {
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}});
  for (int i = 1; i <= 30; ++i)
    s.add("Campaign", {{"name", orvo::testing::numbered("C", i)}}, "act_1", "campaigns");
  kinnet_business::ApiSettings settings = orvo::testing::api_settings(s.base_url(), "test-token");
  auto api = std::make_shared<kinnet_business::Api>(settings);
  std::vector<std::size_t> allowed;
  kinnet_business::DomPage page;
  const auto keep = [&](long status, const std::string& body, std::size_t at_most,
                        const std::string& where, const std::string& token, std::size_t) {
    allowed.push_back(at_most);
    page.read(status, body, at_most, where, token);
    return kinnet_business::PageKept{page.size(), page.next()};
  };
  const auto pages_read = [&](long long limit) {
    allowed.clear();
    auto cursor = kinnet_business::Ledger("act_1", api).get_campaigns({"name"}, {{"limit", limit}});
    while (cursor.next_page(keep)) {
    }
  };

  s.set_max_page_size(4);
  pages_read(6);
  EXPECT_EQ(allowed, (std::vector<std::size_t>{6, 2}));

  s.set_max_page_size(1);
  pages_read(1000000);
  ASSERT_EQ(allowed.size(), 30u);
  EXPECT_EQ(allowed.back(), 1000000u - 29);

  s.set_max_page_size(30);
  const std::string self = api->url_for({"act_1", "campaigns"}, {{"fields", "name"}, {"limit", 0}});
  sim::Fault f;
  f.method = "GET";
  f.path = "act_1/campaigns";
  f.kind = sim::FaultKind::raw_body;
  f.status = 200;
  f.raw = R"({"data":[{"name":"A"}],"paging":{"next":")" + self + R"("}})";
  f.content_type = "application/json";
  s.fault(f);
  s.clear_requests();
  pages_read(0);
  EXPECT_EQ(allowed.size(), 1u);
  EXPECT_EQ(s.requests().size(), 1u);
}

// The campaigns scripts/bench seeds, in the simulator.
void seed_bench(sim::Simulator& s, int n) {
  s.add("Ledger", {{"id", "act_1000"}, {"name", "Bench account"}});
  const char* statuses[] = {"ACTIVE", "PAUSED"};
  const char* objectives[] = {"OUTCOME_SALES", "OUTCOME_TRAFFIC", "OUTCOME_LEADS",
                              "OUTCOME_AWARENESS"};
  // As the bench's awk writes them (its lists count from 1).
  for (int i = 1; i <= n; ++i) {
    const std::string status = statuses[i % 2];
    s.add("Campaign",
          {{"id", std::to_string(120000000000000LL + i)},
           {"name", orvo::testing::numbered("Campaign ", i) + " — spring sale"},
           {"status", status},
           {"effective_status", status},
           {"objective", objectives[i % 4]},
           {"daily_budget", std::to_string(1000 + i % 9000)},
           {"bid_strategy", "LOWEST_COST_WITHOUT_CAP"},
           {"start_time", "2024-06-01T00:00:00-0700"},
           {"stop_time", "2024-09-01T00:00:00-0700"}},
          "act_1000", "campaigns");
  }
}

// The bench's listing through the command, and its pages as fetched, printed from trees.
TEST(ListingText, PrintsTheBenchDataAsTrees) {
  sim::Simulator s;
  seed_bench(s, 3000);
  s.set_max_page_size(500);
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1000";

  kinnet_business::Api api(orvo::testing::api_settings(s.base_url(), "test-token"));
  const std::string fields =
      "name,id,effective_status,objective,daily_budget,lifetime_budget,bid_strategy,start_time,"
      "stop_time";
  kinnet_business::Response answer =
      api.get_text({"act_1000", "campaigns"}, {{"fields", fields}, {"limit", 3000}});
  std::vector<std::string> pages;
  for (;;) {
    pages.push_back(answer.body());
    const auto next = kinnet_business::read_listing_page(api.read_answer(answer)).next;
    if (!next) break;
    answer = api.get_url_text(*next);
  }
  ASSERT_EQ(pages.size(), 6u);

  for (const std::string format : {"table", "json"}) {
    const Result r = orvo.run({"--output", format, "ads", "campaign", "list", "--limit", "3000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto trees = orvo::compare::print_with_trees({pages, format, CAMPAIGN_COLUMNS, 3000});
    EXPECT_EQ(r.out, trees.out) << format;
    EXPECT_EQ(trees, orvo::compare::print_with_text({pages, format, CAMPAIGN_COLUMNS, 3000}));
  }
}

// The answer's pages served as written, each naming the next one ("nK") on the simulator.
std::vector<std::string> serve(sim::Simulator& s, const std::vector<std::string>& pages,
                               const std::string& path) {
  std::vector<std::string> served;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string body = pages[i];
    const std::string named = "\"next\":\"n" + std::to_string(i + 2) + "\"";
    const auto at = body.find(named);
    if (at != std::string::npos)
      body.replace(
          at, named.size(),
          "\"next\":\"" + s.base_url() + "/v1/" + path + "?after=" + std::to_string(i + 2) + "\"");
    sim::Fault f;
    f.method = "GET";
    f.path = path;
    f.kind = sim::FaultKind::raw_body;
    f.status = 200;
    f.raw = body;
    f.content_type = "application/json";
    s.fault(f);
    served.push_back(std::move(body));
  }
  return served;
}

// Through the list commands: what the pages print, or the failure with status 4 and nothing
// printed, is what the trees of the same pages give.
TEST(ListingText, ListCommandsPrintTheirPagesAsTrees) {
  struct Command {
    std::vector<std::string> args;
    std::string path;
    std::vector<std::string> columns;
  };
  const std::vector<Command> commands = {
      {{"ads", "campaign", "list"}, "act_1/campaigns", CAMPAIGN_COLUMNS},
      {{"ads", "tranche", "list", "c1"},
       "c1/adsets",
       {"name", "effective_status", "id", "optimization_goal", "billing_event", "daily_budget",
        "lifetime_budget", "start_time"}},
      {{"ads", "ledger", "list"},
       "me/ledgers",
       {"id", "name", "account_status", "currency", "timezone_name"}},
  };
  for (const auto& a : ANSWERS) {
    // A next page elsewhere is refused before it is asked for: the paging tests hold that.
    if (a.what.rfind("next pages", 0) == 0) continue;
    for (const auto& command : commands) {
      for (const std::string format : {"table", "json"}) {
        SCOPED_TRACE(a.what + " " + command.path + " " + format);
        sim::Simulator s;
        const std::vector<std::string> pages = serve(s, a.pages, command.path);
        Orvo orvo(s);
        orvo.env["AD_ACCOUNT_ID"] = "act_1";
        std::vector<std::string> args = {"--output", format};
        args.insert(args.end(), command.args.begin(), command.args.end());
        args.insert(args.end(), {"--limit", "0"});

        const Result r = orvo.run(args);

        const auto trees =
            orvo::compare::print_with_trees({pages, format, command.columns, 0, s.base_url()});
        if (trees.failure.empty()) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(r.out, trees.out);
        } else {
          EXPECT_EQ(r.status, 4);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, "Error: API error (None): " + trees.failure + "\n");
        }
      }
    }
  }
}

// Long strings that need escapes, past the length from which a string that needs none is written
// as it stands, in values and keys: the listing prints what render() prints, JSON a reader takes
// back as the records.
TEST(ListingText, LongStringsThatNeedEscapesPrintAsValidJson) {
  const std::size_t long_string = orvo::pretty_detail::LONG_STRING;
  std::vector<orvo::Json> records;
  for (const std::string& name :
       {std::string(5000, '"'), std::string(5000, '\\'), std::string(long_string - 2, 'x') + '"',
        std::string(long_string - 1, 'x') + '"', std::string(long_string, 'x') + '"'})
    records.push_back({{"id", std::to_string(records.size())}, {"name", name}});
  records.push_back({{"id", "k"}, {std::string(5000, '"'), "v"}});
  sim::Simulator s;
  serve(s, {orvo::Json{{"data", records}}.dump()}, "act_1/campaigns");
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";

  const Result r = orvo.run({"--output", "json", "ads", "campaign", "list", "--limit", "0"});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == orvo::compare::printed(
                           [&](const orvo::Context& ctx) { orvo::render(ctx, records, "json"); }));
  std::string unreadable;
  const std::optional<orvo::Json> read = kinnet_business::parse_json(r.out, unreadable);
  ASSERT_TRUE(read.has_value()) << unreadable;
  EXPECT_TRUE(*read == orvo::Json(records));
}

}  // namespace

// The pages of a long listing, each `records` copies of `record`, that ends after `last` pages.
orvo::Listing::PageSource long_pages(const std::string& record, int records, int last,
                                     int* pages_read) {
  std::string body = "{\"data\":[";
  for (int i = 0; i < records; ++i) body += (i > 0 ? "," : "") + record;
  body += "],\"paging\":{\"next\":\"n\"}}";
  return [body, last, pages_read](const kinnet_business::Cursor::PageKeeper& keep) {
    return ++*pages_read <= last &&
           keep(200, body, SIZE_MAX, "http://127.0.0.1:1", "", 0).elements != 0;
  };
}

// Whether `message` says a listing was stopped past `bound` ("8388608 bytes") after reading some
// pages and records, naming `narrow_with`.
bool stopped_past(const std::string& message, const std::string& bound,
                  const std::string& narrow_with) {
  return std::regex_match(
      message, std::regex("The listing was stopped: its records passed " + bound +
                          "\\. It read \\d+ pages? and \\d+ records?\\. Narrow it with " +
                          narrow_with + "\\."));
}

// A listing holds at most its bound, then stops with a failed request that says to narrow it;
// nothing is printed (a command reports it as any failed request: status 4).
TEST(ListingText, AListingPastItsBoundIsRefused) {
  for (const std::string format : {"table", "json"}) {
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{}, std::vector<std::string>{"name", "id"}}) {
      if (format == "json" && !columns.empty()) continue;
      // Named as the command's options are: a command without --fields is not told to use it.
      for (const std::string narrow_with : {"--limit or --fields", "--limit"}) {
        orvo::Listing listing(format, columns, narrow_with, {8u << 20});
        int pages = 0;
        // Past the bound in under 200 pages; a listing that missed it ends, and the test fails.
        const auto e = orvo::testing::failure_of([&] {
          listing.read(long_pages(R"({"name":"Campaign — one","id":"1"})", 2000, 400, &pages));
        });
        EXPECT_TRUE(stopped_past(e.api_error_message(), "8388608 bytes", narrow_with))
            << format << ": " << e.api_error_message();
        // Past the bound by at most a block of text and one of cells.
        EXPECT_LE(listing.held_bytes(), (8u << 20) + (4u << 20)) << format;
        EXPECT_GT(pages, 2) << format;
      }
    }
  }
  EXPECT_EQ(orvo::MAX_LISTING_BYTES, std::size_t{1} << 30);
}

// What a listing holds is what it prints: not the pages' text (a small record beside a large
// member), and for a table with known columns no more than its cells, less than the trees.
TEST(ListingText, AListingHoldsWhatItPrints) {
  const std::string filler(4u << 20, 'x');
  for (const std::string format : {"table", "json"}) {
    orvo::Listing listing(format, {}, "--limit");
    int pages = 0;
    const std::string page = R"({"data":[{"id":"1","name":"small"}],"padding":")" + filler +
                             R"(","paging":{"next":"n"}})";
    listing.read([&](const kinnet_business::Cursor::PageKeeper& keep) {
      return ++pages <= 20 && keep(200, page, SIZE_MAX, "http://127.0.0.1:1", "", 0).elements != 0;
    });
    // One block of records and a little bookkeeping, against 80 MiB of pages.
    EXPECT_LE(listing.held_bytes(), (2u << 20) + (64u << 10)) << format;
  }
  // A million tiny records in a table of eight columns: four bytes a cell, about what their
  // text takes, where a tree per record takes a hundred bytes and more.
  orvo::Listing table("table", CAMPAIGN_COLUMNS, "--limit");
  int pages = 0;
  table.read(long_pages(R"({"id":1})", 1000000, 1, &pages));
  EXPECT_EQ(pages, 2);
  EXPECT_LE(table.held_bytes(), 1000000u * 40);
}

// A record with many keys, one repeated, lists in linear time in every layout, the same as its
// tree: about as quickly as the same keys spread over records of a hundred keys each, where a
// cost in the square of the keys is 400 times less. A table of every field is as wide as the
// record.
TEST(ListingText, ARecordWithManyKeysListsInLinearTime) {
  // Under the sanitizers still 100 times less work than a cost in the square of the keys.
  constexpr int keys = orvo::testing::SANITIZED ? 10000 : 40000;
  const auto records = [](int per_record) {
    std::string elements;
    for (int first = 0; first < keys; first += per_record) {
      std::string record = "{";
      for (int i = first; i < first + per_record; ++i)
        record += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
      elements += (first > 0 ? "," : "") + record + "\"k" + std::to_string(first + 5) + "\":0}";
    }
    return page(elements);
  };
  const std::string one = records(keys);
  const std::string many = records(100);
  const std::string last_key = "k" + std::to_string(keys - 1);
  // Processor time, so that other work on a loaded machine does not count.
  const auto seconds = [](const ListingCase& c) {
    orvo::compare::Printed trees, text;
    const double taken = orvo::testing::thread_seconds_of([&] {
      trees = orvo::compare::print_with_trees(c);
      text = orvo::compare::print_with_text(c);
    });
    EXPECT_EQ(trees, text);
    EXPECT_EQ(text.failure, "");
    return taken;
  };
  for (const std::string format : {"table", "json"}) {
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{}, std::vector<std::string>{"k5", last_key, "x"}}) {
      if (format == "json" && !columns.empty()) continue;
      const double spread = seconds({{many}, format, columns, 0});
      const double together = seconds({{one}, format, columns, 0});
      // A twentieth of a second more for the noise in the smallest measurements.
      EXPECT_LT(together, 4 * spread + 0.05) << format << " " << columns.size() << ": " << together
                                             << " s together, " << spread << " s spread";
    }
  }
  const auto printed = orvo::compare::print_with_text({{one}, "table", {}, 0});
  EXPECT_EQ(orvo::testing::words_of(orvo::testing::lines_of(printed.out).at(0)).size(),
            static_cast<std::size_t>(keys));
}

namespace {

constexpr std::size_t BLOCK = orvo::HELD_BLOCK;

// `n` bytes for piece `i`, each telling where in which piece it belongs.
std::string piece_text(std::size_t i, std::size_t n) {
  std::string text(n, ' ');
  for (std::size_t j = 0; j < n; ++j) text[j] = "abcdefghijklmnopqrstuvwxyz"[(i * 7 + j) % 26];
  return text;
}

// Pieces of every length about a block's size, appended in a row, are read back whole and in
// order, in blocks that are all full but the last; blocks let go once read are not read again.
TEST(HeldText, PiecesAboutABlocksSizeReadBackWhole) {
  for (const std::size_t b : {std::size_t{1}, std::size_t{8}, BLOCK}) {
    const std::vector<std::vector<std::size_t>> runs = {
        {},
        {0, 0},
        {b - 1, 1, 1},                                        // up to a block's end, and past it
        {b, 0, b, 2},                                         // blocks filled exactly
        {b + 1, 1},                                           // one byte more
        {2 * b + 1, 3 * b, b, b + 1, b - 1},                  // large pieces in a row
        {1, 3 * b + 5, 1, 2, 1, 1, 3, 1, 1, 1, b - 1, 1, 1},  // small pieces after a large one
    };
    for (const auto& lengths : runs) {
      SCOPED_TRACE(::testing::Message() << "block " << b << ", " << lengths.size() << " pieces");
      orvo::HeldText held(b);
      std::string all;
      for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::string piece = piece_text(i, lengths[i]);
        held.append(piece);
        all += piece;
      }
      EXPECT_EQ(held.size(), all.size());
      ASSERT_EQ(held.blocks(), (all.size() + b - 1) / b);
      std::string joined;
      for (std::size_t i = 0; i < held.blocks(); ++i) {
        if (i + 1 < held.blocks()) {
          EXPECT_EQ(held.block(i).size(), b);
        }
        joined += held.block(i);
      }
      EXPECT_TRUE(joined == all);
      orvo::HeldText::Reader reader(held);
      for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_TRUE(reader.next(lengths[i]) == piece_text(i, lengths[i])) << "piece " << i;
        held.release_before(reader.block());
      }
    }
  }
}

// The first difference of two long texts, for a message of a few lines.
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) +
         ", first differing at " + std::to_string(at) + ": '" + got.substr(at, 40) + "' against '" +
         expected.substr(at, 40) + "'";
}

// A table as orvo lays it out, of cells of printable ASCII without blanks; the first row is the
// header.
std::string table_of(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(rows.at(0).size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  std::string out;
  const auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out += cells[i];
      if (i + 1 < cells.size()) out.append(widths[i] - cells[i].size() + 2, ' ');
    }
    out.erase(out.find_last_not_of(' ') + 1);
    out += '\n';
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    line(rows[r]);
    if (r == 0) {
      std::vector<std::string> rule;
      for (const std::size_t w : widths) rule.emplace_back(w, '-');
      line(rule);
    }
  }
  return out;
}

// A record of a page.
std::string id_and_name(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","name":")" + name + R"("})";
}

// Through the list commands, in each way a listing holds its records (the JSON it will print, the
// cells of a table with named columns, and each record's text then the cells of a table of every
// field): a first record whose held text ends a byte before a block's end, at it or a byte past
// it; then large records in a row; then many small ones. Every record prints whole.
TEST(ListingText, RecordsAboutABlocksSizeListWhole) {
  // The bytes each way holds before the first record's name.
  const std::string json_head = orvo::compare::printed([](const orvo::Context& ctx) {
    orvo::render(ctx, {orvo::Json::parse(id_and_name("1", ""))}, "json");
  });
  struct Layout {
    std::vector<std::string> args;
    std::string path;
    std::vector<std::size_t> held_before_name;
  };
  const std::vector<Layout> layouts = {
      {{"--output", "json", "ads", "campaign", "list", "--fields", "id,name"},
       "act_1/campaigns",
       {json_head.find(R"("name": ")") + 9}},
      // The header's cells, then the first id's.
      {{"ads", "campaign", "list", "--fields", "id,name"}, "act_1/campaigns", {7}},
      // The record's text, then the cells made from it.
      {{"ads", "study", "list", "--fields", ","},
       "act_1/ad_studies",
       {id_and_name("1", "").size() - 2, 7}},
  };
  // After the first record, large ones in a row on its page, then a page of small ones.
  std::vector<std::vector<std::string>> rows = {{"id", "name"}, {"1", ""}};
  for (const std::size_t n : {BLOCK + 1, 2 * BLOCK + 1})
    rows.push_back({std::to_string(rows.size()), piece_text(rows.size(), n)});
  for (int i = 0; i < 2000; ++i) rows.push_back({std::to_string(rows.size()), "n"});
  std::string large;
  std::string small;
  for (std::size_t i = 2; i < rows.size(); ++i) {
    std::string& into = i <= 3 ? large : small;
    if (i != 2 && i != 4) into += ',';
    into += id_and_name(rows[i][0], rows[i][1]);
  }
  const std::string small_page = page(small);
  for (const Layout& layout : layouts) {
    for (const std::size_t before : layout.held_before_name) {
      for (const std::size_t first : {BLOCK - before - 1, BLOCK - before, BLOCK - before + 1}) {
        SCOPED_TRACE(layout.path + " " + layout.args[1] + ", the first name " +
                     std::to_string(first) + " bytes");
        rows[1][1] = piece_text(1, first);
        sim::Simulator s;
        serve(s, {page(id_and_name("1", rows[1][1]) + "," + large, "n2"), small_page}, layout.path);
        Orvo orvo(s);
        orvo.env["AD_ACCOUNT_ID"] = "act_1";
        std::vector<std::string> args = layout.args;
        args.insert(args.end(), {"--limit", "0"});

        const Result r = orvo.run(args);

        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected;
        if (layout.args[1] == "json") {
          std::vector<orvo::Json> records;
          for (std::size_t i = 1; i < rows.size(); ++i)
            records.push_back({{"id", rows[i][0]}, {"name", rows[i][1]}});
          expected = orvo::compare::printed(
              [&](const orvo::Context& ctx) { orvo::render(ctx, records, "json"); });
        } else {
          expected = table_of(rows);
        }
        EXPECT_EQ(difference(r.out, expected), "");
      }
    }
  }
}

// `campaign get` of a record whose name ends a byte before a block's end, at it or a byte past
// it, or is larger than a block, each with cells after it, a long one last.
TEST(ListingText, ARecordAboutABlocksSizeShowsWhole) {
  const std::string objective = piece_text(3, 64u << 10);
  // The header's 15 bytes come before the name.
  for (const std::size_t n : {BLOCK - 16, BLOCK - 15, BLOCK - 14, 2 * BLOCK + 1}) {
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_1"}});
    const std::string name = piece_text(n, n);
    s.add("Campaign", {{"id", "5"}, {"name", name}, {"objective", objective}}, "act_1",
          "campaigns");
    Orvo orvo(s);
    const Result r = orvo.run({"ads", "campaign", "get", "5", "--fields", "name,id,objective"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(difference(r.out, table_of({{"name", "id", "objective"}, {name, "5", objective}})),
              "")
        << n;
  }
}

// The bytes a listing holds are counted as allocated: the blocks its text lies in, filled back to
// back, so that records of a little over half a block take two blocks for three, not a block
// each. A listing that holds exactly its bound is printed; one byte less of bound refuses it.
TEST(ListingText, AListingAtItsBoundIsPrinted) {
  std::string large;
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) large += ',';
    large += id_and_name(std::to_string(i), piece_text(i, BLOCK / 2 + 1));
  }
  std::string small;
  for (int i = 4; i < 500; ++i) {
    if (i > 4) small += ',';
    small += id_and_name(std::to_string(i), "n");
  }
  const std::vector<std::string> pages = {page(large, "n2"), page(small)};
  const auto source = [&pages] {
    return [&pages, i = std::size_t{0}](const kinnet_business::Cursor::PageKeeper& keep) mutable {
      return i < pages.size() &&
             keep(200, pages[i], SIZE_MAX, "http://127.0.0.1:1", "", 0).next.has_value() && ++i;
    };
  };
  for (const std::string format : {"table", "json"}) {
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{}, std::vector<std::string>{"id", "name"}}) {
      if (format == "json" && !columns.empty()) continue;
      SCOPED_TRACE(format + " of " + std::to_string(columns.size()) + " columns");
      orvo::Listing unbounded(format, columns, "--limit");
      unbounded.read(source());
      const std::size_t laid_out = unbounded.held_bytes();
      // With the page being read, the addresses and the laid-out text: the most held at once.
      const std::size_t held = unbounded.bound().peak();
      const std::string out =
          orvo::compare::printed([&](const orvo::Context& ctx) { unbounded.print(ctx); });
      // Two blocks and a little bookkeeping: a long name is not held twice on its way in.
      EXPECT_GE(laid_out, 2 * BLOCK);
      EXPECT_LT(laid_out, 2 * BLOCK + (256u << 10));

      for (const std::size_t bound : {held - 1, held, held + 1}) {
        orvo::Listing listing(format, columns, "--limit", {bound});
        if (bound < held) {
          const auto e = orvo::testing::failure_of([&] { listing.read(source()); });
          EXPECT_TRUE(
              stopped_past(e.api_error_message(), std::to_string(bound) + " bytes", "--limit"))
              << e.api_error_message();
        } else {
          listing.read(source());
          EXPECT_EQ(difference(orvo::compare::printed(
                                   [&](const orvo::Context& ctx) { listing.print(ctx); }),
                               out),
                    "");
        }
      }
    }
  }
}

// What a listing holds is counted as allocated, not as the bytes written: a record of a few bytes
// takes a block of the text held, in every layout, read page by page or whole as trees; a bound
// below the block stops it, one at the block's size and what else it holds prints it.
TEST(ListingText, AListingCountsWhatItHoldsAsAllocated) {
  constexpr std::size_t HELD = 4096;
  const std::string text = page(id_and_name("1", "n"));
  const std::vector<orvo::Json> trees = {orvo::Json::parse(id_and_name("1", "n"))};
  using Read = std::function<void(orvo::Listing&)>;
  const std::vector<std::pair<std::string, Read>> readers = {
      {"page by page",
       [&text](orvo::Listing& listing) {
         listing.read(
             [&text, done = false](const kinnet_business::Cursor::PageKeeper& keep) mutable {
               return !std::exchange(done, true) &&
                      keep(200, text, SIZE_MAX, "http://127.0.0.1:1", "", 0).next.has_value();
             });
       }},
      {"whole", [&trees](orvo::Listing& listing) { listing.read(trees); }},
  };
  // Named, not bound: a lambda takes no structured binding in every compiler.
  for (const auto& named : readers) {
    const std::string& reader = named.first;
    const Read& read = named.second;
    for (const std::string format : {"table", "json"}) {
      for (const std::vector<std::string>& columns :
           {std::vector<std::string>{}, std::vector<std::string>{"id", "name"}}) {
        if (format == "json" && !columns.empty()) continue;
        SCOPED_TRACE(reader + " " + format + " of " + std::to_string(columns.size()) + " columns");
        orvo::Listing unbounded(format, columns, "--limit", {orvo::MAX_LISTING_BYTES, HELD});
        read(unbounded);
        EXPECT_GE(unbounded.held_bytes(), HELD);
        // With the page being read, if any, and its address.
        const std::size_t held = unbounded.bound().peak();
        // A table's header takes its block before the record does.
        orvo::Listing below(format, columns, "--limit", {HELD - 1, HELD});
        const std::string stopped =
            orvo::testing::failure_of([&] { read(below); }).api_error_message();
        EXPECT_TRUE(stopped_past(stopped, "4095 bytes", "--limit")) << stopped;
        orvo::Listing at(format, columns, "--limit", {held, HELD});
        read(at);
        EXPECT_EQ(orvo::compare::printed([&](const orvo::Context& ctx) { at.print(ctx); }),
                  orvo::compare::printed([&](const orvo::Context& ctx) {
                    orvo::render(ctx, trees, format, columns);
                  }));
      }
    }
  }
}

// The records of a table of every field that each bring a key of their own: `n` of them, in
// pages of 100, the last naming no next page.
orvo::Listing::PageSource records_of_new_keys(int n, int* pages_read) {
  return [n, pages_read, next = 1](const kinnet_business::Cursor::PageKeeper& keep) mutable {
    if (next > n) return false;
    ++*pages_read;
    std::string records;
    for (int i = 0; i < 100 && next <= n; ++i, ++next) {
      if (i > 0) records += ',';
      records += "{\"" + orvo::testing::numbered("k", 1000000 + next) + "\":\"x\"}";
    }
    return keep(200, page(records, next <= n ? "n" : ""), SIZE_MAX, "http://127.0.0.1:1", "", 0)
        .next.has_value();
  };
}

// A table of every field has a cell for each field of each record, whether the record has it or
// not: records that each bring a new key grow it with the square of their number. The bound
// counts those cells, so such a listing is stopped as it reads, before the table is made.
TEST(ListingText, ATableOfEveryFieldCountsItsCellsTowardItsBound) {
  // 1,000 records, 1,000 columns: four million cells, 16 MB, and 20 KB of records.
  orvo::Listing listing("table", {}, "--limit or --fields", {8u << 20});
  int pages = 0;
  const auto e =
      orvo::testing::failure_of([&] { listing.read(records_of_new_keys(2000, &pages)); });
  EXPECT_TRUE(stopped_past(e.api_error_message(), "8388608 bytes", "--limit or --fields"))
      << e.api_error_message();
  // 1,500 records hold 9 MB of cells.
  EXPECT_LE(pages, 15);
  EXPECT_GE(listing.held_bytes(), std::size_t{4} * 1400 * 1400);

  // Below the bound the same records print each in a row of its own, in a column of its own.
  orvo::Listing fitting("table", {}, "--limit or --fields", {8u << 20});
  pages = 0;
  fitting.read(records_of_new_keys(1000, &pages));
  EXPECT_GE(fitting.held_bytes(), std::size_t{4} * 1000 * 1000);
  const std::string out =
      orvo::compare::printed([&](const orvo::Context& ctx) { fitting.print(ctx); });
  const std::vector<std::string> lines = orvo::testing::lines_of(out);
  ASSERT_EQ(lines.size(), 1002u);
  EXPECT_EQ(orvo::testing::words_of(lines[0]).size(), 1000u);
  EXPECT_EQ(lines[1001].size(), 999u * 10 + 1);
}

// At the real bound, through the command: one record of 16,500 keys and 16,500 empty ones, a
// 250 KB answer, make a table of 270 million cells, past 1 GiB. It is refused as it is read.
TEST(ListingText, ATableOfEveryFieldPastTheBoundIsRefused) {
  constexpr int n = 16500;
  std::string records = "{";
  for (int i = 0; i < n; ++i)
    records += (i > 0 ? ",\"" : "\"") + orvo::testing::numbered("k", 100000 + i) + "\":1";
  records += "}";
  for (int i = 0; i < n; ++i) records += ",{}";
  sim::Simulator s;
  serve(s, {page(records)}, "act_1/ad_studies");
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const Result r = orvo.run({"ads", "study", "list", "--fields", ",", "--limit", "0"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out.size(), 0u);
  const std::string prefix = "Error: API error (None): ";
  ASSERT_EQ(r.err.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(stopped_past(r.err.substr(prefix.size(), r.err.size() - prefix.size() - 1), "1 GiB",
                           "--limit or --fields"))
      << r.err;
}

// A page's records may lay out to far more than the page: a record nested deep is a few bytes a
// level as text and a line a level as JSON. The bound is checked as each record is held, so a
// listing stops within its page, at the first record past the bound, in every layout.
TEST(ListingText, AListingStopsAtTheFirstRecordPastItsBoundWithinAPage) {
  const std::string record =
      R"({"id":"1","v":)" + std::string(200, '[') + std::string(200, ']') + "}";
  const auto one_page = [&record](std::size_t records) {
    std::string elements;
    for (std::size_t i = 0; i < records; ++i) elements += (i > 0 ? "," : "") + record;
    return [text = page(elements),
            done = false](const kinnet_business::Cursor::PageKeeper& keep) mutable {
      if (done) return false;
      done = true;
      return keep(200, text, SIZE_MAX, "http://127.0.0.1:1", "", 0).next.has_value();
    };
  };
  for (const std::string format : {"json", "table"}) {
    for (const std::vector<std::string>& columns :
         {std::vector<std::string>{}, std::vector<std::string>{"id", "v"}}) {
      if (format == "json" && !columns.empty()) continue;
      SCOPED_TRACE(format + " of " + std::to_string(columns.size()) + " columns");
      // What `records` of them hold, in blocks smaller than a record.
      const auto held_by = [&](std::size_t records) {
        orvo::Listing listing(format, columns, "--limit", {orvo::MAX_LISTING_BYTES, 16});
        listing.read(one_page(records));
        return listing.held_bytes();
      };
      const std::size_t ten = held_by(10);
      const std::size_t eleven = held_by(11);
      ASSERT_GT(held_by(100), 2 * eleven);
      // What is held beside the records laid out while the page of 100 is read: the page.
      orvo::Listing whole(format, columns, "--limit", {orvo::MAX_LISTING_BYTES, 16});
      whole.read(one_page(100));
      const std::size_t page = whole.bound().peak() - whole.held_bytes();
      struct Case {
        std::size_t bound;
        std::size_t records;  // read when it stops, the last one past the bound
        std::size_t held;
      };
      for (const Case& c : {Case{page + ten - 1, 10, ten}, Case{page + ten, 11, eleven},
                            Case{page + ten + 1, 11, eleven}}) {
        SCOPED_TRACE(c.bound);
        orvo::Listing listing(format, columns, "--limit", {c.bound, 16});
        const auto e = orvo::testing::failure_of([&] { listing.read(one_page(100)); });
        EXPECT_EQ(e.api_error_message(),
                  "The listing was stopped: its records passed " + std::to_string(c.bound) +
                      " bytes. It read 1 page and " + std::to_string(c.records) +
                      " records. Narrow it with --limit.");
        if (format == "json") {
          // Stopped as the record is written: what is held is the bound and a line of it.
          EXPECT_GT(listing.bound().held(), c.bound);
          EXPECT_LE(listing.bound().held(), c.bound + 512);
        } else {
          EXPECT_EQ(listing.held_bytes(), c.held);
        }
      }
    }
  }
  // One record of ten thousand values nested 300 deep lays out to 6 MB as JSON, from 60 KB of
  // page (which takes about 1 MB read into the DOM): it is stopped as it is written, holding the
  // bound and a line, whether or not it names a key twice (then it lays out as its tree, which
  // holds the key once).
  std::string deep = std::string(300, '[') + "0";
  for (int i = 1; i < 10000; ++i) deep += ",0";
  deep += std::string(300, ']');
  for (const std::string& record :
       {R"({"id":"1","v":)" + deep + "}", R"({"id":"1","v":)" + deep + R"(,"id":"2"})"}) {
    for (const std::size_t bound : {std::size_t{1} << 21, std::size_t{1} << 22}) {
      SCOPED_TRACE(record.substr(record.size() - 12) + " " + std::to_string(bound));
      orvo::Listing listing("json", {}, "--limit", {bound, 16});
      int pages = 0;
      const auto e =
          orvo::testing::failure_of([&] { listing.read(long_pages(record, 1, 1, &pages)); });
      EXPECT_EQ(e.api_error_message(), "The listing was stopped: its records passed " +
                                           std::to_string(bound) +
                                           " bytes. It read 1 page and 1 record. Narrow it with "
                                           "--limit.");
      EXPECT_GT(listing.bound().held(), bound);
      EXPECT_LE(listing.bound().held(), bound + 1024);
    }
  }
}

// A table of every field holds each record's cells as they print: a cell of U+0085 prints as
// \u0085, six bytes for two, and DEL as \x7f, four for one, whether the field is text or a list.
TEST(ListingText, ATableOfEveryFieldHoldsItsCellsAsTheyPrint) {
  std::string nel;
  for (int i = 0; i < 1000; ++i) nel += "\u0085";
  const std::string del(1000, '\x7f');
  struct Case {
    std::string what;
    std::string value;      // as JSON
    std::size_t cell_size;  // as printed
  };
  const std::vector<Case> cases = {
      {"text of U+0085", "\"" + nel + "\"", 6000},
      {"text of DEL", "\"" + del + "\"", 4000},
      {"a list of text of U+0085", "[\"" + nel + "\"]", 6004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string records;
    for (int i = 0; i < 10; ++i)
      records += (i > 0 ? "," : "") + std::string("{\"a\":") + c.value + "}";
    const auto source = [text = page(records)] {
      return [&text, done = false](const kinnet_business::Cursor::PageKeeper& keep) mutable {
        return !std::exchange(done, true) &&
               keep(200, text, SIZE_MAX, "http://127.0.0.1:1", "", 0).next.has_value();
      };
    };
    orvo::Listing unbounded("table", {}, "--limit", {orvo::MAX_LISTING_BYTES, 16});
    unbounded.read(source());
    const std::size_t held = unbounded.held_bytes();
    // With the page being read: the most held at once, once the last record is laid out.
    const std::size_t peak = unbounded.bound().peak();
    const std::string out =
        orvo::compare::printed([&](const orvo::Context& ctx) { unbounded.print(ctx); });
    const std::vector<std::string> lines = orvo::testing::lines_of(out);
    // The header, its rule and a row for each record.
    ASSERT_EQ(lines.size(), 12u);
    ASSERT_EQ(lines[2].size(), c.cell_size);
    // The cells it prints, and a little bookkeeping.
    EXPECT_GE(held, 10 * c.cell_size);
    EXPECT_LT(held, 10 * c.cell_size + 1024);
    for (const std::size_t bound : {peak - 1, peak, peak + 1}) {
      orvo::Listing listing("table", {}, "--limit", {bound, 16});
      if (bound < peak) {
        EXPECT_EQ(orvo::testing::failure_of([&] { listing.read(source()); }).api_error_message(),
                  "The listing was stopped: its records passed " + std::to_string(bound) +
                      " bytes. It read 1 page and 10 records. Narrow it with --limit.");
      } else {
        listing.read(source());
        EXPECT_EQ(orvo::compare::printed([&](const orvo::Context& ctx) { listing.print(ctx); }),
                  out);
      }
    }
  }
}

}  // namespace
