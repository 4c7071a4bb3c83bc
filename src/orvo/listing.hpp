#pragma once
// Listings printed exactly as render() prints the same records, at the cost of what is printed
// instead of a parsed tree per record: each page is read into simdjson's DOM and what the listing
// needs is taken from it before the next page is read.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinnet_business/listing_page.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/context.hpp"
#include "orvo/output.hpp"

namespace orvo {

// The most a listing holds until it is printed: past it the listing is refused, and the user
// asked to narrow it, rather than the machine's memory running out.
inline constexpr std::size_t MAX_LISTING_BYTES = std::size_t{1} << 30;

// What bounds a listing: the most bytes it holds (MAX_LISTING_BYTES for every command; tests pass
// less, so that small listings cross it), and the blocks of `held_block` bytes its text lies in.
struct ListingBound {
  std::size_t max_held = MAX_LISTING_BYTES;
  std::size_t held_block = HELD_BLOCK;
};

// The failure of a listing that grew past `max_held` after reading what `read` says;
// `narrow_with` names the options that narrow it ("--limit or --fields").
kinnet_business::KinnetRequestError listing_stopped(std::size_t max_held,
                                                    const std::string& narrow_with,
                                                    const kinnet_business::ListingRead& read);

class Listing {
 public:
  // `format` and `columns` as render() takes them; `narrow_with` names the options of the command
  // that narrow the listing ("--limit or --fields"), for when it grows past its bound.
  Listing(const std::string& format, std::vector<std::string> columns, std::string narrow_with,
          ListingBound bound = {});
  ~Listing();
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Reads every page of `cursor`; a page that cannot be read throws its KinnetRequestError, and
  // so does a listing that grows past its bound.
  void read(kinnet_business::Cursor& cursor);
  // The same with pages from `next_page`, which reads the next one as Cursor::next_page does.
  using PageSource = std::function<bool(const kinnet_business::Cursor::PageKeeper&)>;
  void read(const PageSource& next_page);
  // Lays out records read whole as trees, after `whole` says what reading them read and holds
  // (they stay held until this returns); throws as a listing read page by page does once all it
  // holds passes the bound.
  void read(const std::vector<kinnet_business::Json>& records,
            const kinnet_business::ListingRead& whole);
  // Prints every record read, as render() prints the same records; once: a table of every field
  // lets go of each record's text as it makes the record's row.
  void print(const Context& ctx);
  // The bytes held for printing so far, as allocated: the text and cells of its records, and for
  // a table of every field the cells it will print.
  std::size_t held_bytes() const;

 private:
  class Records;
  kinnet_business::PageKept keep(long status, const std::string& body, std::size_t at_most,
                                 const std::string& where, const std::string& token,
                                 std::size_t address_bytes);
  // Adds a record through `add(room)`, which is given the bytes its records may hold, and
  // checks the bound after it.
  template <class Add>
  void add(const Add& add);
  // Throws listing_stopped() once what is held passes the bound, counting `partial_records` read
  // but not held whole; else says what is held.
  std::size_t check(std::size_t partial_records = 0) const;
  kinnet_business::DomPage page_;
  std::unique_ptr<Records> records_;
  std::string narrow_with_;
  std::size_t max_held_;
  std::size_t pages_ = 0;
  // What it holds beside the records it lays out: the addresses of the pages read, kept to tell a
  // page named twice, as the reader of the pages says with each page; and trees read whole.
  std::size_t address_bytes_ = 0;
  std::size_t trees_ = 0;
  std::size_t records_read_whole_ = 0;
};

}  // namespace orvo
