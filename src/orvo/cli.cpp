// Groups, commands, the option kinds with their value checks, and the confirmation.
#include "orvo/cli.hpp"

#include <date/date.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "orvo/status.hpp"
#include "orvo/text.hpp"

namespace orvo::cli {

namespace {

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

}  // namespace

CLI::App& group(CLI::App& parent, const std::string& name, const std::string& help) {
  CLI::App* app = parent.add_subcommand(name, help);
  app->formatter(parent.get_formatter());
  app->require_subcommand(1);
  return *app;
}

namespace {

// A command's App, holding what the command runs so that the host can find it after parsing.
class CommandApp : public CLI::App {
 public:
  // Built as CLI11 builds its own subcommands: settings inherited from `group`.
  CommandApp(const std::string& name, const std::string& help, CLI::App& group, Command run)
      : CLI::App(help, name, &group), run_(std::move(run)) {}
  const Command& run() const { return run_; }

 private:
  Command run_;
};

}  // namespace

CLI::App& command(CLI::App& group, const std::string& name, const std::string& help, Command run) {
  CLI::App* app =
      group.add_subcommand(std::make_shared<CommandApp>(name, help, group, std::move(run)));
  app->formatter(group.get_formatter());
  return *app;
}

const CLI::App& reached(const CLI::App& root) {
  const CLI::App* app = &root;
  for (auto subs = app->get_subcommands(); !subs.empty(); subs = app->get_subcommands()) {
    app = subs.front();
  }
  return *app;
}

Command selected_command(const CLI::App& root) {
  const auto* app = dynamic_cast<const CommandApp*>(&reached(root));
  return app != nullptr ? app->run() : nullptr;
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
// about the library's own locals. clang has no such warning, and -Werror makes its unknown name an
// error there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void confirm(const Context& ctx, const std::string& question) {
  Io& io = ctx.io != nullptr ? *ctx.io : Io::standard();
  io.err << escape_controls(question, true) << " [y/N]: " << std::flush;
  // An answer is a few bytes: a longer line is no yes, and what follows its first KiBs stays
  // unread, however much is piped in.
  std::array<char, 4097> line{};
  io.in.getline(line.data(), line.size());
  if (!io.in.fail()) {
    // The count takes in the line break, when one ended the line; a NUL is part of the answer.
    const auto length = static_cast<std::size_t>(io.in.gcount()) - (io.in.eof() ? 0 : 1);
    const std::string answer = lower(trim(std::string(line.data(), length)));
    if (answer == "y" || answer == "yes") return;
  } else if (io.in.gcount() == 0) {
    io.err << '\n';  // end of input left the cursor on the prompt line
  }
  io.err << "Aborted!" << std::endl;
  throw Exit{Status::aborted};
}

}  // namespace orvo::cli
