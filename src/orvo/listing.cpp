#include "orvo/listing.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kinnet_business/json_dom.hpp"
#include "orvo/pretty.hpp"
#include "orvo/text.hpp"

namespace orvo {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The object or array a value is known to be, held in a variable of its own: one reached through
// a temporary result would not outlive it.
simdjson::dom::object object_of(const element& v) {
  simdjson::dom::object object;
  [[maybe_unused]] const auto error = v.get_object().get(object);
  return object;
}

simdjson::dom::array array_of(const element& v) {
  simdjson::dom::array array;
  [[maybe_unused]] const auto error = v.get_array().get(array);
  return array;
}

// Whether an object names a key twice: then it prints as its tree, which holds the key once.
// Linear however many keys it has. Keys are told apart by their length and end bytes first: a
// record's dozen keys then cost a few instructions each, not a comparison with every other.
bool repeats_a_key(simdjson::dom::object object) {
  constexpr std::size_t COMPARED = 32;
  const std::size_t n = object.size();
  if (n < 2) return false;
  if (n <= COMPARED) {
    // Left unset: only the keys seen are read, and setting 32 cost a record 64 stores.
    const char* key_data[COMPARED];
    std::size_t key_size[COMPARED];
    std::uint64_t seen_marks = 0;
    std::size_t seen = 0;
    for (const simdjson::dom::key_value_pair member : object) {
      const std::string_view key = member.key;
      const unsigned mark = key.empty()
                                ? 0
                                : (static_cast<unsigned char>(key.front()) * 7u +
                                   static_cast<unsigned char>(key.back()) * 31u + key.size()) &
                                      63u;
      if ((seen_marks >> mark & 1u) != 0) {
        for (std::size_t i = 0; i < seen; ++i) {
          if (std::string_view(key_data[i], key_size[i]) == key) return true;
        }
      }
      seen_marks |= std::uint64_t{1} << mark;
      key_data[seen] = key.data();
      key_size[seen++] = key.size();
    }
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(n);
  for (const simdjson::dom::key_value_pair member : object) {
    if (!seen.insert(member.key).second) return true;
  }
  return false;
}

// The writer's adapter for DOM values.
struct DomValues {
  using Value = element;
  static ValueKind kind(const Value& v) {
    switch (v.type()) {
      case element_type::OBJECT:
        return ValueKind::object;
      case element_type::ARRAY:
        return ValueKind::array;
      case element_type::STRING:
        return ValueKind::string;
      case element_type::BOOL:
        return ValueKind::boolean;
      case element_type::NULL_VALUE:
        return ValueKind::null;
      case element_type::INT64:
        return ValueKind::integer;
      case element_type::UINT64:
        return ValueKind::unsigned_integer;
      case element_type::DOUBLE:
        return ValueKind::real;
    }
    return ValueKind::other;
  }
  template <class F>
  static void members(const Value& v, F&& f) {
    const simdjson::dom::object object = object_of(v);
    if (!repeats_a_key(object)) {
      for (const simdjson::dom::key_value_pair member : object) f(member.key, member.value);
      return;
    }
    // As the tree holds it: a repeated key once, at its first place, with its later value.
    std::unordered_map<std::string_view, element> last;
    last.reserve(object.size());
    for (const simdjson::dom::key_value_pair member : object) last[member.key] = member.value;
    for (const simdjson::dom::key_value_pair member : object) {
      const auto found = last.find(member.key);
      if (found == last.end()) continue;  // shown at its first place
      f(member.key, found->second);
      last.erase(found);
    }
  }
  template <class F>
  static void elements(const Value& v, F&& f) {
    for (const element e : array_of(v)) f(e);
  }
  static bool empty(const Value& v) {
    if (v.is_object()) {
      const simdjson::dom::object object = object_of(v);
      return object.begin() == object.end();
    }
    const simdjson::dom::array array = array_of(v);
    return array.begin() == array.end();
  }
  static std::string_view text(const Value& v) { return v.get_string().value_unsafe(); }
  static bool boolean(const Value& v) { return v.get_bool().value_unsafe(); }
  static long long integer(const Value& v) { return v.get_int64().value_unsafe(); }
  static unsigned long long unsigned_integer(const Value& v) {
    return v.get_uint64().value_unsafe();
  }
  static double real(const Value& v) { return v.get_double().value_unsafe(); }
  static Json other(const Value& v) { return kinnet_business::tree_of(v); }
};

// The cell of a value, as the tree's cell shows it: nothing for an absent or null value. `Cells`
// is the Table, or CellBytes, which only counts.
template <class Cells>
void add_cell(Cells& table, const element* value) {
  if (value == nullptr) {
    table.end_cell(0);
    return;
  }
  switch (value->type()) {
    case element_type::STRING: {
      const std::string_view text = value->get_string().value_unsafe();
      if (all_printable(text, false)) {
        table.add_cell(text);
      } else {
        append_escaped_controls(table.cell_text(), text, false);
        table.end_cell();
      }
      return;
    }
    case element_type::NULL_VALUE:
      table.end_cell(0);
      return;
    case element_type::BOOL:
      table.add_cell(value->get_bool().value_unsafe() ? "true" : "false");
      return;
    case element_type::INT64:
    case element_type::UINT64: {
      char digits[24];
      const auto end =
          value->type() == element_type::INT64
              ? std::to_chars(digits, digits + sizeof digits, value->get_int64().value_unsafe()).ptr
              : std::to_chars(digits, digits + sizeof digits, value->get_uint64().value_unsafe())
                    .ptr;
      table.add_cell(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      return;
    }
    case element_type::DOUBLE:
      table.add_cell(Json(value->get_double().value_unsafe()).dump());
      return;
    case element_type::OBJECT:
    case element_type::ARRAY:
      append_escaped_controls(table.cell_text(), text_of(kinnet_business::tree_of(*value)), false);
      table.end_cell();
      return;
  }
}

// Takes cells as a Table does, counting the bytes of their text.
struct CellBytes {
  std::size_t bytes = 0;
  std::string cell;
  void add_cell(std::string_view text) { bytes += text.size(); }
  std::string& cell_text() { return cell; }
  void end_cell() {
    bytes += cell.size();
    cell.clear();
  }
  void end_cell(std::size_t) { end_cell(); }
};

std::string counted(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

kinnet_business::KinnetRequestError listing_stopped(std::size_t max_held,
                                                    const std::string& narrow_with,
                                                    const kinnet_business::ListingRead& read) {
  const bool gib = max_held % (std::size_t{1} << 30) == 0;
  std::string message = "The listing was stopped: its records passed " +
                        std::to_string(gib ? max_held >> 30 : max_held) +
                        (gib ? " GiB." : " bytes.") + " It read " + counted(read.pages, "page") +
                        " and " + counted(read.records, "record");
  // Held mostly as the addresses of pages: no option narrows what the platform keeps naming.
  if (read.address_bytes > read.held / 2)
    return kinnet_business::KinnetRequestError(message + ": the platform kept naming new pages.",
                                               nullptr, nullptr);
  message += ".";
  // A command without an option that narrows it names none.
  if (!narrow_with.empty()) message += " Narrow it with " + narrow_with + ".";
  return kinnet_business::KinnetRequestError(std::move(message), nullptr, nullptr);
}

// What a listing keeps of its pages until it is printed: the JSON of each record as it will be
// written; or the cells of a table with known columns; or, for a table of every field, the
// columns seen so far and each record's text, read again at printing.
class Listing::Records {
 public:
  Records(bool json, std::vector<std::string> columns, std::size_t held_block)
      : json_(json), held_block_(held_block), text_(held_block), writer_(text_) {
    if (!json_ && !columns.empty())
      table_ = std::make_unique<Table>(std::move(columns), held_block);
  }

  // Adds a record; one that lays out as JSON past `room` bytes held stops as it is written,
  // throwing HeldTextWriter::Full, with what was written of it held.
  void add(const element& record, std::size_t room) {
    if (json_) {
      add_json<DomValues>(record, room);
    } else if (table_) {
      add_row(*table_, record);
    } else {
      if (record.is_object()) {
        for (const simdjson::dom::key_value_pair member : object_of(record)) {
          if (seen_.find(member.key) == seen_.end()) {
            seen_.insert(columns_.emplace_back(member.key));
            column_names_ += member.key.size();
          }
        }
      }
      const std::string compact = simdjson::to_string(record);
      text_.append(compact);
      lengths_.push_back(compact.size());
      // At printing the record's text is let go as its cells are made: it is held as the larger
      // of the two, and its cells as they print (an escape takes up to six bytes for one).
      cells_.bytes = 0;
      if (record.is_object()) {
        for (const simdjson::dom::key_value_pair member : object_of(record))
          add_cell(cells_, &member.value);
      }
      record_bytes_ += std::max(compact.size(), cells_.bytes);
    }
    ++count_;
  }

  // The same for a record read whole as a tree. A table of every field has been given its
  // columns (columns_of).
  void add(const Json& record, std::size_t room) {
    if (json_) {
      add_json<TreeValues>(record, room);
    } else {
      table_->add_row(record);
    }
    ++count_;
  }

  // The columns of a table of every field of these records, read whole.
  void columns_of(const std::vector<Json>& records) {
    if (!json_ && !table_) table_ = std::make_unique<Table>(every_column(records), held_block_);
  }

  std::size_t count() const { return count_; }

  std::size_t held_bytes() const {
    if (json_) return writer_.held_bytes();
    if (table_) return table_->held_bytes();
    // A table of every field: each record's text or its cells, whichever is larger, its length,
    // a column's name and its place in the set; and a word for each cell of the table printed
    // from them, each column of each row and the header's.
    // The last block's room counts too: it is allocated.
    std::size_t held = record_bytes_ + (text_.allocated() - text_.size()) +
                       lengths_.capacity() * sizeof(std::size_t) + column_names_ +
                       columns_.size() * 64;
    return held + columns_.size() * (count_ + 1) * sizeof(std::uint32_t);
  }

  void print(const Context& ctx) {
    std::ostream& out = ctx.io->out;
    if (json_) {
      for (std::size_t i = 0; i < text_.blocks(); ++i)
        out.write(text_.block(i).data(), static_cast<std::streamsize>(text_.block(i).size()));
      out << (count_ == 0 ? "[]\n" : "\n]\n");
      out.flush();
      return;
    }
    if (!table_) {
      // Every field, in order of first appearance: each record's text is read again, and let go
      // once read, so that it and the cells made of it are not held whole together.
      Table table(std::vector<std::string>(columns_.begin(), columns_.end()), held_block_);
      known_keys_.clear();  // they name the columns of another table
      simdjson::dom::parser parser;
      HeldText::Reader reader(text_);
      for (const std::size_t length : lengths_) {
        const std::string_view text = reader.next(length);
        element value;
        if (parser.parse(text.data(), text.size()).get(value) != simdjson::SUCCESS)
          throw std::logic_error("a kept record does not read again");
        add_row(table, value);
        text_.release_before(reader.block());
      }
      table.print(ctx);
      return;
    }
    table_->print(ctx);
  }

 private:
  bool json_;
  std::size_t held_block_;
  std::size_t count_ = 0;
  std::unique_ptr<Table> table_;
  HeldText text_;
  HeldTextWriter writer_;  // of JSON, into text_

  template <class Values>
  void add_json(const typename Values::Value& record, std::size_t room) {
    writer_.limit(room);
    writer_.append(count_ == 0 ? "[\n  " : ",\n  ");
    append_pretty<Values>(writer_, record, 2);
    writer_.flush(true);
  }
  // A table of every field: the columns so far, and the length of each record's text.
  std::deque<std::string> columns_;  // where seen_ points: a deque never moves its items
  std::unordered_set<std::string_view> seen_;
  std::size_t column_names_ = 0;  // their bytes
  std::vector<std::size_t> lengths_;
  std::size_t record_bytes_ = 0;  // each record's text or cells, whichever is larger
  CellBytes cells_;
  // add_row's values by column, and whether the record has one.
  std::vector<element> row_values_;
  std::vector<char> row_present_;
  // The keys of the last record looked up, by place, with their columns: the records of a listing
  // name their keys in one order, so a key is compared with the key at its place in the record
  // before instead of being looked up.
  struct KnownKey {
    std::string key;
    std::ptrdiff_t column;
  };
  std::vector<KnownKey> known_keys_;

  std::ptrdiff_t column_of(const Table& table, std::size_t place, std::string_view key) {
    if (place < known_keys_.size() && known_keys_[place].key == key)
      return known_keys_[place].column;
    const std::ptrdiff_t column = table.column_of(key);
    if (place < known_keys_.size()) {
      known_keys_[place] = {std::string(key), column};
    } else {
      known_keys_.push_back({std::string(key), column});
    }
    return column;
  }

  // The row of a record: each member is looked up once, a repeated key showing its later value
  // as in the tree.
  void add_row(Table& table, const element& record) {
    const std::size_t n = table.columns().size();
    row_values_.resize(n);
    row_present_.assign(n, false);
    if (record.is_object()) {
      std::size_t place = 0;
      for (const simdjson::dom::key_value_pair member : object_of(record)) {
        const std::ptrdiff_t column = column_of(table, place++, member.key);
        if (column < 0) continue;
        row_values_[static_cast<std::size_t>(column)] = member.value;
        row_present_[static_cast<std::size_t>(column)] = true;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t shown = table.shown_in(i);
      add_cell(table, row_present_[shown] ? &row_values_[shown] : nullptr);
    }
    table.end_row();
  }
};

Listing::Listing(const std::string& format, std::vector<std::string> columns,
                 std::string narrow_with, ListingBound bound)
    : records_(std::make_unique<Records>(format == "json", std::move(columns), bound.held_block)),
      bound_(bound.max_held, [max_held = bound.max_held, narrow_with = std::move(narrow_with)](
                                 const kinnet_business::ListingRead& read) {
        return listing_stopped(max_held, narrow_with, read);
      }) {}

Listing::~Listing() = default;

template <class Add>
void Listing::add(const Add& add, std::size_t records) {
  bool full = false;
  try {
    add(bound_.room_to_lay_out());
  } catch (const HeldTextWriter::Full&) {
    // A record nested deep lays out to far more than its text: it is stopped as it is written.
    full = true;
  }
  bound_.hold_records(records, 0);
  bound_.hold_laid_out(held_bytes());
  if (full) throw std::logic_error("a record past the bound was not stopped");
}

void Listing::read(kinnet_business::Cursor& cursor) {
  read([&cursor](const kinnet_business::Cursor::PageKeeper& keep) {
    return cursor.next_page(keep);
  });
}

void Listing::read(const PageSource& next_page) {
  const kinnet_business::Cursor::PageKeeper keeper =
      [this](long status, const std::string& body, std::size_t at_most, const std::string& where,
             const std::string& token, std::size_t address_bytes) {
        return keep(status, body, at_most, where, token, address_bytes);
      };
  while (next_page(keeper)) {
  }
  // What was kept of the pages is laid out: the DOM they were read into is not held at printing.
  page_.release();
  bound_.hold_page(0);
}

void Listing::read(const std::vector<Json>& records) {
  records_->columns_of(records);
  bound_.hold_laid_out(held_bytes());
  // Each record was counted as it was read.
  for (const Json& record : records) add([&](std::size_t room) { records_->add(record, room); }, 0);
}

kinnet_business::PageKept Listing::keep(long status, const std::string& body, std::size_t at_most,
                                        const std::string& where, const std::string& token,
                                        std::size_t address_bytes) {
  // The page's text and the DOM it is read into, counted before the DOM grows to hold it, and
  // the list of its elements before it is allocated.
  const std::size_t page_bytes = body.capacity() + page_.bytes_to_read(body.size());
  bound_.hold_arrived_page(address_bytes, page_bytes);
  page_.read(status, body, at_most, where, token,
             [&](std::size_t element_bytes) { bound_.hold_page(page_bytes + element_bytes); });
  // A record holds no more values than a tree may, whatever the layout, as when it is read by
  // itself; each value takes a byte of the page at least.
  const bool may_pass = body.size() > kinnet_business::json_value_bound();
  // Checked record by record: a page's records may lay out to far more than the page.
  for (std::size_t i = 0; i < page_.size(); ++i) {
    if (may_pass) kinnet_business::check_value_bound(page_[i]);
    add([&](std::size_t room) { records_->add(page_[i], room); }, 1);
  }
  return {page_.size(), page_.next()};
}

std::size_t Listing::held_bytes() const {
  return records_->held_bytes();
}

void Listing::print(const Context& ctx) {
  records_->print(ctx);
}

}  // namespace orvo
