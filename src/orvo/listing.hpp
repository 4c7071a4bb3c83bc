#pragma once
// Listings kept as the text of their pages and printed from it: exactly what render() prints for
// the same records, at the cost of the text instead of a parsed tree per record.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinnet_business/objects.hpp"
#include "kinnet_business/page_text.hpp"
#include "orvo/context.hpp"
#include "orvo/output.hpp"

namespace orvo {

class Listing {
 public:
  // `format` and `columns` as render() takes them.
  Listing(const std::string& format, std::vector<std::string> columns);
  ~Listing();
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Reads every page of `cursor`; a page that cannot be read throws its KinnetRequestError.
  void read(kinnet_business::Cursor& cursor);
  // The same with pages from `next_page`, which reads the next one as Cursor::next_page does.
  using PageSource = std::function<bool(const kinnet_business::Cursor::PageTaker&)>;
  void read(const PageSource& next_page);
  // The elements of one more page, after those added so far.
  void add(kinnet_business::PageText page);
  // Prints every element added, as render() prints the same records.
  void print(const Context& ctx);

 private:
  class Cells;
  bool json_;
  // A table with known columns takes each page's cells as it comes and lets the page go.
  std::unique_ptr<Table> table_;
  std::unique_ptr<Cells> cells_;
  // Pages kept until printing: for JSON, and for a table of every field.
  std::vector<kinnet_business::PageText> pages_;
};

}  // namespace orvo
