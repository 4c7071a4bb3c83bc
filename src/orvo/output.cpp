#include "orvo/output.hpp"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <string_view>
#include <unordered_set>

#include "orvo/text.hpp"

namespace orvo {

const char* const FIELDS_HELP =
    "Comma-separated fields to request and show, in this order (e.g. name,id,status). Replaces "
    "the default fields and columns.";

namespace {

bool colour_allowed(const Context& ctx, bool terminal) {
  return terminal && !ctx.io->getenv("NO_COLOR").has_value();
}

// Writes `text` and empties it once it holds a block: one string for a whole long listing would
// double its memory.
void flush_block(std::ostream& out, std::string& text, bool always) {
  constexpr std::size_t kBlock = 1 << 16;
  if (!always && text.size() < kBlock) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  text.clear();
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
  std::ostream& out = ctx.io->out;
  if (records.empty()) {
    out << "No results.\n";
    return;
  }
  const std::vector<std::string> columns = wanted.empty() ? all_columns(records) : wanted;
  const std::size_t n = columns.size();
  // The header, then one row per record: every cell's text back to back in one string, with
  // where each cell starts and its width, so a long listing costs no allocation per cell.
  std::string arena;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> cell_widths;
  starts.reserve((records.size() + 1) * n + 1);
  cell_widths.reserve(starts.capacity());
  std::vector<std::size_t> widths(n, 0);
  // Called after a cell's text was appended to the arena at `start`: the escaped text is what
  // the terminal shows, so that is what is measured.
  auto added = [&](std::size_t start, std::size_t i) {
    const std::size_t w = display_width(std::string_view(arena).substr(start));
    widths[i] = std::max(widths[i], w);
    cell_widths.push_back(w);
    starts.push_back(start);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t start = arena.size();
    append_escaped_controls(arena, columns[i], false);
    added(start, i);
  }
  for (const Json& r : records) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t start = arena.size();
      append_cell(arena, r, columns[i]);
      added(start, i);
    }
  }
  starts.push_back(arena.size());

  const bool bold = colour_allowed(ctx, ctx.io->out_is_terminal);
  std::string text;
  auto write_row = [&](std::size_t first) {
    const std::size_t start = text.size();
    for (std::size_t i = 0; i < n; ++i) {
      text.append(arena, starts[first + i], starts[first + i + 1] - starts[first + i]);
      if (i + 1 < n) text.append(widths[i] - cell_widths[first + i] + 2, ' ');
    }
    // Empty trailing cells leave no blanks.
    const std::size_t last = text.find_last_not_of(' ');
    text.resize(last == std::string::npos || last < start ? start : last + 1);
    text += '\n';
  };
  if (bold) text += "\x1b[1m";
  write_row(0);
  if (bold) text += "\x1b[0m";
  std::string rule;
  for (std::size_t i = 0; i < n; ++i) {
    rule.append(widths[i], '-');
    if (i + 1 < n) rule += "  ";
  }
  rule.erase(rule.find_last_not_of(' ') + 1);
  text += rule;
  text += '\n';
  for (std::size_t row = 1; row <= records.size(); ++row) {
    write_row(row * n);
    flush_block(out, text, false);
  }
  flush_block(out, text, true);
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

// The records as one JSON list indented by 2, exactly as dumping the list would print it, without
// first copying every record into that list.
void render_json(std::ostream& out, const std::vector<Json>& records) {
  if (records.empty()) {
    out << "[]\n";
    return;
  }
  std::string text = "[\n";
  // A record the quick writer leaves alone is dumped as `dump(2)` would print it inside the list
  // (one level in), through the serializer `dump` itself uses, into one reused buffer.
  std::string element;
  nlohmann::detail::serializer<Json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(element), ' ',
      Json::error_handler_t::replace);
  for (std::size_t i = 0; i < records.size(); ++i) {
    text += "  ";
    const std::size_t start = text.size();
    if (!append_pretty(text, records[i], 2)) {
      text.resize(start);
      element.clear();
      serializer.dump(records[i], true, false, 2, 2);
      append_escaped_json_controls(text, element);
    }
    text += i + 1 < records.size() ? ",\n" : "\n";
    flush_block(out, text, false);
  }
  text += "]\n";
  flush_block(out, text, true);
}

}  // namespace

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

std::vector<std::string> parse_fields(const std::optional<std::string>& raw) {
  std::vector<std::string> fields;
  if (!raw) return fields;
  for (const std::string& item : split(*raw, ',')) {
    std::string name = trim(item);
    if (!name.empty()) fields.push_back(std::move(name));
  }
  return fields;
}

std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<long long>() != 0;
  if (value.is_number_unsigned()) return value.get<unsigned long long>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

}  // namespace orvo
