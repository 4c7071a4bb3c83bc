// Any listing pages printed from their text, from a tree per record, and from those trees laid out
// by a Listing: the same bytes, the same failure, the same next pages, in both formats, for
// several column choices and limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "listing_compare.hpp"
#include "support.hpp"

using orvo::compare::ListingCase;
using orvo::fuzz::check;

// The first byte chooses the columns, the limit and the size of the blocks the listing holds its
// text in; the rest is the pages, split at each "\n--page--\n".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::vector<std::vector<std::string>> COLUMNS = {
      {},
      {"name", "effective_status", "id", "objective", "daily_budget", "lifetime_budget",
       "bid_strategy", "start_time"},
      {"name", "id", "name", "a"},
      {"a", "b", "id", "data", "", "x\ty"},
  };
  static const long long LIMITS[] = {0, 1, 2, 3, 1000};
  // Small blocks, so that small inputs cross from one to the next, and a byte or more each.
  static const std::size_t BLOCKS[] = {16, 1, 5, 64};
  constexpr std::size_t N_LIMITS = sizeof LIMITS / sizeof *LIMITS;
  ListingCase c;
  c.columns = COLUMNS[data[0] % COLUMNS.size()];
  c.limit = LIMITS[(data[0] / COLUMNS.size()) % N_LIMITS];
  c.held_block = BLOCKS[(data[0] / COLUMNS.size() / N_LIMITS) % (sizeof BLOCKS / sizeof *BLOCKS)];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string separator = "\n--page--\n";
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    c.pages.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + separator.size();
  }
  for (const char* format : {"table", "json"}) {
    c.format = format;
    const auto trees = orvo::compare::print_with_trees(c);
    const auto text_printed = orvo::compare::print_with_text(c);
    check(trees == orvo::compare::print_whole_with_listing(c),
          "a listing read whole prints the same through a Listing as rendered",
          orvo::compare::describe(trees));
    if (trees == text_printed) continue;
    std::string detail = "trees:\n";
    detail.append(orvo::compare::describe(trees)).append("\ntext:\n");
    detail.append(orvo::compare::describe(text_printed));
    check(false, "a listing prints the same from its text as from its trees", detail);
  }
  return 0;
}
