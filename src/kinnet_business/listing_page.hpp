#pragma once
// A listing page, {"data": [...], "paging": {"next": URL}}, and its two readers: as a tree, for
// the Cursor's records, and into simdjson's DOM, for listings printed without a tree per record.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/json.hpp"

namespace simdjson::dom {
class element;
}

namespace kinnet_business {

// What one listing page holds: its elements and the address of the next page, if it names one.
struct ListingPage {
  std::vector<Json> data;
  std::optional<std::string> next;
};

// Reads a page; throws KinnetRequestError when it holds no "data" list, or an element of it that
// is not an object. A repeated key counts once, with its later value, as in any tree.
ListingPage read_listing_page(Json page);

// The memory simdjson's DOM takes to read a text of `text_bytes` bytes, as it allocates it: the
// text copied with its padding, an index of its structure and a tape of eight bytes for each of
// its bytes, and room for its strings. About fifteen times the text, whatever it holds.
std::size_t dom_bytes(std::size_t text_bytes);

// A listing page read into simdjson's DOM: what read_listing_page takes from the tree of the
// same answer, the elements as DOM values. Reading the next page reuses the memory.
class DomPage {
 public:
  DomPage();
  ~DomPage();
  DomPage(const DomPage&) = delete;
  DomPage& operator=(const DomPage&) = delete;

  // Reads `body`, an answer from `where` under the 2xx `status`, keeping at most `at_most` of its
  // elements. Refuses what the Api's reading and read_listing_page refuse, with the same
  // KinnetRequestError, in which `token` is masked. `holding`, when given, is told the memory
  // the elements kept will take before it is taken (a page may hold tens of millions).
  void read(long status, const std::string& body, std::size_t at_most, const std::string& where,
            const std::string& token,
            const std::function<void(std::size_t bytes)>& holding = nullptr);
  // The elements kept, valid until the next read.
  std::size_t size() const;
  const simdjson::dom::element& operator[](std::size_t i) const;
  const std::optional<std::string>& next() const { return next_; }
  // The memory the DOM takes once a text of `text_bytes` has been read into it: it grows to the
  // largest page read.
  std::size_t bytes_to_read(std::size_t text_bytes) const;
  // Lets go of the DOM's memory, and of the elements read.
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::optional<std::string> next_;
};

}  // namespace kinnet_business
