#include "orvo/output.hpp"

#include <algorithm>
#include <ostream>

#include "orvo/text.hpp"

namespace orvo {

const char* const FIELDS_HELP =
    "Comma-separated fields to request and show, in this order (e.g. name,id,status). Replaces "
    "the default fields and columns.";

namespace {

bool colour_allowed(const Context& ctx, bool terminal) {
  return terminal && !ctx.io->getenv("NO_COLOR").has_value();
}

// Width in terminal columns: counts code points, so "—" is one column, not three bytes.
std::size_t display_width(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string cell_text(const Json& record, const std::string& column) {
  if (!record.is_object()) return "";
  auto it = record.find(column);
  if (it == record.end() || it->is_null()) return "";
  return escape_controls(text_of(*it), false);
}

void render_table(const Context& ctx, const std::vector<Json>& records,
                  const std::vector<std::string>& wanted) {
  std::ostream& out = ctx.io->out;
  if (records.empty()) {
    out << "No results.\n";
    return;
  }
  std::vector<std::string> columns = wanted;
  if (columns.empty()) {
    for (const Json& r : records) {
      if (!r.is_object()) continue;
      for (auto it = r.begin(); it != r.end(); ++it) {
        if (std::find(columns.begin(), columns.end(), it.key()) == columns.end()) {
          columns.push_back(it.key());
        }
      }
    }
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<std::size_t> widths;
  for (const auto& c : columns) widths.push_back(display_width(escape_controls(c, false)));
  for (const Json& r : records) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row.push_back(cell_text(r, columns[i]));
      widths[i] = std::max(widths[i], display_width(row.back()));
    }
    rows.push_back(std::move(row));
  }
  const bool bold = colour_allowed(ctx, ctx.io->out_is_terminal);
  auto write_row = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      line += cells[i];
      if (i + 1 < cells.size()) line += std::string(widths[i] - display_width(cells[i]) + 2, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);  // empty trailing cells leave no blanks
    out << line << '\n';
  };
  std::vector<std::string> header, rule;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    header.push_back(escape_controls(columns[i], false));
    rule.push_back(std::string(widths[i], '-'));
  }
  if (bold) out << "\x1b[1m";
  write_row(header);
  if (bold) out << "\x1b[0m";
  write_row(rule);
  for (const auto& row : rows) write_row(row);
}

}  // namespace

void render(const Context& ctx, const std::vector<Json>& records, const std::string& format,
            const std::vector<std::string>& columns) {
  if (format == "json") {
    Json list = Json::array();
    for (const Json& r : records) list.push_back(r);
    ctx.io->out << escape_json_controls(list.dump(2, ' ', false, Json::error_handler_t::replace))
                << '\n';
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
