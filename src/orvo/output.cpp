#include "orvo/output.hpp"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "orvo/text.hpp"

namespace orvo {

namespace {

bool colour_allowed(const Context& ctx, bool terminal) {
  return terminal && !ctx.io->getenv("NO_COLOR").has_value();
}

// Appends the cell's text to `out`; a string is escaped where it lies rather than copied out first.
void append_cell(std::string& out, const Json& record, const std::string& column) {
  if (!record.is_object()) return;
  auto it = record.find(column);
  if (it == record.end() || it->is_null()) return;
  if (it->is_string()) {
    append_escaped_controls(out, it->get_ref<const std::string&>(), false);
    return;
  }
  append_escaped_controls(out, text_of(*it), false);
}

// Every field in order of first appearance; a set keeps this linear however many fields there are.
std::vector<std::string> all_columns(const std::vector<Json>& records) {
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

void render_table(const Context& ctx, const std::vector<Json>& records,
                  const std::vector<std::string>& wanted) {
  if (records.empty()) {
    ctx.io->out << "No results.\n";
    return;
  }
  Table table(wanted.empty() ? all_columns(records) : wanted);
  for (const Json& r : records) table.add_row(r);
  table.print(ctx);
}

bool append_pretty(std::string& out, const Json& v, std::size_t indent);

// A container's items one a line between `open` and `close`, each written by `write`.
template <class Items, class Write>
bool append_lines(std::string& out, const Items& items, std::size_t indent, char open, char close,
                  Write write) {
  out += open;
  if (!items.empty()) {
    bool first = true;
    for (const auto& item : items) {
      out += first ? "\n" : ",\n";
      first = false;
      out.append(indent + 2, ' ');
      if (!write(item)) return false;
    }
    out += '\n';
    out.append(indent, ' ');
  }
  out += close;
  return true;
}

// Appends `v` as the library's pretty dump (indent step 2, `indent` spaces in) then
// escape_json_controls would write it, in one pass. Returns false where only the library's own
// writer words it alike: floating-point numbers, binary values, text that is not UTF-8.
bool append_pretty(std::string& out, const Json& v, std::size_t indent) {
  switch (v.type()) {
    case Json::value_t::object:
      return append_lines(out, v.get_ref<const Json::object_t&>(), indent, '{', '}',
                          [&](const auto& member) {
                            if (!append_json_string(out, member.first)) return false;
                            out += ": ";
                            return append_pretty(out, member.second, indent + 2);
                          });
    case Json::value_t::array:
      return append_lines(
          out, v.get_ref<const Json::array_t&>(), indent, '[', ']',
          [&](const Json& element) { return append_pretty(out, element, indent + 2); });
    case Json::value_t::string:
      return append_json_string(out, v.get_ref<const std::string&>());
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto end =
          v.is_number_unsigned()
              ? std::to_chars(digits, digits + sizeof digits, v.get<Json::number_unsigned_t>()).ptr
              : std::to_chars(digits, digits + sizeof digits, v.get<Json::number_integer_t>()).ptr;
      out.append(digits, end);
      return true;
    }
    default:
      return false;
  }
}

void render_json(std::ostream& out, const std::vector<Json>& records) {
  JsonListWriter list(out);
  for (const Json& record : records) list.add(record);
  list.finish();
}

}  // namespace

Table::Table(std::vector<std::string> columns)
    : columns_(std::move(columns)), blocks_(1), widths_(columns_.size(), 0) {
  blocks_.back().reserve(kCellBlockBytes);
  for (const std::string& column : columns_) {
    append_escaped_controls(cell_text(), column, false);
    end_cell();
  }
}

void Table::end_cell() {
  // The escaped text is what the terminal shows, so that is what is measured.
  end_cell(display_width(std::string_view(blocks_.back()).substr(start_)));
}

void Table::end_cell_slowly(std::size_t width) {
  std::string& block = blocks_.back();
  const std::size_t length = block.size() - start_;
  if (length > kLength || width > UINT32_MAX) throw std::length_error("table cell too long");
  if (next_cell_ == cells_end_) {
    // Left uninitialised: each cell is written before it is read.
    cells_.emplace_back(new std::uint32_t[kCellChunk]);
    next_cell_ = cells_.back().get();
    cells_end_ = next_cell_ + kCellChunk;
  }
  if (width == length) {
    *next_cell_++ = static_cast<std::uint32_t>(length);
  } else {
    *next_cell_++ = static_cast<std::uint32_t>(length) | kOtherWidth;
    other_widths_.push_back(static_cast<std::uint32_t>(width));
  }
  widths_[column_] = std::max(widths_[column_], width);
  if (++column_ == widths_.size()) column_ = 0;
  // A cell never spans two blocks: printing finds the cells again from their lengths.
  if (block.size() >= kCellBlockBytes) {
    blocks_.emplace_back().reserve(kCellBlockBytes);
    start_ = 0;
  } else {
    start_ = block.size();
  }
}

void Table::add_row(const Json& record) {
  for (const std::string& column : columns_) {
    append_cell(cell_text(), record, column);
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
  std::size_t block = 0;
  std::size_t at = 0;
  std::size_t chunk = 0;
  std::size_t in_chunk = 0;
  std::size_t other = 0;
  const bool bold = colour_allowed(ctx, ctx.io->out_is_terminal);
  OutText text;
  auto write_row = [&] {
    const std::size_t start = text.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (in_chunk == kCellChunk) {
        ++chunk;
        in_chunk = 0;
      }
      const std::uint32_t cell = cells_[chunk][in_chunk++];
      const std::size_t length = cell & kLength;
      const std::size_t width = (cell & kOtherWidth) != 0 ? other_widths_[other++] : length;
      if (length != 0 && at + length > blocks_[block].size()) {
        ++block;
        at = 0;
      }
      text.append(blocks_[block].data() + at, length);
      at += length;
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
    text.flush(out, false);
  }
  text.flush(out, true);
}

OutText& JsonListWriter::element() {
  text_.flush(out_, false);
  text_.append(count_++ == 0 ? "[\n  " : ",\n  ");
  return text_;
}

void JsonListWriter::add(const Json& record) {
  OutText& text = element();
  element_.clear();
  if (!append_pretty(element_, record, 2)) {
    // A record the quick writer leaves alone is dumped as `dump(2)` would print it inside the
    // list (one level in), through the serializer `dump` itself uses.
    element_.clear();
    dumped_.clear();
    nlohmann::detail::serializer<Json> serializer(
        nlohmann::detail::output_adapter<char, std::string>(dumped_), ' ',
        Json::error_handler_t::replace);
    serializer.dump(record, true, false, 2, 2);
    append_escaped_json_controls(element_, dumped_);
  }
  text.append(element_);
}

void JsonListWriter::finish() {
  text_.append(count_ == 0 ? "[]\n" : "\n]\n");
  text_.flush(out_, true);
}

void render(const Context& ctx, const std::vector<Json>& records, const std::string& format,
            const std::vector<std::string>& columns) {
  if (format == "json") {
    render_json(ctx.io->out, records);
    return;
  }
  render_table(ctx, records, columns);
}

void echo_error(const Context& ctx, const std::string& message) {
  const bool colour = colour_allowed(ctx, ctx.io->err_is_terminal);
  ctx.io->err << (colour ? "\x1b[31mError:\x1b[0m " : "Error: ") << escape_controls(message, true)
              << '\n';
  ctx.io->err.flush();
}

void echo_success(const Context& ctx, const std::string& message) {
  const bool colour = colour_allowed(ctx, ctx.io->err_is_terminal);
  // One line: a line break in a platform name must not print a line of its own.
  const std::string line = escape_controls(message, false);
  if (colour) {
    ctx.io->err << "\x1b[32m" << line << "\x1b[0m\n";
  } else {
    ctx.io->err << line << '\n';
  }
  ctx.io->err.flush();
}

void echo(const Context& ctx, const std::string& line, bool err) {
  std::ostream& s = err ? ctx.io->err : ctx.io->out;
  s << line << '\n';
  s.flush();
}

}  // namespace orvo
