// Listings however long the platform pages them: read to their end, bounded by what they hold,
// and refused when a page holds what no listing can.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/json_dom.hpp"
#include "kinnet_business/listing_page.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/api/client.hpp"
#include "orvo/api/steward.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/listing.hpp"
#include "orvo/output.hpp"
#include "simulator.hpp"
#include "support.hpp"

#ifdef ORVO_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

// Named, not anonymous: the file compiles in one unit with others that define the same names.
namespace paging_tests {

namespace kb = kinnet_business;
using kb::Json;
using orvo::testing::Orvo;
using orvo::testing::Result;

const std::string TOKEN = "test-token";

std::shared_ptr<kb::Api> api_for(const sim::Simulator& s) {
  return std::make_shared<kb::Api>(orvo::testing::api_settings(s.base_url(), TOKEN));
}

// What a failed command prints for `message`.
std::string failed(const std::string& message) {
  return "Error: API error (None): " + message + "\n";
}

// A bound that a test reads back, failing with this message.
kb::HeldBound probe(std::size_t max = SIZE_MAX) {
  return kb::HeldBound(
      max, [](const kb::ListingRead&) { return kb::KinnetRequestError("over", nullptr, nullptr); });
}

std::vector<std::string> ids_from(std::size_t first, std::size_t last) {
  std::vector<std::string> ids;
  for (std::size_t i = first; i <= last; ++i) ids.push_back(std::to_string(i));
  return ids;
}

// A bound of a listing read whole, and what a command reading under it does.
struct BoundCase {
  std::size_t max;
  bool stops;
  std::size_t pages;    // the pages asked for
  std::size_t records;  // those read when it stops
};

// The failure of a listing stopped past `max` bytes, after reading `pages` and `records`.
std::string stopped_after(std::size_t max, std::size_t pages, std::size_t records) {
  return failed("The listing was stopped: its records passed " + std::to_string(max) +
                " bytes. It read " + std::to_string(pages) + " pages and " +
                std::to_string(records) + " records. Narrow it with --limit.");
}

// The blocks the text of a listing under a bound of a test lies in: what it holds is counted as
// allocated, and blocks of the usual 2 MiB would pass a small bound at the first record.
constexpr std::size_t SMALL_BLOCK = 16;

// Runs a listing through `run(FORMAT, MAX)` for each case in both formats: past its bound MAX the
// command fails with the bound's message and prints nothing; within it, it prints records 1 to
// `records`, as a table of `records` rows when `table_rows` says so.
void expect_bounded(sim::Simulator& s,
                    const std::function<Result(const std::string& format, std::size_t max)>& run,
                    const std::vector<BoundCase>& cases, std::size_t records,
                    bool table_rows = false,
                    const std::vector<std::string>& formats = {"table", "json"}) {
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.max);
    for (const std::string& format : formats) {
      SCOPED_TRACE(format);
      s.clear_requests();
      const Result r = run(format, c.max);
      EXPECT_EQ(s.requests().size(), c.pages);
      if (c.stops) {
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, stopped_after(c.max, c.pages, c.records));
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        if (format == "json") {
          EXPECT_EQ(orvo::testing::ids_of(r.out), ids_from(1, records));
        } else if (table_rows) {
          // a header, a rule and a row a record
          EXPECT_EQ(orvo::testing::lines_of(r.out).size(), records + 2);
        }
      }
    }
  }
}

// The bytes the heap has handed out and not had back: as asked for, under the sanitizers; in
// glibc, with each block's header and rounding, and counted only in a thread whose own cache of
// freed blocks is still empty (a block that cache hands out again counts as held all along).
std::size_t heap_in_use() {
#ifdef ORVO_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A JSON text of exactly `bytes` bytes (at least 2), of one of the shapes a parser lays out in
// its own way: strings (empty ones take the most string room for their size), numbers, or
// arrays nested as deep as the size allows, up to the deepest a text may be.
std::string json_text(const std::string& shape, std::size_t bytes) {
  std::string text;
  if (shape == "deep") {
    const std::size_t levels = std::min<std::size_t>(bytes / 2, kb::MAX_JSON_DEPTH);
    text = std::string(levels, '[') + std::string(levels, ']');
  } else {
    const std::string item = shape == "strings" ? "\"\"" : "7";
    text = "[";
    while (text.size() + item.size() + 2 <= bytes) text += (text.size() > 1 ? "," : "") + item;
    text += ']';
  }
  text.append(bytes - text.size(), ' ');
  return text;
}

// The heap a fresh parser holds once it has read `text` as every reader reads a text, measured in
// a thread of its own (see heap_in_use).
std::size_t parser_holds(const std::string& text) {
  std::size_t held = 0;
  std::thread([&] {
    // The thread's first block sets its cache up.
    void* volatile first = std::malloc(1);
    std::free(first);
    const std::size_t before = heap_in_use();
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (kb::read_dom(parser, text, root) == simdjson::SUCCESS) held = heap_in_use() - before;
  }).join();
  return held;
}

// dom_bytes() copies what simdjson allocates for a text, and a listing's bound relies on it: what
// a parser really holds after reading a text, whatever its shape, is never more than dom_bytes
// says, and less by the same count at every size, below, at and above the sizes where the
// parser's buffers step (its strings at 38 and 39 bytes of text, its tape at 61 and 62, its index
// at 64 and 65, its least capacity at 32). A version of the library that allocates otherwise fails
// here instead of the bound.
TEST(DomBytes, AreWhatTheParserHoldsAfterReadingAText) {
  // The largest keeps every block under 128 KiB, which glibc would map as whole pages.
  const std::vector<std::size_t> sizes = {2,   3,   31,  32,   33,   37,   38,   39,
                                          40,  60,  61,  62,   63,   64,   65,   66,
                                          127, 128, 129, 1000, 2001, 2002, 4096, 10000};
  // The sanitizers' allocator counts the bytes asked for, exactly; glibc rounds each block up to 16
  // bytes and places small ones its own way: less than a step of the tape (512 bytes).
  constexpr std::size_t SPREAD = orvo::testing::SANITIZED ? 0 : 320;
  {
    // The parser's first use sets up what every later one shares.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    ASSERT_EQ(kb::read_dom(parser, "[1]", root), simdjson::SUCCESS);
  }
  std::size_t least = SIZE_MAX;
  std::size_t most = 0;
  for (const std::string shape : {"strings", "numbers", "deep"}) {
    for (const std::size_t bytes : sizes) {
      // Copied, so that it has no room to spare and the parser copies it, as dom_bytes counts.
      const std::string made = json_text(shape, bytes);
      const std::string text(made);
      SCOPED_TRACE(shape + " " + std::to_string(bytes));
      ASSERT_EQ(text.size(), bytes);
      const std::size_t held = parser_holds(text);
      ASSERT_GT(held, bytes);
      ASSERT_LE(held, kb::dom_bytes(bytes));
      const std::size_t over = kb::dom_bytes(bytes) - held;
      // dom_bytes counts 16 bytes a level for the parser's two stacks of open containers, which
      // take 9, and 16 bytes a block for the heap.
      EXPECT_LE(over, 8u * 1024);
      least = std::min(least, over);
      most = std::max(most, over);
    }
  }
  EXPECT_LE(most - least, SPREAD);
}

// A platform that pages correctly is followed to the end however many pages that takes: far more
// than the 10,000 pages a listing was once cut at.
TEST(Paging, ACorrectListingReadsToItsEndHoweverManyPages) {
  struct Case {
    std::size_t records;
    int page_size;  // 0: the platform's default of 25
    std::size_t pages;
  };
  // Tens of thousands of requests take minutes under the sanitizers, where the command below
  // walks the same code past the old cap of 10,000 pages.
  if (orvo::testing::SANITIZED) GTEST_SKIP() << "run in the optimised build";
  const std::vector<Case> cases = {
      {1000000, 0, 40000},
      {10001, 1, 10001},
  };
  sim::Simulator s(TOKEN);
  s.set_request_log(false);
  auto api = api_for(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    s.set_generated_edge("act_1", "campaigns", c.records);
    s.set_max_page_size(c.page_size > 0 ? c.page_size : 1000);
    kb::DomPage page;
    std::size_t pages = 0;
    std::size_t read = 0;
    bool in_order = true;
    const auto keep = [&](long status, const std::string& body, std::size_t at_most,
                          const std::string& where, const std::string& token, std::size_t) {
      page.read(status, body, at_most, where, token);
      ++pages;
      for (std::size_t i = 0; i < page.size(); ++i) {
        std::string_view id;
        in_order = in_order && page[i]["id"].get_string().get(id) == simdjson::SUCCESS &&
                   id == std::to_string(++read);
      }
      return kb::PageKept{page.size(), page.next()};
    };
    kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, {{"limit", 0}});
    while (cursor.next_page(keep)) {
    }
    EXPECT_EQ(read, c.records);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(pages, c.pages);
  }
}

// The same through a command: every record printed, status 0. (Each page is a request of its
// own: one format is enough to show that the command reads them all.)
TEST(Paging, ACommandListsPastTenThousandPages) {
  sim::Simulator s(TOKEN);
  s.set_request_log(false);
  s.set_generated_edge("act_1", "campaigns", 10001);
  s.set_max_page_size(1);
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const Result r =
      orvo.run({"--output", "json", "ads", "campaign", "list", "--limit", "0", "--fields", "id"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(orvo::testing::ids_of(r.out), ids_from(1, 10001));
}

// A platform that names further page after page is stopped by what the listing holds, whichever
// reader holds it, and the failure says so.
TEST(Paging, AListingThatNeverEndsIsStoppedByWhatItHolds) {
  sim::Simulator s(TOKEN);
  s.set_request_log(false);
  // Far more than the bound lets a listing hold, but an end, should the bound not hold.
  s.set_generated_edge("act_1", "campaigns", 20000);
  auto api = api_for(s);
  constexpr std::size_t MAX = 256 * 1024;
  struct Case {
    std::string reader;
    std::function<void(kb::Cursor&)> read;
  };
  const std::vector<Case> cases = {
      {"whole",
       [](kb::Cursor& cursor) {
         orvo::Listing listing("json", {}, "--limit", {MAX, SMALL_BLOCK});
         cursor.read_all(listing.bound());
       }},
      {"page by page",
       [](kb::Cursor& cursor) {
         orvo::Listing listing("json", {}, "--limit", {MAX, SMALL_BLOCK});
         listing.read(cursor);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, Json::object());
    const auto e = orvo::testing::failure_of([&] { c.read(cursor); });
    // Read on for some pages, stopped long before the end; it says how far it read.
    std::smatch read;
    const std::string message = e.api_error_message();
    ASSERT_TRUE(std::regex_match(message, read,
                                 std::regex("The listing was stopped: its records passed 262144 "
                                            "bytes\\. It read (\\d+) pages and (\\d+) records\\. "
                                            "Narrow it with --limit\\.")))
        << message;
    EXPECT_GT(std::stoul(read[1]), 10u);
    EXPECT_GT(std::stoul(read[2]), 250u);
    EXPECT_LT(std::stoul(read[2]), 20000u);
  }
}

// Stopped holding mostly page addresses, a record on each page: the failure says the platform
// kept naming new pages, and advises no option.
void expect_kept_naming(const std::string& message) {
  std::smatch read;
  ASSERT_TRUE(std::regex_match(message, read,
                               std::regex("The listing was stopped: its records passed 262144 "
                                          "bytes\\. It read (\\d+) pages and (\\d+) records: the "
                                          "platform kept naming new pages\\.")))
      << message;
  // Stopped by the address of the next page, before its record.
  EXPECT_EQ(std::stoul(read[1]), std::stoul(read[2]) + 1);
  EXPECT_GT(std::stoul(read[1]), 5u);
}

// The addresses kept to tell a page named twice are held too: long ones pass the bound even when
// the records alone would not, and are most of what it holds beside the page being read.
TEST(Paging, TheAddressesOfThePagesReadCountTowardTheBound) {
  sim::Simulator s(TOKEN);
  s.set_generated_edge("act_1", "campaigns", 200);
  s.set_max_page_size(1);
  auto api = api_for(s);
  // Carried into every next address, as the platform carries the parameters of a listing.
  const Json params = {{"limit", 0}, {"pad", std::string(4000, 'x')}};
  const auto read = [&](kb::HeldBound& bound) {
    kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, params);
    return cursor.read_all(bound);
  };
  kb::HeldBound unbounded = probe();
  ASSERT_EQ(read(unbounded).size(), 200u);
  std::size_t records = 0;
  for (int i = 1; i <= 200; ++i) records += kb::tree_bytes(Json{{"id", std::to_string(i)}});
  ASSERT_GT(unbounded.held(), 200u * 4000);
  ASSERT_LT(records, 64u * 1024);

  kb::HeldBound bound = probe(256 * 1024);
  EXPECT_EQ(orvo::testing::failure_of([&] { read(bound); }).api_error_message(), "over");
  orvo::Listing worded("json", {}, "--limit", {256 * 1024, SMALL_BLOCK});
  expect_kept_naming(orvo::testing::failure_of([&] { read(worded.bound()); }).api_error_message());

  // The same addresses held by a listing printed page by page, whether it is given the cursor or
  // a source of pages that reads them from one: the cursor says what each page's address takes.
  const std::vector<std::pair<std::string, std::function<void(orvo::Listing&, kb::Cursor&)>>>
      readers = {
          {"cursor", [](orvo::Listing& listing, kb::Cursor& cursor) { listing.read(cursor); }},
          {"source of pages",
           [](orvo::Listing& listing, kb::Cursor& cursor) {
             listing.read(
                 [&cursor](const kb::Cursor::PageKeeper& keep) { return cursor.next_page(keep); });
           }},
      };
  // Named, not bound: a lambda takes no structured binding in every compiler.
  for (const auto& named : readers) {
    const std::string& reader = named.first;
    const auto& read_pages = named.second;
    for (const std::string format : {"json", "table"}) {
      SCOPED_TRACE(reader + " " + format);
      orvo::Listing listing(format, {"id"}, "--limit", {256 * 1024, SMALL_BLOCK});
      kb::Cursor cursor = kb::Ledger("act_1", api).get_campaigns({"name"}, params);
      expect_kept_naming(
          orvo::testing::failure_of([&] { read_pages(listing, cursor); }).api_error_message());
      orvo::Listing roomy(format, {"id"}, "--limit", {4 * 1024 * 1024, SMALL_BLOCK});
      kb::Cursor again = kb::Ledger("act_1", api).get_campaigns({"name"}, params);
      read_pages(roomy, again);
    }
  }
}

// The failure says how much was read and names what narrows the listing, or nothing where the
// command has no such option; held mostly as page addresses (a record's worth or less of them is
// not most), it says the platform kept naming new pages instead.
TEST(Paging, AStoppedListingSaysWhatItReadAndWhatNarrowsIt) {
  struct Case {
    std::size_t max;
    std::string narrow_with;
    kb::ListingRead read;
    std::string message;
  };
  const std::vector<Case> cases = {
      {std::size_t{1} << 30,
       "--limit or --fields",
       {412, 1048576, 1u << 30, 100},
       "The listing was stopped: its records passed 1 GiB. It read 412 pages and 1048576 records. "
       "Narrow it with --limit or --fields."},
      {5000,
       "--limit",
       {1, 1, 5001, 2500},
       "The listing was stopped: its records passed 5000 bytes. It read 1 page and 1 record. "
       "Narrow it with --limit."},
      {std::size_t{1} << 30,
       "",
       {2, 0, 5001, 2501},
       "The listing was stopped: its records passed 1 GiB. It read 2 pages and 0 records: the "
       "platform kept naming new pages."},
      {std::size_t{1} << 30,
       "--limit or --fields",
       {5700000, 5700000, 1u << 30, 1u << 29},
       "The listing was stopped: its records passed 1 GiB. It read 5700000 pages and 5700000 "
       "records. Narrow it with --limit or --fields."},
      {std::size_t{1} << 30,
       "--limit or --fields",
       {5700000, 5700000, 1u << 30, (1u << 29) + 1},
       "The listing was stopped: its records passed 1 GiB. It read 5700000 pages and 5700000 "
       "records: the platform kept naming new pages."},
      {std::size_t{1} << 30,
       "",
       {3, 7, 100, 0},
       "The listing was stopped: its records passed 1 GiB. It read 3 pages and 7 records."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(orvo::listing_stopped(c.max, c.narrow_with, c.read).api_error_message(), c.message);
}

// The most a listing read whole by `read` holds at once, laid out in `format` under `columns`: the
// page it reads, its trees and the addresses of its pages, counted as it reads, and the text or
// cells laid out from them.
std::size_t held_whole(const orvo::commands::WholeListing& read, const std::string& format,
                       const std::vector<std::string>& columns) {
  orvo::Listing listing(format, columns, "--limit", {SIZE_MAX, SMALL_BLOCK});
  listing.read(read(listing.bound()));
  return listing.bound().peak();
}

// Runs `read` as a command reading a listing whole runs it, under the bound --max, and prints
// the records under `columns`.
Result run_whole(const sim::Simulator& s, const orvo::commands::WholeListing& read,
                 const std::vector<std::string>& columns, const std::string& format,
                 std::size_t max) {
  const auto group = [&](CLI::App& ads) {
    CLI::App& grp = orvo::cli::group(ads, "t", "Test group.");
    orvo::cli::command(grp, "list", "List.", [&](orvo::Context& ctx) {
      orvo::commands::render_whole_listing(ctx, read, columns, orvo::commands::NARROW_WITH_LIMIT);
    });
  };
  return orvo::testing::run_groups({"--output", format, "ads", "t", "list"}, group,
                                   {{"ORVO_ACCESS_TOKEN", TOKEN}, {"ORVO_API_URL", s.base_url()}},
                                   "", {max, SMALL_BLOCK});
}

// Read whole, a listing holds its trees while it lays them out, and stops once all it holds
// passes its bound, as it reads or as it lays out: just below, at and just above the most the
// listing holds at once in each layout, and at the most the first pages hold read as trees, where
// the next page's address passes it and no later page is asked for. Two listings read whole: one
// edge, and `page list`'s two, both held under one bound.
TEST(Paging, AListingReadWholeStopsPastItsBound) {
  sim::Simulator s(TOKEN);
  auto api = api_for(s);
  s.set_generated_edge("act_1", "campaigns", 100);
  for (int i = 1; i <= 40; ++i)
    s.add("Page", {{"id", std::to_string(i)}, {"name", "P"}}, "b1",
          i <= 20 ? "owned_pages" : "client_pages");
  struct Whole {
    std::string what;
    // Reads the listing through `through`.
    std::function<std::vector<Json>(kb::HeldBound&, std::shared_ptr<kb::Api>)> read;
    std::size_t max_page_size;
    std::size_t pages;
    std::size_t records;
    // The records taken when it is stopped just below the most it holds at once: the most may be
    // held while the last page is read, before its records are taken.
    std::size_t stopped_records;
    // The most the pages read before the last one hold, read alone: they fit, the next one's
    // address passes.
    std::function<std::size_t()> first_pages;
    std::size_t first_pages_asked;
    std::size_t first_records;
  };
  const std::vector<Whole> wholes = {
      {"one edge",
       [](kb::HeldBound& bound, std::shared_ptr<kb::Api> through) {
         return kb::Ledger("act_1", through)
             .get_campaigns({"name"}, {{"limit", 0}})
             .read_all(bound);
       },
       25, 4, 100, 75,
       [&] {
         // The first page as the whole listing reads it, the second refused when asked for.
         s.error_next("GET", "act_1/campaigns", {{"message", "no more"}}, 400, 1);
         kb::HeldBound bound = probe();
         orvo::testing::failure_of([&] {
           kb::Ledger("act_1", api).get_campaigns({"name"}, {{"limit", 0}}).read_all(bound);
         });
         return bound.peak();
       },
       2, 25},
      {"page list",
       [](kb::HeldBound& bound, std::shared_ptr<kb::Api> through) {
         return orvo::api::Steward(through).list_pages("b1", 25, bound);
       },
       10, 4, 40, 30,
       [&] {
         kb::HeldBound bound = probe();
         kb::Business("b1", api)
             .get_owned_pages(orvo::api::PAGE_FIELDS, {{"limit", 25}})
             .read_all(bound);
         return bound.peak();
       },
       3, 20},
  };
  for (const Whole& whole : wholes) {
    SCOPED_TRACE(whole.what);
    s.set_max_page_size(static_cast<int>(whole.max_page_size));
    const std::size_t first_pages = whole.first_pages();
    for (const std::string format : {"table", "json"}) {
      const std::size_t all =
          held_whole([&](kb::HeldBound& bound) { return whole.read(bound, api); }, format, {"id"});
      ASSERT_LT(first_pages, all);
      const auto run = [&](const std::string& f, std::size_t max) {
        return run_whole(
            s, [&](kb::HeldBound& bound) { return whole.read(bound, orvo::api::get_api()); },
            {"id"}, f, max);
      };
      expect_bounded(s, run,
                     {
                         {all + 1, false, whole.pages, 0},
                         {all, false, whole.pages, 0},
                         {all - 1, true, whole.pages, whole.stopped_records},
                         {first_pages, true, whole.first_pages_asked, whole.first_records},
                     },
                     whole.records, true, {format});
    }
  }
  // More work after the bound: the command lists every page under the bound of users.
  Orvo orvo(s);
  s.clear_requests();
  const Result r = orvo.run({"--output", "json", "ads", "page", "list", "--business-id", "b1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(orvo::testing::ids_of(r.out), ids_from(1, 40));
  EXPECT_EQ(s.requests().size(), 4u);
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

std::vector<std::string> with_format(const std::string& format, std::vector<std::string> args) {
  args.insert(args.begin(), {"--output", format});
  return args;
}

// A record nested deep lays out as JSON to hundreds of times its text: each command that reads
// its listing whole is stopped as it lays it out, where it would have printed 6 MB of a 60 KB
// answer, and names what narrows it, or nothing where it has no such option; as a table, which
// shows the record's values as compact text, it is printed.
TEST(Paging, AListingReadWholeIsStoppedAsItIsLaidOut) {
  std::string deep = std::string(300, '[') + "0";
  for (int i = 1; i < 10000; ++i) deep += ",0";
  deep += std::string(300, ']');
  const Json value = Json::parse(deep);
  struct Whole {
    std::vector<std::string> args;
    std::string path;
    Json record;
    std::string read;  // what the failure says was read, and what narrows it
  };
  const std::vector<Whole> wholes = {
      {{"ads", "page", "list", "--business-id", "b1"},
       "b1/owned_pages",
       {{"id", "1"}, {"name", value}},
       "2 pages and 1 record. Narrow it with --limit."},
      {{"ads", "guidance", "list"},
       "act_1/recommendations",
       {{"recommendations", Json::array({{{"type", "t"}, {"body", value}}})}},
       "1 page and 1 record."},
  };
  constexpr std::size_t MAX = 1u << 20;
  sim::Simulator s(TOKEN);
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  orvo.listing_bound = {MAX, SMALL_BLOCK};
  for (const Whole& whole : wholes) {
    for (const std::string format : {"json", "table"}) {
      SCOPED_TRACE(joined(whole.args) + " " + format);
      s.answer_next("GET", whole.path, {{"data", Json::array({whole.record})}});
      s.answer_next("GET", "b1/client_pages", {{"data", Json::array()}});
      const Result r = orvo.run(with_format(format, whole.args));
      if (format == "json") {
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  failed("The listing was stopped: its records passed 1048576 bytes. It read " +
                         whole.read));
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(orvo::testing::lines_of(r.out).size(), 3u);
      }
    }
  }
}

// Every reader of listing pages, each reached through a command: the page-by-page one, the one
// that reads whole, and the one that reads both edges of `page list`.
struct Lister {
  std::vector<std::string> args;
  std::string path;      // the listing the command reads first
  bool reads_on = true;  // whether a page of two records and a next one leads to that one
};

const std::vector<Lister> LISTERS = {
    {{"ads", "campaign", "list"}, "act_1/campaigns"},
    {{"ads", "campaign", "list", "--limit", "1"}, "act_1/campaigns", false},
    {{"ads", "guidance", "list"}, "act_1/recommendations"},
    {{"ads", "page", "list", "--business-id", "b1"}, "b1/owned_pages"},
};

// A record is an object: a page holding anything else, anywhere in its list, is an answer that
// cannot be read, and nothing of the listing is printed.
TEST(Paging, APageHoldingAnElementThatIsNotAnObjectIsRefused) {
  sim::Simulator s(TOKEN);
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const std::vector<Json> elements = {"Spring sale", 42, nullptr, Json::array({"x"}), true, 1.5};
  for (const Lister& lister : LISTERS) {
    for (const Json& element : elements) {
      for (const std::string format : {"table", "json"}) {
        SCOPED_TRACE(joined(lister.args) + " " + element.dump() + " " + format);
        s.answer_next("GET", lister.path,
                      {{"data", Json::array({{{"id", "1"}, {"recommendations", Json::array()}},
                                             element,
                                             {{"id", "2"}}})}});
        const Result r = orvo.run(with_format(format, lister.args));
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, failed("Could not read the platform's answer: a listing page holds an "
                                "element that is not an object."));
      }
    }
  }
}

// A paging address holding a byte no address can hold is not followed: cut at a NUL, it would
// name the first page again.
TEST(Paging, APagingAddressWithAByteNoAddressHoldsIsNotFollowed) {
  sim::Simulator s(TOKEN);
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const std::vector<std::string> bytes = {
      std::string(1, '\0'), "\n", "\r", "\t", " ", "\x01", "\x7f", "\xc3\xa9"};
  for (const Lister& lister : LISTERS) {
    if (!lister.reads_on) continue;
    for (const std::string& byte : bytes) {
      for (const std::string format : {"table", "json"}) {
        SCOPED_TRACE(joined(lister.args) + " " + Json(byte).dump() + " " + format);
        const std::string first = s.base_url() + "/v1/" + lister.path;
        // Records that each list a recommendation, so that every command has one to print.
        const Json recommendations = Json::array({{{"type", "T"}}});
        s.answer_next("GET", lister.path,
                      {{"data", Json::array({{{"id", "1"}, {"recommendations", recommendations}},
                                             {{"id", "2"}, {"recommendations", recommendations}}})},
                       {"paging", {{"next", first + byte + "?after=x"}}}});
        s.clear_requests();
        const Result r = orvo.run(with_format(format, lister.args));
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  failed("Refusing to follow a paging address that is not a valid address."));
        EXPECT_EQ(s.requests().size(), 1u);
      }
    }
  }
}

// Answers the next requests of GET `path` with a page for each of `pages` (its "data"), each
// naming the next by an address of its own, the last naming none.
void serve_pages(sim::Simulator& s, const std::string& path, const std::vector<Json>& pages) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Json body = {{"data", pages[i]}};
    if (i + 1 < pages.size())
      body["paging"] = {{"next", s.base_url() + "/v1/" + path + "?after=" + std::to_string(i)}};
    s.answer_next("GET", path, std::move(body));
  }
}

// A page that holds no element ends a listing, whatever it names next: what was read before it is
// printed, and no later page is asked for. A page of elements goes on to the next, in `guidance
// list` one of wrappers that hold no recommendations too: the recommendations of later pages are
// printed.
TEST(Paging, AListingEndsAtAPageThatHoldsNoElement) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::vector<Json> pages;
    std::size_t asked;  // the pages of `path` asked for
    std::vector<std::string> ids;
  };
  const Json empty = Json::array();
  const Json no_recommendations = Json::array({{{"recommendations", Json::array()}}});
  const Json wrappers_of_none = Json::array(
      {{{"recommendations", Json::array()}}, {{"recommendations", nullptr}}, {{"id", "w"}}});
  const auto recommendation = [](const std::string& id) {
    return Json::array({{{"recommendations", Json::array({{{"id", id}, {"type", "T"}}})}}});
  };
  const auto record = [](const std::string& id) { return Json::array({{{"id", id}}}); };
  const std::vector<std::string> campaigns = {"ads", "campaign", "list"};
  const std::vector<std::string> guidance = {"ads", "guidance", "list"};
  const std::vector<std::string> pages = {"ads", "page", "list", "--business-id", "b1"};
  const std::vector<Case> cases = {
      {campaigns, "act_1/campaigns", {empty, empty, empty, empty}, 1, {}},
      {campaigns, "act_1/campaigns", {record("1"), empty, record("3")}, 2, {"1"}},
      {guidance,
       "act_1/recommendations",
       {no_recommendations, no_recommendations, no_recommendations, no_recommendations},
       4,
       {}},
      {guidance,
       "act_1/recommendations",
       {recommendation("1"), wrappers_of_none, recommendation("3")},
       3,
       {"1", "3"}},
      {guidance,
       "act_1/recommendations",
       {recommendation("1"), empty, recommendation("3")},
       2,
       {"1"}},
      // The client pages, asked for after the owned ones, hold page 9.
      {pages, "b1/owned_pages", {empty, empty, empty, empty}, 1, {"9"}},
      {pages, "b1/owned_pages", {record("1"), empty, record("3")}, 2, {"1", "9"}},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"json", "table"}) {
      SCOPED_TRACE(joined(c.args) + " " + std::to_string(c.pages.size()) + " " + format);
      // A simulator of its own: pages not asked for stay queued.
      sim::Simulator s(TOKEN);
      s.add("Page", {{"id", "9"}}, "b1", "client_pages");
      serve_pages(s, c.path, c.pages);
      Orvo orvo(s);
      orvo.env["AD_ACCOUNT_ID"] = "act_1";
      const Result r = orvo.run(with_format(format, c.args));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::size_t asked = 0;
      for (const sim::RecordedRequest& request : s.requests()) asked += request.path == c.path;
      EXPECT_EQ(asked, c.asked);
      if (format == "json") {
        EXPECT_EQ(orvo::testing::ids_of(r.out), c.ids);
      } else {
        // "No results.", or a header, a rule and a row a record
        EXPECT_EQ(orvo::testing::lines_of(r.out).size(), c.ids.empty() ? 1 : c.ids.size() + 2)
            << r.out;
      }
    }
  }
}

// Every listing command holds its listing under the bound its context sets, whether it reads it
// page by page or whole: just below the most the listing holds at once it is stopped, saying how
// far it read (in `guidance list` the recommendations it prints, not the wrappers that hold them)
// and what narrows it, or nothing where the command has no such option; at and above, it prints
// every record.
TEST(Paging, AListingCommandIsHeldUnderTheBoundOfItsContext) {
  struct Command {
    std::vector<std::string> args;
    std::function<void(sim::Simulator&)> seed;
    std::size_t pages;
    std::size_t records;
    // Just below the most it holds at once, the pages read and records taken when it is stopped:
    // the most may be held while a page is read, before its records are taken.
    std::size_t stopped_pages;
    std::size_t stopped_records;
    std::string narrow;  // the end of the failure
  };
  const std::vector<Command> commands = {
      {{"ads", "campaign", "list", "--limit", "0"},
       // Records of long names: the records, not the addresses of their pages, pass the bound.
       [](sim::Simulator& s) {
         for (int i = 1; i <= 40; ++i)
           s.add("Campaign", {{"id", std::to_string(i)}, {"name", std::string(100, 'n')}}, "act_1",
                 "campaigns");
         s.set_max_page_size(10);
       },
       4,
       40,
       4,
       40,
       " Narrow it with --limit or --fields."},
      {{"ads", "page", "list", "--business-id", "b1"},
       [](sim::Simulator& s) {
         for (int i = 1; i <= 40; ++i)
           s.add("Page", {{"id", std::to_string(i)}, {"name", "P"}}, "b1",
                 i <= 20 ? "owned_pages" : "client_pages");
         s.set_max_page_size(10);
       },
       4,
       40,
       // The tree of the last page counts before its records are taken.
       4,
       30,
       " Narrow it with --limit."},
      // A wrapper a page, each of three recommendations.
      {{"ads", "guidance", "list"},
       [](sim::Simulator& s) {
         for (int i = 0; i < 4; ++i) {
           Json recommendations = Json::array();
           for (int j = 1; j <= 3; ++j)
             recommendations.push_back({{"id", std::to_string(3 * i + j)}, {"type", "T"}});
           s.add("Recommendation", {{"recommendations", recommendations}}, "act_1",
                 "recommendations");
         }
         s.set_max_page_size(1);
       },
       4,
       12,
       // The third page, which names a fourth, holds more than the last one.
       3,
       6,
       ""},
  };
  for (const Command& command : commands) {
    sim::Simulator s(TOKEN);
    command.seed(s);
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    for (const std::string format : {"json", "table"}) {
      SCOPED_TRACE(joined(command.args) + " " + format);
      const auto run = [&](std::size_t max) {
        orvo.listing_bound = {max, SMALL_BLOCK};
        s.clear_requests();
        return orvo.run(with_format(format, command.args));
      };
      // The least bound the listing prints under.
      std::size_t fails = 0;
      std::size_t prints = std::size_t{1} << 24;
      ASSERT_EQ(run(prints).status, 0);
      while (prints - fails > 1) {
        const std::size_t mid = fails + (prints - fails) / 2;
        (run(mid).status == 0 ? prints : fails) = mid;
      }
      const std::size_t all = prints;
      for (const std::size_t max : {all - 1, all, all + 1}) {
        SCOPED_TRACE(max);
        const Result r = run(max);
        if (max < all) {
          EXPECT_EQ(s.requests().size(), command.stopped_pages);
          EXPECT_EQ(r.status, 4);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(
              r.err,
              failed("The listing was stopped: its records passed " + std::to_string(max) +
                     " bytes. It read " + std::to_string(command.stopped_pages) + " pages and " +
                     std::to_string(command.stopped_records) + " records." + command.narrow));
        } else if (format == "json") {
          EXPECT_EQ(s.requests().size(), command.pages);
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(orvo::testing::ids_of(r.out), ids_from(1, command.records));
        } else {
          EXPECT_EQ(s.requests().size(), command.pages);
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(orvo::testing::lines_of(r.out).size(), command.records + 2);
        }
      }
    }
  }
}

// What a run of the built program printed on stderr, its status and the most memory it held.
struct Peak {
  int status = -1;
  std::string err;
  std::size_t bytes = 0;
};

// Runs the built program with `args` against `s`, its output thrown away, and measures its peak.
Peak run_measured(const sim::Simulator& s, const std::vector<std::string>& args) {
  orvo::testing::TempDir dir;
  const std::string err_path = dir.path() + "/err";
  orvo::testing::SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  orvo::testing::SpawnVectors vectors(
      ORVO_BINARY, args,
      {{"ORVO_ACCESS_TOKEN", TOKEN}, {"ORVO_API_URL", s.base_url()}, {"AD_ACCOUNT_ID", "act_1"}});
  Peak peak;
  {
    orvo::testing::Child child(ORVO_BINARY, actions.get(), vectors);
    rusage usage{};
    peak.status = child.wait(&usage);
    peak.bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  }
  std::ifstream in(err_path);
  std::stringstream err;
  err << in.rdbuf();
  peak.err = err.str();
  return peak;
}

// A listing page as the platform sends it, of the records `record(i)` writes, `n` of them.
std::string page_of(std::size_t n, const std::function<void(std::string&, std::size_t)>& record) {
  std::string page = "{\"data\":[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) page += ',';
    record(page, i);
  }
  return page + "]}";
}

// How a page's layouts are run, and whether each stops at the listing's bound.
struct Layout {
  std::vector<std::string> args;
  bool stops;
};

// What `page` holds while it is read (its text and its DOM) counts toward a listing's bound, with
// what each record keeps, in each of `layouts`: each stays well under 1.5 GiB, stopped with the
// listing's message or printed whole.
void each_layout_stays_bounded(const std::string& page, const std::vector<Layout>& layouts) {
  constexpr std::size_t MOST = std::size_t{3} << 29;  // 1.5 GiB
  const std::regex stopped(
      "Error: API error \\(None\\): The listing was stopped: its records passed 1 GiB\\. It read 1 "
      "page and \\d+ records?\\. Narrow it with --limit or --fields\\.\n");
  sim::Simulator s(TOKEN);
  s.set_request_log(false);
  for (const Layout& layout : layouts) {
    const std::vector<std::string> args = orvo::testing::concat(layout.args, {"--limit", "0"});
    SCOPED_TRACE(joined(args) + " " + std::to_string(page.size()));
    s.fault(orvo::testing::raw_answer("GET", "act_1/ad_studies", 200, page, false));
    const Peak peak = run_measured(s, args);
    std::cout << joined(args) << ": peak " << peak.bytes / (1024 * 1024) << " MiB\n";
    EXPECT_LT(peak.bytes, MOST);
    if (layout.stops) {
      EXPECT_EQ(peak.status, 4);
      EXPECT_TRUE(std::regex_match(peak.err, stopped)) << peak.err;
    } else {
      EXPECT_EQ(peak.status, 0) << peak.err;
      EXPECT_EQ(peak.err, "");
    }
  }
}

// Pages of 50 MB and more, read into the DOM and laid out to a gigabyte, take minutes under the
// sanitizers, which also change what a run holds: the two pages below are the optimised build's.
// Each is a test of its own, so that the two run side by side.

// A page of records nested deep, which lay out to far more than the page.
TEST(Paging, APageOfDeepRecordsIsCountedSoEveryLayoutStaysBounded) {
  if (orvo::testing::SANITIZED) GTEST_SKIP() << "run in the optimised build";
  const std::string deep = page_of(25000, [](std::string& page, std::size_t i) {
    page += "{\"id\":\"" + std::to_string(i + 1) + "\",\"x\":";
    page.append(987, '[');
    page.append(987, ']');
    page += '}';
  });
  ASSERT_GT(deep.size(), 49u * 1000 * 1000);
  each_layout_stays_bounded(
      deep, {
                {{"--output", "json", "ads", "study", "list", "--fields", "id,x"}, true},
                {{"ads", "study", "list", "--fields", "id,x"}, false},
                {{"ads", "study", "list", "--fields", ","}, false},
            });
}

// A page of tens of millions of empty records.
TEST(Paging, APageOfMillionsOfEmptyRecordsIsCountedSoEveryLayoutStaysBounded) {
  if (orvo::testing::SANITIZED) GTEST_SKIP() << "run in the optimised build";
  const std::string empty = page_of(21000000, [](std::string& page, std::size_t) { page += "{}"; });
  ASSERT_GT(empty.size(), 63u * 1000 * 1000);
  each_layout_stays_bounded(
      empty, {
                 {{"ads", "study", "list", "--fields", ","}, true},
                 {{"--output", "json", "ads", "study", "list", "--fields", ","}, true},
                 {{"ads", "study", "list", "--fields", "id"}, true},
             });
}

}  // namespace paging_tests
