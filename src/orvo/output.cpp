#include "orvo/output.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "kinnet_business/utf8.hpp"
#include "orvo/pretty.hpp"
#include "orvo/text.hpp"

namespace orvo {

namespace {

bool colour_allowed(const Context& ctx, bool terminal) {
  return terminal && !ctx.io->getenv("NO_COLOR").has_value();
}

// Appends the cell's text to `out`; a string is escaped where it lies rather than copied out first.
void append_cell(std::string& out, const Json* value) {
  if (value == nullptr || value->is_null()) return;
  if (value->is_string()) {
    append_escaped_controls(out, value->get_ref<const std::string&>(), false);
    return;
  }
  append_escaped_controls(out, text_of(*value), false);
}

void render_table(const Context& ctx, const std::vector<Json>& records,
                  const std::vector<std::string>& wanted) {
  if (records.empty()) {
    ctx.io->out << "No results.\n";
    return;
  }
  Table table(wanted.empty() ? every_column(records) : wanted);
  for (const Json& r : records) table.add_row(r);
  table.print(ctx);
}

void render_json(std::ostream& out, const std::vector<Json>& records) {
  JsonListWriter list(out);
  for (const Json& record : records) list.add(record);
  list.finish();
}

}  // namespace

// A set keeps this linear however many fields there are.
std::vector<std::string> every_column(const std::vector<Json>& records) {
  std::vector<std::string> columns;
  std::unordered_set<std::string_view> seen;
  for (const Json& r : records) {
    if (!r.is_object()) continue;
    for (auto it = r.begin(); it != r.end(); ++it) {
      if (seen.insert(it.key()).second) columns.push_back(it.key());
    }
  }
  return columns;
}

Table::Table(std::vector<std::string> columns, std::size_t held_block)
    : columns_(std::move(columns)), text_(held_block), widths_(columns_.size(), 0) {
  shown_.reserve(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // A column named twice shows the same field twice.
    shown_.push_back(index_.emplace(columns_[i], i).first->second);
    append_escaped_controls(cell_text(), columns_[i], false);
    end_cell();
  }
}

std::ptrdiff_t Table::column_of(std::string_view key) const {
  const auto found = index_.find(key);
  return found == index_.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

std::size_t Table::held_bytes() const {
  std::size_t held = text_.allocated() + cell_.capacity();
  for (const Chunk& chunk : chunks_) held += chunk.size * sizeof(std::uint32_t);
  return held;
}

void Table::end_cell() {
  // The escaped text is what the terminal shows, so that is what is measured.
  end_cell(display_width(cell_));
}

void Table::push_word(std::uint32_t word) {
  if (next_word_ == words_end_) {
    // Left uninitialised: each word is written before it is read.
    const std::size_t size = chunks_.empty() ? FIRST_CHUNK : HELD_BLOCK / sizeof(std::uint32_t);
    void* memory = chunks_.empty() ? std::malloc(size * sizeof(std::uint32_t))
                                   : static_cast<void*>(allocate_held_block());
    if (memory == nullptr) throw std::bad_alloc();
    chunks_.push_back(
        {std::unique_ptr<std::uint32_t, Free>(static_cast<std::uint32_t*>(memory)), size});
    next_word_ = chunks_.back().words.get();
    words_end_ = next_word_ + size;
  }
  *next_word_++ = word;
}

void Table::put_slowly(std::size_t length, std::size_t width) {
  if (length > LENGTH || width > UINT32_MAX) throw std::length_error("table cell too long");
  if (width == length) {
    push_word(static_cast<std::uint32_t>(length));
  } else {
    push_word(static_cast<std::uint32_t>(length) | OTHER_WIDTH);
    push_word(static_cast<std::uint32_t>(width));
  }
  widths_[column_] = std::max(widths_[column_], width);
  if (++column_ == widths_.size()) column_ = 0;
}

void Table::add_row(const Json& record) {
  // Each member is looked up once: a record of many fields costs their number, not its square.
  row_values_.assign(columns_.size(), nullptr);
  if (record.is_object()) {
    for (const auto& member : record.get_ref<const Json::object_t&>()) {
      const std::ptrdiff_t column = column_of(member.first);
      if (column >= 0) row_values_[static_cast<std::size_t>(column)] = &member.second;
    }
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    append_cell(cell_text(), row_values_[shown_[i]]);
    end_cell();
  }
  end_row();
}

void Table::print(const Context& ctx) const {
  std::ostream& out = ctx.io->out;
  if (rows_ == 0) {
    out << "No results.\n";
    return;
  }
  const std::size_t n = columns_.size();
  HeldText::Reader cells(text_);
  std::size_t chunk = 0;
  // A table without columns has no cell.
  const std::uint32_t* word = chunks_.empty() ? nullptr : chunks_[0].words.get();
  const std::uint32_t* chunk_end = chunks_.empty() ? nullptr : word + chunks_[0].size;
  const auto next_word = [&] {
    if (word == chunk_end) {
      ++chunk;
      word = chunks_[chunk].words.get();
      chunk_end = word + chunks_[chunk].size;
    }
    return *word++;
  };
  const bool bold = colour_allowed(ctx, ctx.io->out_is_terminal);
  StreamText text(out);
  auto write_row = [&] {
    const std::size_t start = text.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t cell = next_word();
      const std::size_t length = cell & LENGTH;
      const std::size_t width = (cell & OTHER_WIDTH) != 0 ? next_word() : length;
      text.append(cells.next(length));
      if (i + 1 < n) text.fill(widths_[i] - width + 2, ' ');
    }
    // Empty trailing cells leave no blanks.
    const std::string_view row = text.view();
    const std::size_t last = row.find_last_not_of(' ');
    text.truncate(last == std::string_view::npos || last < start ? start : last + 1);
    text.push_back('\n');
  };
  if (bold) text.append("\x1b[1m");
  write_row();
  if (bold) text.append("\x1b[0m");
  std::string rule;
  for (std::size_t i = 0; i < n; ++i) {
    rule.append(widths_[i], '-');
    if (i + 1 < n) rule += "  ";
  }
  rule.erase(rule.find_last_not_of(' ') + 1);
  text.append(rule);
  text.push_back('\n');
  for (std::size_t row = 0; row < rows_; ++row) {
    write_row();
    text.flush(false);
  }
  text.flush(true);
}

StreamText& JsonListWriter::element() {
  text_.flush(false);
  text_.append(count_++ == 0 ? "[\n  " : ",\n  ");
  return text_;
}

void JsonListWriter::add(const Json& record) {
  append_pretty<TreeValues>(element(), record, 2);
}

namespace pretty_detail {

void append_dumped(OutText& out, const Json& value, std::size_t indent) {
  const std::string dumped = value.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string lines;
  lines.reserve(dumped.size());
  for (const char c : dumped) {
    lines += c;
    if (c == '\n') lines.append(indent, ' ');
  }
  out.append(escape_json_controls(lines));
}

}  // namespace pretty_detail

void JsonListWriter::finish() {
  text_.append(count_ == 0 ? "[]\n" : "\n]\n");
  text_.flush(true);
}

void render(const Context& ctx, const std::vector<Json>& records, const std::string& format,
            const std::vector<std::string>& columns) {
  if (format == "json") {
    render_json(ctx.io->out, records);
    return;
  }
  render_table(ctx, records, columns);
}

namespace {

bool hex_digits(std::string_view s, std::size_t at, std::size_t n) {
  if (s.size() - at < n) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// The end of what the cut of a report keeps whole from `at` on: a character with the continuation
// bytes it may have, which escapes as it does in the whole text; or an escape the text already
// holds (\xNN, \uNNNN, or a backslash and the one character it escapes): the platform's words are
// escaped where the report is worded (api_error_report), an excerpt of an answer shows its controls
// escaped by the SDK and the escapes of its JSON as they stand, and half an escape would show
// another character.
std::size_t unit_end(std::string_view s, std::size_t at) {
  if (s[at] == '\\' && at + 1 < s.size()) {
    if (s[at + 1] == 'x' && hex_digits(s, at + 2, 2)) return at + 4;
    if (s[at + 1] == 'u' && hex_digits(s, at + 2, 4)) return at + 6;
    if (std::string_view("ntr\"\\/").find(s[at + 1]) != std::string_view::npos) return at + 2;
    return at + 1;
  }
  std::size_t end = at + 1;
  while (end < s.size() && end - at < 4 && kinnet_business::utf8_continuation(s[end])) ++end;
  return end;
}

// `message` escaped as echo_error shows it, cut short to SHOWN_REPORT_BYTES. Only what can be
// shown is written: a report of megabytes is only counted past the bound. The size the mark gives
// is the escaped report's, the bytes it would show, as the bound counts them.
void append_report(std::string& line, std::string_view message) {
  std::size_t whole = 0;
  if (message.size() <= SHOWN_REPORT_BYTES) {
    const std::size_t start = line.size();
    append_escaped_controls(line, message, true);
    whole = line.size() - start;
    if (whole <= SHOWN_REPORT_BYTES) return;
    line.resize(start);
  } else {
    whole = escaped_size(message, true);
  }
  const std::string mark = "... (cut short from " + std::to_string(whole) + " bytes as shown)";
  const std::size_t room = line.size() + SHOWN_REPORT_BYTES - mark.size();
  // The cut falls between characters and between whole escapes, those it makes and those the
  // text holds.
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t end = unit_end(message, at);
    const std::size_t before = line.size();
    append_escaped_controls(line, message.substr(at, end - at), true);
    if (line.size() > room) {
      line.resize(before);
      break;
    }
    at = end;
  }
  line += mark;
}

// A report after `label`, in one write: it is not split among other writers to the stream.
void echo_report(const Context& ctx, std::string line, const std::string& message) {
  append_report(line, message);
  line += '\n';
  ctx.io->err << line << std::flush;
}

}  // namespace

void echo_error(const Context& ctx, const std::string& message) {
  const bool colour = colour_allowed(ctx, ctx.io->err_is_terminal);
  echo_report(ctx, colour ? "\x1b[31mError:\x1b[0m " : "Error: ", message);
}

void echo_warning(const Context& ctx, const std::string& message) {
  echo_report(ctx, "Warning: ", message);
}

void echo_success(const Context& ctx, const std::string& message) {
  const bool colour = colour_allowed(ctx, ctx.io->err_is_terminal);
  // One line: a line break in a platform name must not print a line of its own.
  std::string line = colour ? "\x1b[32m" : "";
  append_escaped_controls(line, message, false);
  line += colour ? "\x1b[0m\n" : "\n";
  ctx.io->err << line << std::flush;
}

void echo(const Context& ctx, const std::string& line, bool err) {
  std::ostream& s = err ? ctx.io->err : ctx.io->out;
  s << line << '\n';
  s.flush();
}

}  // namespace orvo
