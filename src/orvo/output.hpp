#pragma once
// Every record, error message and success line goes out through here. Records go to stdout; errors
// and success lines to stderr, so that `orvo --output json ... | jq` always reads clean JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvo/context.hpp"
#include "orvo/out_text.hpp"
#include "orvo/values.hpp"

namespace orvo {

// Prints records as a table (columns chosen by `columns`, else every field in order of first
// appearance) or as a JSON list.
void render(const Context& ctx, const std::vector<Json>& records, const std::string& format,
            const std::vector<std::string>& columns = {});

// The columns of a table of every field of `records`: each field in order of first appearance.
std::vector<std::string> every_column(const std::vector<Json>& records);

// A table as render() prints it, filled a row at a time and printed once every row is in: a
// column is as wide as its widest cell. Cells lie back to back in large blocks, each with its
// length and width, so a long listing costs no allocation per cell.
class Table {
 public:
  // The header row: the column names. The cells' text is held in blocks of `held_block` bytes.
  explicit Table(std::vector<std::string> columns, std::size_t held_block = HELD_BLOCK);
  const std::vector<std::string>& columns() const { return columns_; }
  // The column that shows a member with this key, or -1 when none does.
  std::ptrdiff_t column_of(std::string_view key) const;
  // The column whose value column `i` shows: a column named twice shows one field twice.
  std::size_t shown_in(std::size_t i) const { return shown_[i]; }
  // The bytes the table holds, as allocated: its cells' text and words.
  std::size_t held_bytes() const;
  // The next cell's text (escaped as it is shown) is appended here; end_cell() then takes it.
  std::string& cell_text() { return cell_; }
  // Ends the cell appended since the last one, measuring it.
  void end_cell();
  // The same, when the caller knows its width (printable ASCII: its length).
  void end_cell(std::size_t width) {
    put(cell_, width);
    cell_.clear();
  }
  // A cell of printable ASCII, no cell_text() appended.
  void add_cell(std::string_view text) { put(text, text.size()); }
  // Ends a row: one cell has been added for each column.
  void end_row() { ++rows_; }
  // A record's row, each cell the text of its field.
  void add_row(const Json& record);
  // The table, or "No results." when it has no row.
  void print(const Context& ctx) const;

 private:
  // A cell is its length, with OTHER_WIDTH set when its width is not its length: then the width
  // is the next word. Four bytes a cell, in chunks: a small one first, so that a short table
  // costs little, then held blocks, so that a long one costs few page faults.
  static constexpr std::uint32_t OTHER_WIDTH = 1u << 31;
  static constexpr std::size_t LENGTH = OTHER_WIDTH - 1;
  static constexpr std::size_t FIRST_CHUNK = 1 << 12;
  void put(std::string_view text, std::size_t width) {
    text_.append(text);
    if (next_word_ == words_end_ || text.size() != width || text.size() > LENGTH) {
      put_slowly(text.size(), width);
      return;
    }
    *next_word_++ = static_cast<std::uint32_t>(width);
    if (width > widths_[column_]) widths_[column_] = width;
    if (++column_ == widths_.size()) column_ = 0;
  }
  void put_slowly(std::size_t length, std::size_t width);
  void push_word(std::uint32_t word);

  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  struct Chunk {
    std::unique_ptr<std::uint32_t, Free> words;
    std::size_t size;
  };
  std::vector<std::string> columns_;
  std::unordered_map<std::string_view, std::size_t> index_;  // keys point into columns_
  std::vector<std::size_t> shown_;
  std::vector<const Json*> row_values_;  // add_row's, by column
  std::string cell_;                     // the cell being appended
  HeldText text_;                        // the text of every cell, back to back
  std::vector<Chunk> chunks_;            // the words of every cell
  std::uint32_t* next_word_ = nullptr;   // in the last chunk
  std::uint32_t* words_end_ = nullptr;
  std::size_t column_ = 0;  // of the next cell
  std::size_t rows_ = 0;
  std::vector<std::size_t> widths_;
};

// Writes records one at a time as the JSON list render() prints, a block at a time.
class JsonListWriter {
 public:
  explicit JsonListWriter(std::ostream& out) : text_(out) {}
  // Where the next element is appended: its first line two spaces in, its inner lines indented
  // as a dump with an indent of 2 indents them one level down.
  StreamText& element();
  // A record as the next element.
  void add(const Json& record);
  // Closes the list ("[]" when it is empty) and writes what is left.
  void finish();

 private:
  StreamText text_;
  std::size_t count_ = 0;
};

// The most bytes of an error report that are shown, after "Error: ": each text of a failed
// request is cut short on its own, but its body may hold any number of them. A longer report is
// cut short between characters to this, ending "... (cut short from N bytes as shown)", N the
// length of the whole report escaped as it is shown; room is left for a failure's message, code and
// user message at their own bound.
inline constexpr std::size_t SHOWN_REPORT_BYTES = 16384;

// An error report; each line of `message` is shown (platform text in it comes escaped to one line),
// up to SHOWN_REPORT_BYTES.
void echo_error(const Context& ctx, const std::string& message);
// A report of something that went wrong beside a change that was made, after "Warning: ", shown
// and bounded as echo_error shows a report.
void echo_warning(const Context& ctx, const std::string& message);
// One success line; a line break in it is shown escaped.
void echo_success(const Context& ctx, const std::string& message);
// A plain line on stdout, or on stderr when `err` is set (upload progress, raw bodies).
void echo(const Context& ctx, const std::string& line, bool err = false);

}  // namespace orvo
