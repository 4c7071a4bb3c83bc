#include "orvo/listing.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "kinnet_business/page_scan.hpp"
#include "orvo/text.hpp"

namespace orvo {

using kinnet_business::append_unescaped;
using kinnet_business::PageText;
using kinnet_business::plain_run_end;
using kinnet_business::string_end;

namespace {

// An element kept as text is well-formed JSON (PageText says what else holds for it), so the
// readers below check nothing.

// Inside an element a value or a bracket always follows white space, and outside strings only
// white space lies below '!': no end to watch, and compact text costs one comparison.
[[gnu::always_inline]] inline const char* skip_space(const char* p, const char* /*end*/) {
  while (static_cast<unsigned char>(*p) <= ' ') ++p;
  return p;
}

bool number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The end of the value that starts at `p`.
const char* skip_value(const char* p, const char* end) {
  switch (*p) {
    case '"':
      return string_end(p + 1, end) + 1;
    case '{':
    case '[': {
      int depth = 0;
      for (;;) {
        const char c = *p;
        if (c == '"') {
          p = string_end(p + 1, end) + 1;
          continue;
        }
        if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          return p + 1;
        }
        ++p;
      }
    }
    case 't':
    case 'n':
      return p + 4;
    case 'f':
      return p + 5;
    default:
      while (p != end && number_byte(*p)) ++p;
      return p;
  }
}

// Whether two short texts are the same, without a call for the usual short ones.
[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) {
    std::uint64_t a1, a2, b1, b2;
    std::memcpy(&a1, a.data(), 8);
    std::memcpy(&a2, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data(), 8);
    std::memcpy(&b2, b.data() + n - 8, 8);
    return a1 == b1 && a2 == b2;
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// A number as the tree prints it: an integer as written (the tree holds "-0" as 0), any other
// number as the library writes the double read from it.
void append_number(std::string& out, std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text == "-0") {
      out += '0';
    } else {
      out.append(text);
    }
    return;
  }
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  out += Json(d).dump();
}

// The tree of a nested value, for the cells that print it as compact JSON.
Json tree_of(std::string_view text) {
  std::string error;
  return kinnet_business::parse_json(std::string(text), error).value();
}

// Writes elements kept as text as render() writes their trees.
class PrettyWriter {
 public:
  void record(OutText& out, std::string_view text) {
    const char* p = text.data();
    value(out, p, p + text.size(), 2);
  }

 private:
  std::string unescaped_;
  std::string escaped_;

  // A line break and `indent` blanks, where there is room for 16 more bytes.
  static char* new_line(char* w, std::size_t indent) {
    *w++ = '\n';
    if (indent <= 16) {
      std::memcpy(w, "                ", 16);
    } else {
      std::memset(w, ' ', indent);
    }
    return w + indent;
  }

  void value(OutText& out, const char*& p, const char* end, std::size_t indent) {
    p = skip_space(p, end);
    switch (*p) {
      case '{':
      case '[': {
        const bool object = *p == '{';
        const char close = object ? '}' : ']';
        p = skip_space(p + 1, end);
        if (*p == close) {
          char* w = out.reserve(2);
          w[0] = object ? '{' : '[';
          w[1] = close;
          out.commit(w + 2);
          ++p;
          return;
        }
        out.push_back(object ? '{' : '[');
        const std::size_t inner = indent + 2;
        for (;;) {
          if (object) {
            const char* key = p + 1;
            const char* stop = plain_run_end(key, end);
            if (*stop == '"') {
              // A key of printable ASCII, the usual one: the line up to its value in one go.
              const auto length = static_cast<std::size_t>(stop - key);
              char* w = new_line(out.reserve(inner + length + 21), inner);
              *w++ = '"';
              copy_bytes(w, key, length);
              w += length;
              std::memcpy(w, "\": ", 3);
              out.commit(w + 3);
              p = stop + 1;
            } else {
              out.commit(new_line(out.reserve(inner + 17), inner));
              string(out, p, end);
              out.append(": ", 2);
            }
            p = skip_space(skip_space(p, end) + 1, end);  // the colon
          } else {
            out.commit(new_line(out.reserve(inner + 17), inner));
          }
          const char* stop = *p == '"' ? plain_run_end(p + 1, end) : nullptr;
          if (stop != nullptr && *stop == '"') {
            // A string of printable ASCII, the usual value, and the comma after it in one go.
            const auto length = static_cast<std::size_t>(stop + 1 - p);
            char* w = out.reserve(length + 1);
            copy_bytes(w, p, length);
            p = skip_space(stop + 1, end);
            const bool more = *p == ',';
            w[length] = ',';
            out.commit(w + length + more);
            ++p;
            if (!more) break;
            p = skip_space(p, end);
            continue;
          }
          value(out, p, end, inner);
          p = skip_space(p, end);
          if (*p++ != ',') break;
          out.push_back(',');
          p = skip_space(p, end);
        }
        char* w = new_line(out.reserve(indent + 18), indent);
        *w++ = close;
        out.commit(w);
        return;
      }
      case '"':
        string(out, p, end);
        return;
      case 't':
        out.append("true", 4);
        p += 4;
        return;
      case 'f':
        out.append("false", 5);
        p += 5;
        return;
      case 'n':
        out.append("null", 4);
        p += 4;
        return;
      default: {
        const char* start = p;
        p = skip_value(p, end);
        escaped_.clear();
        append_number(escaped_, std::string_view(start, static_cast<std::size_t>(p - start)));
        out.append(escaped_);
      }
    }
  }

  void string(OutText& out, const char*& p, const char* end) {
    const char* stop = plain_run_end(p + 1, end);
    if (*stop == '"') {
      // Printable ASCII goes out as it came.
      out.append(p, static_cast<std::size_t>(stop + 1 - p));
      p = stop + 1;
      return;
    }
    // The end of the string, and whether it holds an escape.
    bool escapes = false;
    const char* close = stop;
    for (;;) {
      if (*close == '"') break;
      if (*close == '\\') {
        escapes = true;
        close += 2;
      } else {
        ++close;
      }
      close = plain_run_end(close, end);
    }
    const std::string_view raw(p + 1, static_cast<std::size_t>(close - p - 1));
    p = close + 1;
    escaped_.clear();
    if (!escapes) {
      append_json_string(escaped_, raw);
    } else {
      unescaped_.clear();
      append_unescaped(unescaped_, raw);
      append_json_string(escaped_, unescaped_);
    }
    out.append(escaped_);
  }
};

}  // namespace

// Takes the cells of a table's rows out of page text: as the page is scanned, the values of an
// element's members that are columns are noted, and once the whole page has passed the check,
// each noted value becomes its cell.
class Listing::Cells {
 public:
  explicit Cells(Table& table)
      : table_(table), n_(table.columns().size()), first_(n_), current_(n_) {
    const std::vector<std::string>& columns = table.columns();
    // A column named twice shows the same field twice.
    for (std::size_t i = 0; i < n_; ++i) {
      first_[i] = i;
      for (std::size_t j = 0; j < i; ++j) {
        if (columns[j] == columns[i]) {
          first_[i] = j;
          break;
        }
      }
    }
  }

  // Reads one page into the table (a Cursor::PageTaker).
  kinnet_business::PageOutline take(const std::string& body, std::size_t at_most,
                                    const kinnet_business::TreeReader& read_tree) {
    data();
    kinnet_business::PageOutline outline;
    if (kinnet_business::scan_page(body, at_most, *this, outline.next)) {
      std::size_t value = 0;
      for (const int tree : rows_) {
        if (tree >= 0) {
          table_.add_row(trees_[static_cast<std::size_t>(tree)]);
          continue;
        }
        for (std::size_t i = 0; i < n_; ++i) cell(values_[value + first_[i]]);
        value += n_;
        table_.end_row();
      }
      outline.elements = rows_.size();
      return outline;
    }
    // The tree reader decides: it refuses what parse_json refuses, in the same words.
    kinnet_business::ListingPage page = kinnet_business::read_page_tree(body, at_most, read_tree);
    for (const Json& record : page.data) table_.add_row(record);
    outline.elements = page.data.size();
    outline.next = std::move(page.next);
    return outline;
  }

  // The row of an element kept as text.
  void add_row(std::string_view record) {
    const char* const end = record.data() + record.size();
    const char* p = skip_space(record.data(), end);
    if (*p == '{') {
      p = skip_space(p + 1, end);
      while (*p == '"') {
        const char* key_end = string_end(p + 1, end);
        const std::string_view key(p + 1, static_cast<std::size_t>(key_end - p - 1));
        const char* value = skip_space(skip_space(key_end + 1, end) + 1, end);
        p = skip_value(value, end);
        member(key, value, p, false);
        p = skip_space(p, end);
        if (*p != ',') break;
        p = skip_space(p + 1, end);
      }
    }
    for (std::size_t i = 0; i < n_; ++i) cell(current_[first_[i]]);
    reset();
    table_.end_row();
  }

  // What the page scan tells.
  void data() {
    rows_.clear();
    values_.clear();
    trees_.clear();
    reset();
  }

  void member(std::string_view key, const char* begin, const char* end, bool simple) {
    const int column = column_of(member_++, key);
    if (column >= 0)
      current_[static_cast<std::size_t>(column)] = {begin, static_cast<std::size_t>(end - begin),
                                                    simple};
  }

  bool element(const char* begin, const char* end, bool plain) {
    if (plain) {
      rows_.push_back(-1);
      values_.insert(values_.end(), current_.begin(), current_.end());
    } else {
      // Read on its own, the element is the tree it is inside the page.
      std::string error;
      std::optional<Json> tree = kinnet_business::parse_json(
          std::string(begin, static_cast<std::size_t>(end - begin)), error);
      if (!tree) return false;
      rows_.push_back(static_cast<int>(trees_.size()));
      trees_.push_back(std::move(*tree));
    }
    reset();
    return true;
  }

 private:
  struct Guess {
    int column = -2;  // -1: no column; -2: nothing seen yet
    std::string key;
  };
  Table& table_;
  const std::size_t n_;
  std::vector<std::size_t> first_;
  // A member's value: its text, and whether that is a string of printable ASCII.
  struct Value {
    const char* at = nullptr;
    std::size_t length = 0;
    bool simple = false;
  };
  // The values of the element being read, by column; then those of the page's rows, n_ a row.
  std::vector<Value> current_;
  std::size_t member_ = 0;
  std::vector<Value> values_;
  std::vector<int> rows_;  // by row of the page, its tree, or -1 when its values are noted
  std::vector<Json> trees_;
  // By a member's place in its record, what its key was last time: records of one listing
  // mostly hold the same fields in the same order.
  std::vector<Guess> guesses_;
  std::string unescaped_;

  void reset() {
    std::fill(current_.begin(), current_.end(), Value());
    member_ = 0;
  }

  int column_of(std::size_t member, std::string_view key) {
    if (member >= guesses_.size()) guesses_.resize(member + 1);
    Guess& guess = guesses_[member];
    if (guess.column != -2 && same_bytes(guess.key, key)) return guess.column;
    const std::vector<std::string>& columns = table_.columns();
    guess.key.assign(key);
    guess.column = -1;
    for (std::size_t i = 0; i < n_; ++i) {
      if (first_[i] == i && columns[i] == key) {
        guess.column = static_cast<int>(i);
        break;
      }
    }
    return guess.column;
  }

  // The cell of one value, as the tree's cell shows it: nothing for an absent or null value.
  void cell(const Value& noted) {
    if (noted.simple) {
      table_.add_cell(std::string_view(noted.at + 1, noted.length - 2));
      return;
    }
    const std::string_view value(noted.at, noted.length);
    if (value.empty()) {
      table_.end_cell(0);
      return;
    }
    std::string& out = table_.cell_text();
    switch (value.front()) {
      case '"': {
        const char* text = value.data() + 1;
        const char* text_end = value.data() + value.size() - 1;
        if (plain_run_end(text, text_end) == text_end) {
          table_.add_cell(std::string_view(text, static_cast<std::size_t>(text_end - text)));
          return;
        }
        const std::string_view raw(text, static_cast<std::size_t>(text_end - text));
        if (raw.find('\\') == std::string_view::npos) {
          append_escaped_controls(out, raw, false);
        } else {
          unescaped_.clear();
          append_unescaped(unescaped_, raw);
          append_escaped_controls(out, unescaped_, false);
        }
        table_.end_cell();
        return;
      }
      case 'n':
        table_.end_cell(0);
        return;
      case 't':
      case 'f':
        table_.add_cell(value);
        return;
      case '{':
      case '[':
        append_escaped_controls(out, text_of(tree_of(value)), false);
        table_.end_cell();
        return;
      default: {
        const std::size_t start = out.size();
        append_number(out, value);
        table_.end_cell(out.size() - start);
      }
    }
  }
};

Listing::Listing(const std::string& format, std::vector<std::string> columns)
    : json_(format == "json") {
  if (!json_ && !columns.empty()) {
    table_ = std::make_unique<Table>(std::move(columns));
    cells_ = std::make_unique<Cells>(*table_);
  }
}

Listing::~Listing() = default;

void Listing::read(kinnet_business::Cursor& cursor) {
  read(
      [&cursor](const kinnet_business::Cursor::PageTaker& take) { return cursor.next_page(take); });
}

void Listing::read(const PageSource& next_page) {
  kinnet_business::Cursor::PageTaker take;
  if (cells_) {
    take = [this](std::string body, std::size_t at_most,
                  const kinnet_business::TreeReader& read_tree) {
      return cells_->take(body, at_most, read_tree);
    };
  } else {
    take = [this](std::string body, std::size_t at_most,
                  const kinnet_business::TreeReader& read_tree) {
      PageText page = kinnet_business::read_page_text(std::move(body), at_most, read_tree);
      kinnet_business::PageOutline outline{page.size(), page.next};
      add(std::move(page));
      return outline;
    };
  }
  while (next_page(take)) {
  }
}

void Listing::add(PageText page) {
  if (!table_) {
    pages_.push_back(std::move(page));
    return;
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page.is_text(i)) {
      cells_->add_row(page.element_text(i));
    } else {
      table_->add_row(page.element_tree(i));
    }
  }
}

void Listing::print(const Context& ctx) {
  if (json_) {
    JsonListWriter list(ctx.io->out);
    PrettyWriter writer;
    for (const PageText& page : pages_) {
      for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.is_text(i)) {
          writer.record(list.element(), page.element_text(i));
        } else {
          list.add(page.element_tree(i));
        }
      }
    }
    list.finish();
    return;
  }
  if (!table_) {
    // Every field in order of first appearance.
    std::vector<std::string> columns;
    std::unordered_set<std::string_view> seen;
    const auto saw = [&](std::string_view key) {
      if (seen.insert(key).second) columns.emplace_back(key);
    };
    for (const PageText& page : pages_) {
      for (std::size_t i = 0; i < page.size(); ++i) {
        if (!page.is_text(i)) {
          const Json& tree = page.element_tree(i);
          if (!tree.is_object()) continue;
          for (auto it = tree.begin(); it != tree.end(); ++it) saw(it.key());
          continue;
        }
        const std::string_view text = page.element_text(i);
        const char* const end = text.data() + text.size();
        const char* p = skip_space(text.data(), end);
        if (*p != '{') continue;
        p = skip_space(p + 1, end);
        while (*p == '"') {
          const char* key_end = string_end(p + 1, end);
          saw(std::string_view(p + 1, static_cast<std::size_t>(key_end - p - 1)));
          p = skip_value(skip_space(skip_space(key_end + 1, end) + 1, end), end);
          p = skip_space(p, end);
          if (*p != ',') break;
          p = skip_space(p + 1, end);
        }
      }
    }
    table_ = std::make_unique<Table>(std::move(columns));
    cells_ = std::make_unique<Cells>(*table_);
    std::vector<PageText> pages = std::move(pages_);
    for (PageText& page : pages) add(std::move(page));
  }
  table_->print(ctx);
}

}  // namespace orvo
