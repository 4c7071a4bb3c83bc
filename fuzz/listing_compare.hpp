#pragma once
// A listing printed three ways, for the test and the fuzz target that hold them to the same bytes:
// from a parsed tree per record, as render() prints records; as a Listing prints it from each
// page's DOM; and as a Listing lays out the same trees, as the listings read whole print them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/listing_page.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/context.hpp"
#include "orvo/io.hpp"
#include "orvo/listing.hpp"
#include "orvo/output.hpp"

namespace orvo::compare {

// Pages of one listing as the platform would answer them, and how they are printed. A page leads
// to the next while it holds elements and names a next page, and the limit (when above 0) is not
// reached.
struct ListingCase {
  std::vector<std::string> pages;
  std::string format = "table";
  std::vector<std::string> columns;
  long long limit = 0;
  // Where the pages come from, as a failure to read one names it.
  std::string origin = "http://127.0.0.1:1";
  // The blocks a Listing holds its text in: small, so that short records cross from one to the
  // next as long ones do in blocks of the usual size.
  std::size_t held_block = 16;
};

struct Printed {
  std::string out;
  std::string failure;  // what the KinnetRequestError that ended the listing says
  std::vector<std::optional<std::string>> next;  // each page's next address, as read

  bool operator==(const Printed& other) const {
    return out == other.out && failure == other.failure && next == other.next;
  }
};

// Appended piece by piece: g++ -O3 misreads `"literal" + std::string` as overlapping copies.
inline std::string describe(const Printed& p) {
  std::string text = "failure: ";
  text.append(p.failure).append("\nnext:");
  for (const auto& n : p.next) text.append(" ").append(n.value_or("(none)"));
  return text.append("\nout:\n").append(p.out);
}

// How a test shows one.
inline void PrintTo(const Printed& p, std::ostream* out) {
  *out << describe(p);
}

// Reads a body as the Api reads a page from `origin`.
inline std::function<kinnet_business::Json(const std::string&)> tree_reader(
    const std::string& origin) {
  return [origin](const std::string& body) {
    return kinnet_business::decode_answer(200, body, origin);
  };
}

// Prints through `print` into a string.
template <class Print>
std::string printed(const Print& print) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Io io{in, out, err, [](const std::string&) { return std::optional<std::string>(); }};
  Context ctx;
  ctx.io = &io;
  print(ctx);
  return out.str();
}

// Each page read as a tree (decode_answer, read_listing_page) into `records`, with its next
// address in `p`; false, with the failure in `p`, at a page that cannot be read.
inline bool read_trees(const ListingCase& c, Printed& p,
                       std::vector<kinnet_business::Json>& records) {
  const auto read_tree = tree_reader(c.origin);
  try {
    long long yielded = 0;
    for (const std::string& body : c.pages) {
      kinnet_business::ListingPage page = kinnet_business::read_listing_page(read_tree(body));
      p.next.push_back(page.next);
      for (auto& record : page.data) {
        if (c.limit > 0 && yielded >= c.limit) break;
        records.push_back(std::move(record));
        ++yielded;
      }
      if (page.data.empty() || !page.next || (c.limit > 0 && yielded >= c.limit)) break;
    }
  } catch (const kinnet_business::KinnetRequestError& e) {
    p.failure = e.what();
    return false;
  }
  return true;
}

// The trees of the pages rendered.
inline Printed print_with_trees(const ListingCase& c) {
  Printed p;
  std::vector<kinnet_business::Json> records;
  if (read_trees(c, p, records))
    p.out = printed([&](const Context& ctx) { render(ctx, records, c.format, c.columns); });
  return p;
}

// The trees of the pages laid out and printed by a Listing, as a listing read whole is.
inline Printed print_whole_with_listing(const ListingCase& c) {
  Printed p;
  std::vector<kinnet_business::Json> records;
  if (!read_trees(c, p, records)) return p;
  Listing listing(c.format, c.columns, "--limit", {MAX_LISTING_BYTES, c.held_block});
  listing.read(records);
  p.out = printed([&](const Context& ctx) { listing.print(ctx); });
  return p;
}

// The pages read and printed as a Listing reads and prints them.
inline Printed print_with_text(const ListingCase& c) {
  Printed p;
  Listing listing(c.format, c.columns, "--limit", {MAX_LISTING_BYTES, c.held_block});
  std::size_t i = 0;
  long long yielded = 0;
  bool over = false;
  const auto next_page = [&](const kinnet_business::Cursor::PageKeeper& keep) {
    while (!over && i < c.pages.size()) {
      if (c.limit > 0 && yielded >= c.limit) return false;
      const std::size_t at_most =
          c.limit > 0 ? static_cast<std::size_t>(c.limit - yielded) : SIZE_MAX;
      const kinnet_business::PageKept page = keep(200, c.pages[i++], at_most, c.origin, "", 0);
      p.next.push_back(page.next);
      yielded += static_cast<long long>(page.elements);
      over = page.elements == 0 || !page.next;
      if (page.elements != 0) return true;
    }
    return false;
  };
  try {
    listing.read(next_page);
  } catch (const kinnet_business::KinnetRequestError& e) {
    p.failure = e.what();
    return p;
  }
  p.out = printed([&](const Context& ctx) { listing.print(ctx); });
  return p;
}

}  // namespace orvo::compare
