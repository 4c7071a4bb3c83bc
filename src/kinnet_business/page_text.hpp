#pragma once
// Listing pages kept as the text they arrived in: a long listing then costs its text, not a parsed
// tree per record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kinnet_business/json.hpp"

namespace kinnet_business {

// One listing page as received and where its elements lie in it. An element is kept as its text
// when that text can be read as it stands: JSON that parse_json reads, in which no object repeats a
// key and no key holds an escape, every integer fits 64 bits and every other number reads with
// std::from_chars. Any other element is kept as the tree parse_json makes of it.
struct PageText {
  struct Element {
    std::uint32_t offset;  // into `text`; into `trees` when `length` is kTree
    std::uint32_t length;
  };
  static constexpr std::uint32_t kTree = UINT32_MAX;

  std::string text;
  std::vector<Element> elements;
  std::vector<Json> trees;
  std::optional<std::string> next;  // the next page's address, when the page names one

  std::size_t size() const { return elements.size(); }
  bool is_text(std::size_t i) const { return elements[i].length != kTree; }
  std::string_view element_text(std::size_t i) const {
    return std::string_view(text).substr(elements[i].offset, elements[i].length);
  }
  const Json& element_tree(std::size_t i) const { return trees[elements[i].offset]; }
};

// What one listing page holds: its elements and the address of the next page, if it names one.
struct ListingPage {
  std::vector<Json> data;
  std::optional<std::string> next;
};

// How an answer's body is read as a tree: the Api's own reading, which throws its
// KinnetRequestError for a body that is not JSON.
using TreeReader = std::function<Json(const std::string&)>;

// A page read as read_listing_page(read_tree(body)), at most `at_most` of its elements kept.
ListingPage read_page_tree(const std::string& body, std::size_t at_most,
                           const TreeReader& read_tree);

// Reads a listing page's body as read_page_tree() does, keeping the text: the elements of a page
// the quick scan (page_scan.hpp) does not take as it stands are kept as trees.
PageText read_page_text(std::string body, std::size_t at_most, const TreeReader& read_tree);

// What a reader of a page kept as text reports: the elements it kept, the page's next address.
struct PageOutline {
  std::size_t elements = 0;
  std::optional<std::string> next;
};

// The first byte at or after `p` that ends a run of printable ASCII inside a JSON string: the
// quote, the backslash, a control, DEL, non-ASCII; `end` when none does.
[[gnu::always_inline]] inline const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(0x7f);
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, bytes of 0x80 and above compare below the space as controls do.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmplt_epi8(v, space)));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) return p;
    ++p;
  }
  return p;
}

// The end of the JSON string whose text starts at `p` (after its opening quote): its closing
// quote. The string must be well-formed.
inline const char* string_end(const char* p, const char* end) {
  for (;;) {
    p = plain_run_end(p, end);
    if (p == end || *p == '"') return p;
    p += *p == '\\' ? 2 : 1;
  }
}

// Appends the text of a well-formed JSON string's content `raw` (between its quotes), its escapes
// read.
void append_unescaped(std::string& out, std::string_view raw);

}  // namespace kinnet_business
