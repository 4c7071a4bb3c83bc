#include "orvo/cli.hpp"

#include <date/date.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "orvo/text.hpp"

namespace orvo::cli {

namespace {

constexpr std::size_t kMaxLeftColumn = 30;
constexpr std::size_t kRowIndent = 2;
constexpr char kNoRewrap[] = "\b";

// Width on screen: UTF-8 continuation bytes take no column (help texts hold em dashes).
std::size_t columns_of(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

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
  std::vector<std::string> lines;
  std::string line;
  for (const auto& w : words) {
    if (line.empty()) {
      line = w;
    } else if (columns_of(line) + 1 + columns_of(w) <= width) {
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
    if (par.front() == kNoRewrap) {
      for (std::size_t i = 1; i < par.size(); ++i) {
        out.push_back(par[i] == kNoRewrap ? std::string() : par[i]);
      }
      continue;
    }
    // A paragraph indented deeper than the text keeps that indentation.
    const std::size_t extra = par.front().find_first_not_of(' ');
    const std::size_t avail = width > extra + 10 ? width - extra : 10;
    for (const auto& l : fill(words_of(par), avail)) out.push_back(spaces(extra) + l);
  }
  return out;
}

std::vector<std::string> split_names(const std::string& names) {
  std::vector<std::string> out;
  std::stringstream in(names);
  std::string name;
  while (std::getline(in, name, ',')) {
    name = trim(name);
    if (!name.empty() && name.front() == '!') name.erase(0, 1);
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

// How an option is named in messages: '-l' / '--limit'.
std::string param_hint(const std::string& names) {
  std::string hint;
  for (const auto& n : split_names(names)) {
    if (!hint.empty()) hint += " / ";
    hint += "'" + n + "'";
  }
  return hint;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += "'" + item + "'";
  }
  return out;
}

[[noreturn]] void invalid(const std::string& names, const std::string& what) {
  throw CLI::ValidationError("Invalid value for " + param_hint(names) + ": " + what);
}

// A single-valued option: the last occurrence wins, one value per occurrence, values taken
// verbatim (CLI11 would otherwise split "[a,b]" into two values).
CLI::Option* single(CLI::App& cmd, const std::string& names, const std::string& help,
                    const std::string& metavar, std::function<void(const std::string&)> store) {
  CLI::Option* opt = cmd.add_option(
      names,
      [store = std::move(store)](const CLI::results_t& res) {
        if (!res.empty()) store(res.back());
        return true;
      },
      help);
  opt->type_name(metavar);
  opt->expected(1);
  opt->allow_extra_args(false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  return opt;
}

std::optional<std::int64_t> parse_int64(const std::string& text, bool& overflow) {
  overflow = false;
  std::string digits = text;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.erase(0, 1);
  std::int64_t value = 0;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (digits.empty() || end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    overflow = true;
    return std::nullopt;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::int64_t to_integer(const std::string& names, const std::string& text) {
  bool overflow = false;
  const auto value = parse_int64(text, overflow);
  if (overflow) invalid(names, "'" + text + "' is out of range for a 64-bit integer.");
  if (!value) invalid(names, "'" + text + "' is not a valid integer.");
  return *value;
}

std::string choice_metavar(const std::vector<std::string>& choices) {
  std::string out = "[";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += "|";
    out += choices[i];
  }
  return out + "]";
}

std::string to_choice(const std::string& names, const std::string& text,
                      const std::vector<std::string>& choices, bool any_case) {
  for (const auto& c : choices) {
    if (c == text || (any_case && lower(c) == lower(text))) return c;
  }
  invalid(names, "'" + text + "' is not one of " + quoted_list(choices) + ".");
}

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
  for (const auto& r : rows) widest = std::max(widest, columns_of(r.left));
  const std::size_t first_col = std::min(widest, kMaxLeftColumn) + 2;
  const std::size_t text_col = kRowIndent + first_col;
  const std::size_t text_width = width > text_col + 10 ? width - text_col : 10;

  std::string out;
  for (const auto& r : rows) {
    std::vector<std::string> lines = layout(split_lines(r.right), text_width);
    for (const auto& extra : r.extras) {
      if (!lines.empty() && columns_of(lines.back()) + 2 + columns_of(extra) <= text_width) {
        lines.back() += "  " + extra;
      } else {
        lines.push_back(extra);
      }
    }
    out += spaces(kRowIndent) + r.left;
    if (lines.empty()) {
      out += "\n";
      continue;
    }
    if (columns_of(r.left) <= first_col - 2) {
      out += spaces(first_col - columns_of(r.left));
    } else {
      out += "\n" + spaces(text_col);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += lines[i].empty() ? "" : spaces(text_col);
      out += lines[i] + "\n";
    }
  }
  return out;
}

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::size_t width) : width_(width) {}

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
    for (const CLI::Option* o : app->get_options([help](const CLI::Option* o) {
           return o->nonpositional() && !o->get_group().empty() && o != help;
         })) {
      Row row{help_names(o), o->get_description(), {}};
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

CLI::App& group(CLI::App& parent, const std::string& name, const std::string& help) {
  CLI::App* app = parent.add_subcommand(name, help);
  app->formatter(parent.get_formatter());
  app->require_subcommand(1);
  return *app;
}

CLI::App& command(CLI::App& group, const std::string& name, const std::string& help, Command run) {
  CLI::App* app = group.add_subcommand(name, help);
  app->formatter(group.get_formatter());
  app->callback([run = std::move(run)] { selected_command() = run; });
  return *app;
}

Command& selected_command() {
  thread_local Command selected;
  return selected;
}

namespace {

// A positional argument taking one value; `target` is std::string or std::optional<std::string>.
template <class Target>
CLI::Option* positional(CLI::App& cmd, const std::string& metavar, Target& target) {
  CLI::Option* opt = cmd.add_option(metavar, [&target](const CLI::results_t& res) {
    if (!res.empty()) target = res.back();
    return true;
  });
  opt->type_name("TEXT");
  opt->expected(1);
  opt->allow_extra_args(false);
  return opt;
}

}  // namespace

CLI::Option* argument(CLI::App& cmd, const std::string& metavar, std::string& target) {
  return positional(cmd, metavar, target)->required();
}

CLI::Option* optional_argument(CLI::App& cmd, const std::string& metavar,
                               std::optional<std::string>& target) {
  return positional(cmd, metavar, target);
}

CLI::Option* text(CLI::App& cmd, const std::string& names, std::optional<std::string>& target,
                  const std::string& help) {
  return single(cmd, names, help, "TEXT", [&target](const std::string& v) { target = v; });
}

CLI::Option* integer(CLI::App& cmd, const std::string& names, std::optional<std::int64_t>& target,
                     const std::string& help) {
  return single(cmd, names, help, "INTEGER",
                [&target, names](const std::string& v) { target = to_integer(names, v); });
}

CLI::Option* integer(CLI::App& cmd, const std::string& names, std::int64_t& target,
                     const std::string& help) {
  CLI::Option* opt = single(cmd, names, help, "INTEGER", [&target, names](const std::string& v) {
    target = to_integer(names, v);
  });
  opt->default_str(std::to_string(target));
  return opt;
}

CLI::Option* choice(CLI::App& cmd, const std::string& names, std::optional<std::string>& target,
                    const std::vector<std::string>& choices, const std::string& help,
                    bool any_case) {
  return single(cmd, names, help, choice_metavar(choices),
                [&target, names, choices, any_case](const std::string& v) {
                  target = to_choice(names, v, choices, any_case);
                });
}

CLI::Option* choice(CLI::App& cmd, const std::string& names, std::string& target,
                    const std::vector<std::string>& choices, const std::string& help,
                    bool any_case) {
  CLI::Option* opt = single(cmd, names, help, choice_metavar(choices),
                            [&target, names, choices, any_case](const std::string& v) {
                              target = to_choice(names, v, choices, any_case);
                            });
  opt->default_str(target);
  return opt;
}

namespace {

// date.h reads a year of up to four digits with an optional sign, and lets a blank in the format
// match any run of white space (none included). The formats promise more: a four-digit year, one
// or two digits for the other numeric fields, and every other character as written. Fields other
// than the numeric ones are left to date.h.
bool has_shape(const std::string& value, const std::string& format) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format[f] != '%' || f + 1 == format.size()) {
      if (at == value.size() || value[at] != format[f]) return false;
      ++at;
      continue;
    }
    const char spec = format[++f];
    if (std::string_view("YmdHMS").find(spec) == std::string_view::npos) return true;
    const std::size_t most = spec == 'Y' ? 4 : 2;
    std::size_t digits = 0;
    while (at < value.size() && digits < most && digit(value[at])) ++at, ++digits;
    if (digits == 0 || (spec == 'Y' && digits != 4)) return false;
  }
  return at == value.size();
}

}  // namespace

CLI::Option* flag(CLI::App& cmd, const std::string& names, bool& target, const std::string& help) {
  CLI::Option* opt = cmd.add_flag_callback(
      names, [&target] { target = true; }, help);
  opt->disable_flag_override();
  return opt;
}

void on_off(CLI::App& cmd, const std::string& on, const std::string& off,
            std::optional<bool>& target, const std::string& help) {
  // One option with a negated name, so that the occurrences keep their command-line order.
  const std::string description = help;
  CLI::Option* opt = cmd.add_flag(on + ",!" + off, description);
  opt->disable_flag_override();
  opt->each([&target](const std::string& value) { target = value == "true"; });
}

namespace {

// A repeatable option: every occurrence's value converted by `convert`, in command-line order.
CLI::Option* many(CLI::App& cmd, const std::string& names, std::vector<std::string>& target,
                  const std::string& help, const std::string& metavar,
                  std::function<std::string(const std::string&)> convert) {
  CLI::Option* opt = cmd.add_option(
      names,
      [&target, convert = std::move(convert)](const CLI::results_t& res) {
        std::vector<std::string> values;
        for (const auto& v : res) values.push_back(convert ? convert(v) : v);
        target = std::move(values);
        return true;
      },
      help);
  opt->type_name(metavar);
  opt->expected(1);
  opt->allow_extra_args(false);
  opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return opt;
}

// The path of an existing file that is not a directory, made absolute with links resolved, so
// that a link is judged and named by its target.
std::string to_existing_file(const std::string& names, const std::string& v) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(v, ec);
  if (v.empty() || !fs::exists(st)) invalid(names, "File '" + v + "' does not exist.");
  if (fs::is_directory(st)) invalid(names, "File '" + v + "' is a directory.");
  fs::path resolved = fs::canonical(v, ec);
  if (ec) resolved = fs::absolute(v, ec).lexically_normal();
  return (ec ? fs::path(v) : resolved).string();
}

}  // namespace

CLI::Option* repeatable(CLI::App& cmd, const std::string& names, std::vector<std::string>& target,
                        const std::string& help) {
  return many(cmd, names, target, help, "TEXT", nullptr);
}

CLI::Option* existing_file(CLI::App& cmd, const std::string& names,
                           std::optional<std::string>& target, const std::string& help) {
  return single(cmd, names, help, "FILE",
                [&target, names](const std::string& v) { target = to_existing_file(names, v); });
}

CLI::Option* existing_files(CLI::App& cmd, const std::string& names,
                            std::vector<std::string>& target, const std::string& help) {
  return many(cmd, names, target, help, "FILE",
              [names](const std::string& v) { return to_existing_file(names, v); });
}

CLI::Option* choices(CLI::App& cmd, const std::string& names, std::vector<std::string>& target,
                     const std::vector<std::string>& choices, const std::string& help,
                     bool any_case) {
  return many(cmd, names, target, help, choice_metavar(choices),
              [names, choices, any_case](const std::string& v) {
                return to_choice(names, v, choices, any_case);
              });
}

// date.h's parser trips g++ 12's maybe-uninitialized analysis once inlined at -O2; the warning is
// about the library's own locals.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
CLI::Option* date_time(CLI::App& cmd, const std::string& names,
                       std::optional<std::chrono::sys_seconds>& target,
                       const std::vector<std::string>& formats, const std::string& help) {
  return single(cmd, names, help, "DATETIME", [&target, names, formats](const std::string& v) {
    for (const auto& format : formats) {
      if (!has_shape(v, format)) continue;
      std::istringstream in(v);
      std::chrono::sys_seconds parsed{};
      in >> date::parse(format, parsed);
      if (!in.fail() && in.peek() == std::char_traits<char>::eof()) {
        target = parsed;
        return;
      }
    }
    invalid(names, "'" + v + "' does not match the format" + (formats.size() == 1 ? " " : "s ") +
                       quoted_list(formats) + ".");
  });
}

#pragma GCC diagnostic pop

void confirm(const Context& ctx, const std::string& question) {
  Io& io = ctx.io != nullptr ? *ctx.io : Io::standard();
  io.err << escape_controls(question, true) << " [y/N]: " << std::flush;
  std::string answer;
  if (std::getline(io.in, answer)) {
    answer = lower(trim(answer));
    if (answer == "y" || answer == "yes") return;
  } else {
    io.err << '\n';  // end of input left the cursor on the prompt line
  }
  io.err << "Aborted!" << std::endl;
  throw Exit{code_of(Status::aborted)};
}

void install_formatter(CLI::App& app, std::size_t width) {
  app.formatter(std::make_shared<HelpFormatter>(width));
}

std::string format_help_text(const std::string& stored, std::size_t width, std::size_t indent) {
  const std::size_t avail = width > indent + 10 ? width - indent : 10;
  std::string out;
  for (const auto& line : layout(dedent(stored), avail)) {
    out += line.empty() ? "\n" : spaces(indent) + line + "\n";
  }
  return out;
}

std::string summary_of(const std::string& stored) {
  const auto paragraphs = paragraphs_of(dedent(stored));
  if (paragraphs.empty()) return "";
  std::string out;
  for (const auto& w : words_of(paragraphs.front())) {
    if (w == kNoRewrap) continue;
    if (!out.empty()) out += " ";
    out += w;
  }
  return out;
}

}  // namespace orvo::cli
