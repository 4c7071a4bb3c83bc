// The help layout: stored help texts dedented and re-wrapped, options and commands in two
// columns.
#include "orvo/help.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "orvo/text.hpp"

namespace orvo::cli {

namespace {

// The narrowest width COLUMNS or the terminal may ask for.
constexpr std::size_t MIN_WIDTH = 20;
// Option names wider than this do not push the right column further out; their text starts on the
// next line instead.
constexpr std::size_t MAX_LEFT_COLUMN = 30;
constexpr std::size_t ROW_INDENT = 2;
// A paragraph whose first line is exactly this backspace is copied line by line, not refilled.
// is_blank does not count it as white space, so it survives paragraphs_of. Inside such a
// paragraph, a line holding only the marker becomes an empty line.
constexpr char NO_REWRAP[] = "\b";

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Splits on '\n' only. A trailing newline adds no empty line ("a\n" gives {"a"}), while "a\n\nb"
// keeps its middle empty line. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Drops the line structure, so that fill can rewrap the words. Runs of spaces or tabs collapse.
std::vector<std::string> words_of(const std::vector<std::string>& lines) {
  std::vector<std::string> words;
  for (const auto& line : lines) {
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
  }
  return words;
}

// Greedy fill; a word longer than the width gets a line of its own rather than being cut.
std::vector<std::string> fill(const std::vector<std::string>& words, std::size_t width) {
  // Widths are measured with display_width, not bytes. For example, at width 10, "aa bbbb" is 7
  // columns, and adding "cccccc" would make 14, so "cccccc" starts a new line.
  std::vector<std::string> lines;
  std::string line;
  for (const auto& w : words) {
    if (line.empty()) {
      line = w;
    } else if (display_width(line) + 1 + display_width(w) <= width) {
      line += " " + w;
    } else {
      lines.push_back(line);
      line = w;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The stored text with the common indentation of the lines after the summary removed.
std::vector<std::string> dedent(const std::string& stored) {
  // Only the first line, the summary, is trimmed on its own. The common indentation counts leading
  // spaces only, and only on non-blank lines, so blank lines cannot pull it down to zero. With
  // lines indented 4 and 6, 4 is cut and the second keeps 2, which layout then keeps as paragraph
  // indentation. If every later line is blank, common stays npos and nothing is cut.
  std::vector<std::string> lines = split_lines(stored);
  if (lines.empty()) return lines;
  lines[0] = trim(lines[0]);
  std::size_t common = std::string::npos;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (is_blank(lines[i])) continue;
    common = std::min(common, lines[i].find_first_not_of(' '));
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (is_blank(lines[i])) {
      lines[i].clear();
    } else if (common != std::string::npos) {
      lines[i] = lines[i].substr(common);
    }
  }
  return lines;
}

// Groups consecutive non-blank lines; runs of blank lines count as one break.
std::vector<std::vector<std::string>> paragraphs_of(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> paragraphs;
  std::vector<std::string> current;
  for (const auto& line : lines) {
    // A line of white space only ends a paragraph, as an empty one does: it has no words to wrap.
    if (is_blank(line)) {
      if (!current.empty()) paragraphs.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  if (!current.empty()) paragraphs.push_back(std::move(current));
  return paragraphs;
}

// Lays out dedented lines `width` columns wide (no indentation added); paragraphs are
// separated by one empty line.
std::vector<std::string> layout(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> out;
  for (const auto& par : paragraphs_of(lines)) {
    if (!out.empty()) out.emplace_back();
    // The marker line itself is not printed.
    if (par.front() == NO_REWRAP) {
      for (std::size_t i = 1; i < par.size(); ++i) {
        out.push_back(par[i] == NO_REWRAP ? std::string() : par[i]);
      }
      continue;
    }
    // A paragraph indented deeper than the text keeps that indentation.
    const std::size_t extra = par.front().find_first_not_of(' ');
    // Never narrower than 10 columns: with width 12 and extra 4, avail is 10, so such lines may
    // run past width.
    const std::size_t avail = width > extra + 10 ? width - extra : 10;
    for (const auto& l : fill(words_of(par), avail)) out.push_back(spaces(extra) + l);
  }
  return out;
}

// Short names come first, then long ones, as in "-v, --verbose".
std::string help_names(const CLI::Option* opt) {
  std::vector<std::string> names;
  for (const auto& s : opt->get_snames()) names.push_back("-" + s);
  for (const auto& l : opt->get_lnames()) names.push_back("--" + l);
  // An on/off pair reads "--x / --no-x"; other aliases are a comma-separated list.
  const bool on_off = !opt->get_fnames().empty() && opt->get_snames().empty();
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += on_off ? " / " : ", ";
    out += n;
  }
  return out;
}

struct Row {
  std::string left;
  std::string right;
  std::vector<std::string> extras;  // "[default: X]", "[required]": never split
};

// Two columns: the right one starts at a common column; a left column too wide for it puts
// the text on the next line.
std::string definition_list(const std::vector<Row>& rows, std::size_t width) {
  std::size_t widest = 0;
  for (const auto& r : rows) widest = std::max(widest, display_width(r.left));
  const std::size_t first_col = std::min(widest, MAX_LEFT_COLUMN) + 2;
  const std::size_t text_col = ROW_INDENT + first_col;
  const std::size_t text_width = width > text_col + 10 ? width - text_col : 10;

  std::string out;
  for (const auto& r : rows) {
    std::vector<std::string> lines = layout(split_lines(r.right), text_width);
    // Each extra goes after two spaces on the last line if it fits, otherwise on a line of its
    // own.
    for (const auto& extra : r.extras) {
      if (!lines.empty() && display_width(lines.back()) + 2 + display_width(extra) <= text_width) {
        lines.back() += "  " + extra;
      } else {
        lines.push_back(extra);
      }
    }
    out += spaces(ROW_INDENT) + r.left;
    // A row with no text and no extras ends right after its left column.
    if (lines.empty()) {
      out += "\n";
      continue;
    }
    if (display_width(r.left) <= first_col - 2) {
      out += spaces(first_col - display_width(r.left));
    } else {
      out += "\n" + spaces(text_col);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Paragraph breaks get no indentation, so no line ends in spaces.
      if (i > 0) out += lines[i].empty() ? "" : spaces(text_col);
      out += lines[i] + "\n";
    }
  }
  return out;
}

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::size_t width) : width_(width) {}

  // The mode is ignored: every request gets the same full layout. A group shows COMMAND in its
  // usage line; a leaf lists its positionals, bracketing the optional ones.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode /*mode*/) const override {
    const auto subcommands = app->get_subcommands({});
    const bool is_group = !subcommands.empty();

    std::string out = "Usage: " + name + " [OPTIONS]";
    if (is_group) {
      out += " COMMAND [ARGS]...";
    } else {
      for (const CLI::Option* p :
           app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        const std::string metavar = p->get_name(true, false);
        out += p->get_required() ? " " + metavar : " [" + metavar + "]";
      }
    }
    out += "\n";

    const std::string text = format_help_text(app->get_description(), width_, 2);
    if (!text.empty()) out += "\n" + text;

    std::vector<Row> rows;
    const CLI::Option* help = app->get_help_ptr();
    // Only options that are not positional and have a non-empty group are listed; help is left out
    // here so it can come last.
    for (const CLI::Option* o : app->get_options([help](const CLI::Option* o) {
           return o->nonpositional() && !o->get_group().empty() && o != help;
         })) {
      Row row{help_names(o), o->get_description(), {}};
      // The type name is shown only for options that take a value.
      if (o->get_expected_max() != 0 && !o->get_type_name().empty()) {
        row.left += " " + o->get_type_name();
      }
      if (!o->get_default_str().empty())
        row.extras.push_back("[default: " + o->get_default_str() + "]");
      if (o->get_required()) row.extras.push_back("[required]");
      rows.push_back(std::move(row));
    }
    if (help != nullptr) rows.push_back({help_names(help), help->get_description(), {}});
    if (!rows.empty()) out += "\nOptions:\n" + definition_list(rows, width_);

    if (is_group) {
      std::vector<const CLI::App*> sorted(subcommands.begin(), subcommands.end());
      std::sort(sorted.begin(), sorted.end(),
                [](const CLI::App* a, const CLI::App* b) { return a->get_name() < b->get_name(); });
      std::vector<Row> commands;
      // Unnamed subcommands are skipped. Each command shows only the summary of its description.
      for (const CLI::App* sub : sorted) {
        if (sub->get_name().empty()) continue;
        commands.push_back({sub->get_name(), summary_of(sub->get_description()), {}});
      }
      out += "\nCommands:\n" + definition_list(commands, width_);
    }
    return out;
  }

 private:
  std::size_t width_;
};

}  // namespace

// The width is fixed when the formatter is installed; it is not read again when help is printed.
void install_formatter(CLI::App& app, std::size_t width) {
  app.formatter(std::make_shared<HelpFormatter>(width));
}

// A non-empty COLUMNS takes precedence. It must be a whole decimal number; trailing characters,
// junk or 0 fall back to HELP_WIDTH, and "15" is raised to MIN_WIDTH, 20.
std::size_t help_width(const Io& io) {
  const auto columns = io.getenv("COLUMNS");
  if (!columns || columns->empty()) {
    // Shells keep COLUMNS to themselves; a terminal tells its width. A pipe has none.
    const int terminal = io.out_is_terminal && io.out_columns ? io.out_columns() : 0;
    if (terminal <= 0) return HELP_WIDTH;
    return std::max(static_cast<std::size_t>(terminal), MIN_WIDTH);
  }
  std::size_t value = 0;
  const char* end = columns->data() + columns->size();
  const auto [ptr, ec] = std::from_chars(columns->data(), end, value);
  if (ec != std::errc() || ptr != end || value == 0) return HELP_WIDTH;
  return std::max(value, MIN_WIDTH);
}

// The indentation goes only on non-empty lines. With width 80 and indent 2, the text is filled to
// 78 columns, or 10 at the least.
std::string format_help_text(const std::string& stored, std::size_t width, std::size_t indent) {
  const std::size_t avail = width > indent + 10 ? width - indent : 10;
  std::string out;
  for (const auto& line : layout(dedent(stored), avail)) {
    out += line.empty() ? "\n" : spaces(indent) + line + "\n";
  }
  return out;
}

// The first paragraph joined by single spaces into one line, with the no-rewrap marker dropped;
// empty stored text gives "".
std::string summary_of(const std::string& stored) {
  const auto paragraphs = paragraphs_of(dedent(stored));
  if (paragraphs.empty()) return "";
  std::string out;
  for (const auto& w : words_of(paragraphs.front())) {
    if (w == NO_REWRAP) continue;
    if (!out.empty()) out += " ";
    out += w;
  }
  return out;
}

}  // namespace orvo::cli
