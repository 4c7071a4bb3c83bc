// Usage errors reworded: the option, argument or command at fault, and the help to read.
#include "orvo/usage_errors.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "orvo/cli.hpp"
#include "orvo/output.hpp"

namespace orvo {

namespace {

std::string path_of(const CLI::App* app) {
  std::string path = app->get_name();
  for (app = app->get_parent(); app != nullptr; app = app->get_parent()) {
    path = app->get_name() + " " + path;
  }
  return path;
}

// Every usage error reads the same: the message, then the help of the command it is about.
void report(const Context& ctx, const std::string& message, const CLI::App* app) {
  echo_error(ctx, message);
  ctx.io->err << "Try '" << path_of(app) << " --help' for help." << std::endl;
}

bool looks_like_option(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg == "--") return false;
  return !(arg[1] >= '0' && arg[1] <= '9');  // a negative number is a value
}

// Whether `name` is an option of `app` or of a group above it that takes a value.
bool takes_value(const CLI::App* app, const std::string& name) {
  for (; app != nullptr; app = app->get_parent()) {
    const CLI::Option* opt = app->get_option_no_throw(name);
    if (opt != nullptr) return opt->get_expected_min() > 0;
  }
  return false;
}

// The first word that names no command of the group it follows, with that group.
std::optional<std::pair<std::string, const CLI::App*>> unknown_command(const CLI::App& root,
                                                                       int argc,
                                                                       const char* const* argv) {
  const CLI::App* group = &root;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (looks_like_option(word)) {
      if (word.find('=') == std::string::npos && takes_value(group, word)) ++i;
      continue;
    }
    const auto subs = group->get_subcommands({});
    if (subs.empty()) break;  // a command: the rest are its arguments
    const auto sub = std::find_if(subs.begin(), subs.end(),
                                  [&word](const CLI::App* a) { return a->check_name(word); });
    if (sub == subs.end()) return std::make_pair(word, group);
    group = *sub;
  }
  return std::nullopt;
}

std::string option_hint(const CLI::Option& opt) {
  std::string hint;
  for (const auto& s : opt.get_snames()) hint += (hint.empty() ? "'-" : " / '-") + s + "'";
  for (const auto& l : opt.get_lnames()) hint += (hint.empty() ? "'--" : " / '--") + l + "'";
  return hint;
}

// The option called `name` on `app` or the groups above it, and the app that declares it.
const CLI::Option* find_option(const CLI::App*& app, const std::string& name) {
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) {
    if (const CLI::Option* opt = a->get_option_no_throw(name)) {
      app = a;
      return opt;
    }
  }
  return nullptr;
}

// The app declaring the option that a value message names ("Invalid value for '--output': ...").
const CLI::App* owner_of_value_error(const CLI::App* app, const std::string& message) {
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) {
    for (const CLI::Option* opt : a->get_options()) {
      const std::string hint = option_hint(*opt);
      if (!hint.empty() && message.starts_with("Invalid value for " + hint + ":")) return a;
    }
  }
  return app;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// CLI11's own wording names options loosely; say which option or argument is at fault.
// `app` comes in as the last command reached and leaves as the one the message is about.
std::string usage_message(const CLI::ParseError& e, const CLI::App*& app,
                          const std::vector<std::string>& extras) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && ends_with(what, " is required")) {
    const std::string name = what.substr(0, what.size() - std::string(" is required").size());
    const CLI::Option* opt = find_option(app, name);
    if (opt != nullptr && !opt->get_positional())
      return "Missing option " + option_hint(*opt) + ".";
    if (opt != nullptr || !name.starts_with("-")) return "Missing argument '" + name + "'.";
    return "Missing option '" + name + "'.";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) {
    app = owner_of_value_error(app, what);
    return what;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string flag_suffix = " was given a disallowed flag override";
    if (ends_with(what, flag_suffix)) {
      const std::string name = what.substr(0, what.size() - flag_suffix.size());
      return "Option '" + std::string(name.size() == 1 ? "-" : "--") + name +
             "' does not take a value.";
    }
    const auto colon = what.find(": ");
    if (colon != std::string::npos && ends_with(what, " missing")) {
      return "Option '" + what.substr(0, colon) + "' requires an argument.";
    }
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extras.empty()) {
    std::string list;
    for (const auto& x : extras) list += (list.empty() ? "" : " ") + x;
    return std::string(extras.size() == 1 ? "Got unexpected extra argument ("
                                          : "Got unexpected extra arguments (") +
           list + ")";
  }
  return what;
}

}  // namespace

Status report_parse_error(const CLI::ParseError& e, const CLI::App& root, const Context& ctx) {
  const CLI::App* app = &cli::reached(root);
  std::vector<std::string> extras = root.remaining(true);
  extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());

  std::string message;
  const auto unknown = std::find_if(extras.begin(), extras.end(), looks_like_option);
  if (unknown != extras.end()) {
    message = "No such option: " + unknown->substr(0, unknown->find('='));
  } else if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
             !app->get_subcommands({}).empty()) {
    // A group without a command: show what it offers.
    if (extras.empty()) {
      ctx.io->out << root.help() << std::flush;
      return Status::usage;
    }
    message = "No such command '" + extras.front() + "'.";
  } else {
    message = usage_message(e, app, extras);
  }
  report(ctx, message, app);
  return Status::usage;
}

bool report_unknown_command(const CLI::App& root, int argc, const char* const* argv,
                            const Context& ctx) {
  const auto unknown = unknown_command(root, argc, argv);
  if (!unknown) return false;
  report(ctx, "No such command '" + unknown->first + "'.", unknown->second);
  return true;
}

}  // namespace orvo
