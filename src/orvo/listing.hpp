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
#include "orvo/listing_bound.hpp"
#include "orvo/output.hpp"

namespace orvo {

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
  // What the listing holds, counted against its bound; a reader of records read whole as trees
  // counts them here as it reads them.
  kinnet_business::HeldBound& bound() { return bound_; }
  // Lays out records read whole as trees, counted in bound() as they were read (they stay held
  // until this returns); throws as a listing read page by page does once all it holds passes the
  // bound.
  void read(const std::vector<kinnet_business::Json>& records);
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
  // Adds a record through `add(room)`, which is given the bytes what is laid out may hold, and
  // counts it and `records` more records read.
  template <class Add>
  void add(const Add& add, std::size_t records);
  kinnet_business::DomPage page_;
  std::unique_ptr<Records> records_;
  kinnet_business::HeldBound bound_;
};

}  // namespace orvo
