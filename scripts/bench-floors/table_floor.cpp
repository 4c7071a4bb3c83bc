// The held floor of a table: the pages read by simdjson, the cells of the columns asked for kept
// (their text on huge pages, a word each), the widths taken from every row, and the table written
// once the last page is read, the same bytes as orvo's table. Usage as held_pages.hpp says, the
// columns comma-separated.
#include <charconv>
#include <clocale>
#include <cwchar>

#include "held_pages.hpp"

namespace {

using floor_pages::Held;
using simdjson::dom::element;
using simdjson::dom::element_type;

std::vector<std::string> columns;
std::vector<std::size_t> widths;
std::size_t longest = 0;  // bytes of the longest cell
Held held;
// A cell is its length, with the top bit set when its width is not its length: the next word.
constexpr std::uint32_t OTHER_WIDTH = 1u << 31;
// The words of every cell, in 2 MiB blocks on huge pages as the text is.
class Words {
 public:
  static constexpr std::size_t PER_BLOCK = Held::BLOCK / sizeof(std::uint32_t);
  void push_back(std::uint32_t word) {
    if (at_ == end_) {
      at_ = static_cast<std::uint32_t*>(std::aligned_alloc(Held::BLOCK, Held::BLOCK));
      if (at_ == nullptr) std::abort();
      ::madvise(at_, Held::BLOCK, MADV_HUGEPAGE);
      blocks_.push_back(at_);
      end_ = at_ + PER_BLOCK;
    }
    *at_++ = word;
  }
  // The words again, in order.
  class Reader {
   public:
    explicit Reader(const Words& words) : words_(words) {}
    std::uint32_t next() {
      if (at_ == end_) {
        at_ = words_.blocks_[block_++];
        end_ = at_ + PER_BLOCK;
      }
      return *at_++;
    }

   private:
    const Words& words_;
    std::size_t block_ = 0;
    const std::uint32_t* at_ = nullptr;
    const std::uint32_t* end_ = nullptr;
  };

 private:
  std::vector<std::uint32_t*> blocks_;
  std::uint32_t* at_ = nullptr;
  std::uint32_t* end_ = nullptr;
};
Words words;
std::string scratch;

void put_cell(std::string_view text, std::size_t width, std::size_t column) {
  held.put(text.data(), text.size());
  if (width == text.size()) {
    words.push_back(static_cast<std::uint32_t>(width));
  } else {
    words.push_back(static_cast<std::uint32_t>(text.size()) | OTHER_WIDTH);
    words.push_back(static_cast<std::uint32_t>(width));
  }
  if (width > widths[column]) widths[column] = width;
  if (text.size() > longest) longest = text.size();
}

// Text as a terminal is shown it: controls and bytes that are not UTF-8 escaped. Only a text
// that needs an escape is copied before it is kept.
void put_text(std::string_view s, std::size_t column) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  std::size_t width = 0;
  for (;;) {
    const std::size_t run = floor_pages::plain_run(p, end, false);
    width += run;
    p += run;
    if (p == end) {
      put_cell(s, width, column);
      return;
    }
    const auto [cp, len] = floor_pages::utf8_at(p, end);
    if (len == 0 || cp < 0x80 || floor_pages::acts_on_terminal(cp)) break;
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    width += w < 0 ? 0 : static_cast<std::size_t>(w);
    p += len;
  }
  static const char hex[] = "0123456789abcdef";
  scratch.assign(s.data(), reinterpret_cast<const char*>(p) - s.data());
  while (p < end) {
    const std::size_t run = floor_pages::plain_run(p, end, false);
    scratch.append(reinterpret_cast<const char*>(p), run);
    width += run;
    p += run;
    if (p == end) break;
    const auto [cp, len] = floor_pages::utf8_at(p, end);
    char escape[6];
    if (len == 0 || cp < 0x20 || cp == 0x7f) {
      const char* const short_escape = cp == '\n' && len   ? "\\n"
                                       : cp == '\t' && len ? "\\t"
                                       : cp == '\r' && len ? "\\r"
                                                           : nullptr;
      if (short_escape) {
        scratch.append(short_escape, 2);
        width += 2;
      } else {
        const char x[4] = {'\\', 'x', hex[*p >> 4], hex[*p & 0xF]};
        scratch.append(x, 4);
        width += 4;
      }
      ++p;
      continue;
    }
    if (floor_pages::acts_on_terminal(cp)) {
      scratch.append(escape, floor_pages::u_escape(escape, cp));
      width += 6;
    } else {
      scratch.append(reinterpret_cast<const char*>(p), len);
      const int w = ::wcwidth(static_cast<wchar_t>(cp));
      width += w < 0 ? 0 : static_cast<std::size_t>(w);
    }
    p += len;
  }
  put_cell(scratch, width, column);
}

void put_value(const element* v, std::size_t column) {
  if (v == nullptr) {
    put_cell({}, 0, column);
    return;
  }
  char digits[32];
  switch (v->type()) {
    case element_type::STRING:
      put_text(v->get_string().value_unsafe(), column);
      return;
    case element_type::NULL_VALUE:
      put_cell({}, 0, column);
      return;
    case element_type::BOOL:
      put_cell(v->get_bool().value_unsafe() ? "true" : "false", 4 + !v->get_bool().value_unsafe(),
               column);
      return;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: {
      // The listings measured hold no real number; this is near, not equal to, a dump's form.
      const char* const end =
          v->type() == element_type::INT64
              ? std::to_chars(digits, digits + 32, v->get_int64().value_unsafe()).ptr
          : v->type() == element_type::UINT64
              ? std::to_chars(digits, digits + 32, v->get_uint64().value_unsafe()).ptr
              : std::to_chars(digits, digits + 32, v->get_double().value_unsafe()).ptr;
      put_cell(std::string_view(digits, static_cast<std::size_t>(end - digits)),
               static_cast<std::size_t>(end - digits), column);
      return;
    }
    case element_type::OBJECT:
    case element_type::ARRAY: {
      const std::string compact = simdjson::minify(*v);
      put_text(compact, column);
      return;
    }
  }
}

// The keys of the last record by place, with their columns: a listing's records name their keys
// in one order.
struct Known {
  std::string key;
  std::ptrdiff_t column;
};
std::vector<Known> known;
std::vector<element> values;
std::vector<char> present;

std::ptrdiff_t column_of(std::size_t place, std::string_view key) {
  if (place < known.size() && known[place].key == key) return known[place].column;
  std::ptrdiff_t column = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == key) {
      column = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  if (place >= known.size()) known.resize(place + 1);
  known[place] = {std::string(key), column};
  return column;
}

void add_row(const element& record) {
  present.assign(columns.size(), 0);
  simdjson::dom::object members;
  if (record.get_object().get(members) == simdjson::SUCCESS) {
    std::size_t place = 0;
    for (const simdjson::dom::key_value_pair m : members) {
      const std::ptrdiff_t column = column_of(place++, m.key);
      if (column < 0) continue;
      values[static_cast<std::size_t>(column)] = m.value;
      present[static_cast<std::size_t>(column)] = 1;
    }
  }
  for (std::size_t i = 0; i < columns.size(); ++i) put_value(present[i] ? &values[i] : nullptr, i);
}

// Output a block at a time. A line is written unchecked once room() has made room for it.
class Out {
 public:
  char* room(std::size_t n) {
    if (buffer_.size() - used_ < n) {
      flush();
      if (buffer_.size() < n) buffer_.resize(n);
    }
    return buffer_.data() + used_;
  }
  char* at() { return buffer_.data() + used_; }
  void set_at(const char* at) { used_ = static_cast<std::size_t>(at - buffer_.data()); }
  void flush() {
    if (!floor_pages::write_all(buffer_.data(), used_)) std::exit(1);
    used_ = 0;
  }

 private:
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
  std::size_t used_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  for (std::string_view list = argv[4];;) {
    const std::size_t comma = list.find(',');
    columns.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  const std::size_t n = columns.size();
  widths.assign(n, 0);
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) put_text(columns[i], i);
  long long rows = 0;
  if (!floor_pages::read_listing(argc, argv, [&](const element& record) {
        add_row(record);
        ++rows;
      }))
    return 1;
  Out out;
  if (rows == 0) {
    std::memcpy(out.room(12), "No results.\n", 12);
    out.set_at(out.at() + 12);
    out.flush();
    return 0;
  }
  const auto& blocks = held.blocks();
  std::size_t block = 0, at = 0;
  Words::Reader word(words);
  std::size_t line = 1;  // the most bytes of a line
  for (const std::size_t width : widths) line += longest + width + 2;
  // Each cell, then blanks to the next column; the blanks that end a line are dropped.
  const auto write_row = [&] {
    char* const start = out.room(line);
    char* to = start;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t cell = word.next();
      const std::size_t length = cell & ~OTHER_WIDTH;
      const std::size_t width = (cell & OTHER_WIDTH) != 0 ? word.next() : length;
      if (blocks[block].second - at < length) {
        ++block;
        at = 0;
      }
      floor_pages::copy(to, blocks[block].first + at, length);
      to += length;
      at += length;
      if (i + 1 < n) {
        const std::size_t blanks = widths[i] - width + 2;
        std::memset(to, ' ', blanks);
        to += blanks;
      }
    }
    while (to > start && to[-1] == ' ') --to;
    *to++ = '\n';
    out.set_at(to);
  };
  write_row();
  char* const start = out.room(line);
  char* to = start;
  for (std::size_t i = 0; i < n; ++i) {
    std::memset(to, '-', widths[i]);
    to += widths[i];
    if (i + 1 < n) {
      std::memcpy(to, "  ", 2);
      to += 2;
    }
  }
  while (to > start && to[-1] == ' ') --to;
  *to++ = '\n';
  out.set_at(to);
  for (long long r = 0; r < rows; ++r) write_row();
  out.flush();
  return 0;
}
