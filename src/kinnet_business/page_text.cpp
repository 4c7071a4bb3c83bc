/*
 * Reads a listing page's body into a PageText. scan_page walks the body and hands each element to
 * an ElementKeeper, which keeps plain elements as spans of the body and parses the others into
 * trees. When the scan does not take the page, the whole body goes through the caller's tree
 * reader instead, and every element becomes a tree. append_unescaped turns a JSON string's escaped
 * content into UTF-8, using the helpers above it.
 */
#include "kinnet_business/page_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "kinnet_business/objects.hpp"
#include "kinnet_business/page_scan.hpp"

namespace kinnet_business {

namespace {

// Digits and a-f are mapped directly; any other byte is taken as A-F, so the escape must be
// well-formed hex.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Four hex digits, most significant first: "00e9" gives 0xE9.
unsigned code_unit_at(const char* p) {
  return (hex_value(p[0]) << 12) | (hex_value(p[1]) << 8) | (hex_value(p[2]) << 4) |
         hex_value(p[3]);
}

// Encodes one code point in one to four UTF-8 bytes, for example 0xE9 as 0xC3 0xA9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void append_unescaped(std::string& out, std::string_view raw) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  while (p != end) {
    // memchr finds the next backslash, so each run of plain text is copied in one append.
    const char* run =
        static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (run == nullptr) run = end;
    out.append(p, run);
    p = run;
    if (p == end) break;
    ++p;
    switch (*p++) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned cp = code_unit_at(p);
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const unsigned low = code_unit_at(p + 2);
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:  // '"', '\\', '/'
        out += p[-1];
    }
  }
}

namespace {

// Keeps the elements of a page being scanned as PageText keeps them.
struct ElementKeeper {
  PageText& page;
  const char* base;

  // Empties both vectors, so only elements reported after this call are kept.
  void data() {
    page.elements.clear();
    page.trees.clear();
  }
  void member(std::string_view, const char*, const char*, bool) {}
  // Plain elements are stored as offsets from base rather than as pointers, so they stay right
  // once the body is moved into page.text. This returns false when parse_json refuses the element.
  bool element(const char* begin, const char* end, bool plain) {
    const auto length = static_cast<std::uint32_t>(end - begin);
    if (plain) {
      page.elements.push_back({static_cast<std::uint32_t>(begin - base), length});
      return true;
    }
    // Read on its own, the element is the tree it is inside the page.
    std::string error;
    std::optional<Json> tree = parse_json(std::string(begin, length), error);
    if (!tree) return false;
    // For a tree, offset is its index in trees and kTree marks it.
    page.elements.push_back({static_cast<std::uint32_t>(page.trees.size()), PageText::kTree});
    page.trees.push_back(std::move(*tree));
    return true;
  }
};

}  // namespace

ListingPage read_page_tree(const std::string& body, std::size_t at_most,
                           const TreeReader& read_tree) {
  ListingPage page = read_listing_page(read_tree(body));
  if (page.data.size() > at_most) page.data.resize(at_most);
  return page;
}

PageText read_page_text(std::string body, std::size_t at_most, const TreeReader& read_tree) {
  PageText page;
  ElementKeeper keeper{page, body.data()};
  // On success the body itself becomes page.text, so the kept offsets index into it directly.
  if (scan_page(body, at_most, keeper, page.next)) {
    page.text = std::move(body);
    // Kept until the listing is printed: an answer that arrived without its length may have
    // grown twice its size.
    if (page.text.capacity() - page.text.size() > page.text.size() / 4) page.text.shrink_to_fit();
    return page;
  }
  // The tree reader decides: it refuses what parse_json refuses, in the same words.
  ListingPage read = read_page_tree(body, at_most, read_tree);
  // Resetting the page drops whatever the keeper kept during the refused scan.
  page = PageText{};
  page.next = std::move(read.next);
  page.elements.reserve(read.data.size());
  // Every element becomes a tree, and element i points at trees[i].
  for (std::size_t i = 0; i < read.data.size(); ++i)
    page.elements.push_back({static_cast<std::uint32_t>(i), PageText::kTree});
  page.trees = std::move(read.data);
  return page;
}

}  // namespace kinnet_business
