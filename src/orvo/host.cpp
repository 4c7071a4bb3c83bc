#include "orvo/host.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/help.hpp"
#include "orvo/output.hpp"

namespace orvo {

namespace {

const char* const ROOT_HELP =
    "Manage advertising on the Orvo ad platform.\n"
    "\n"
    "    Commands print tables by default; --output json prints JSON for scripts. The ad\n"
    "    account comes from --ad-account-id or the AD_ACCOUNT_ID environment variable.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign list\n"
    "        orvo --output json ads campaign get 123456\n"
    "        orvo --ad-account-id act_123 ads tranche list\n";

const char* const ADS_HELP =
    "Manage the ad platform's objects, reports and accounts.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads campaign list\n"
    "        orvo ads tranche list 123456\n"
    "        orvo ads campaign create --help\n";

// The groups under `ads`: command word, the summary line that opens the group's help (listed by
// `orvo ads --help`), and the function that declares the group and its commands. A new group is one
// more line here.
struct ProgramGroup {
  const char* name;
  const char* summary;
  void (*add)(CLI::App& ads);
};

const ProgramGroup PROGRAM_GROUPS[] = {
    {"campaign", "Manage campaigns.", commands::campaign},
    {"tranche", "Manage ad sets.", commands::tranche},
    {"creative", "Manage ad creatives.", commands::creative},
    {"ad", "Manage ads.", commands::ad},
    {"catalog-entry", "Manage product items within a catalog.", commands::catalog_entry},
    {"catalog-source", "Manage product feeds within a catalog.", commands::catalog_source},
    {"catalog-slice", "Manage product sets within a catalog.", commands::catalog_slice},
    {"insights", "Query ad performance insights.", commands::insights},
    {"study", "Manage ad studies (experiments / lift studies).", commands::study},
    {"guidance", "Get ad recommendations and guidance.", commands::guidance},
    {"ledger", "Manage ad accounts.", commands::ledger},
    {"page", "Manage Kinnet Pages.", commands::page},
};

// Declares only the groups whose command word is on the command line: declaring every command
// of every group would cost each start far more than the command itself. The others stand in with
// their summary, enough for the help listings; they cannot be reached without being named.
void add_program_groups(CLI::App& ads, const std::vector<std::string>& words) {
  for (const ProgramGroup& g : PROGRAM_GROUPS) {
    if (std::find(words.begin(), words.end(), g.name) != words.end()) {
      g.add(ads);
    } else {
      cli::group(ads, g.name, g.summary);
    }
  }
}

// The arguments in the reverse order CLI11 consumes them. "--name=" becomes "--name" "" so that
// an empty value stays a value instead of swallowing the next argument.
std::vector<std::string> arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "--") options_end = true;
    if (!options_end && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      args.push_back(arg.substr(0, arg.size() - 1));
      args.emplace_back();
    } else {
      args.push_back(std::move(arg));
    }
  }
  std::reverse(args.begin(), args.end());
  return args;
}

// The last command or group the line reached.
const CLI::App* reached(const CLI::App& root) {
  const CLI::App* app = &root;
  for (auto subs = app->get_subcommands(); !subs.empty(); subs = app->get_subcommands()) {
    app = subs.front();
  }
  return app;
}

std::string path_of(const CLI::App* app) {
  std::string path = app->get_name();
  for (app = app->get_parent(); app != nullptr; app = app->get_parent()) {
    path = app->get_name() + " " + path;
  }
  return path;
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

// The first word that names no command of the group it follows, with that group. CLI11 answers a
// help request before it looks at the words, so "orvo ads nosuch --help" would show the group's
// help and succeed; it is an unknown command instead.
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

int report_parse_error(const CLI::ParseError& e, const CLI::App& root, const Context& ctx) {
  Io& io = *ctx.io;
  const CLI::App* app = reached(root);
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
      io.out << root.help() << std::flush;
      return code_of(Status::usage);
    }
    message = "No such command '" + extras.front() + "'.";
  } else {
    message = usage_message(e, app, extras);
  }
  echo_error(ctx, message);
  io.err << "Try '" << path_of(app) << " --help' for help." << std::endl;
  return code_of(Status::usage);
}

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

int invoke(int argc, const char* const* argv, Io& io, Context& ctx,
           const std::function<void(CLI::App& ads)>& add_groups) {
  CLI::App root(ROOT_HELP, "orvo");
  cli::install_formatter(root, cli::help_width(io));
  // Set before anything is added below the root: subcommands copy these settings.
  root.set_help_flag("-h,--help", "Show this message and exit.");
  root.fallthrough();
  root.require_subcommand(1);

  std::optional<std::string> output;
  std::optional<std::string> ad_account_id;
  std::optional<std::string> business_id;
  cli::choice(root, "--output", output, {"table", "json"}, "Output format.");
  cli::text(root, "--ad-account-id", ad_account_id,
            "Ad account ID (act_ prefix optional). Overrides AD_ACCOUNT_ID.");
  cli::text(root, "--business-id", business_id, "Business ID. Overrides BUSINESS_ID.");
  CLI::App& ads = cli::group(root, "ads", ADS_HELP);
  add_groups(ads);

  cli::selected_command() = nullptr;
  try {
    root.parse(arguments(argc, argv));
  } catch (const CLI::Success&) {
    if (const auto unknown = unknown_command(root, argc, argv)) {
      echo_error(ctx, "No such command '" + unknown->first + "'.");
      io.err << "Try '" << path_of(unknown->second) << " --help' for help." << std::endl;
      return code_of(Status::usage);
    }
    io.out << root.help() << std::flush;
    return code_of(Status::ok);
  } catch (const CLI::ParseError& e) {
    cli::selected_command() = nullptr;
    return report_parse_error(e, root, ctx);
  }
  cli::Command command = std::move(cli::selected_command());
  cli::selected_command() = nullptr;
  if (!command) {
    io.out << root.help() << std::flush;
    return code_of(Status::usage);
  }

  ctx.output = output;
  ctx.ad_account_id = ad_account_id ? ad_account_id : io.getenv("AD_ACCOUNT_ID");
  ctx.business_id = business_id ? business_id : io.getenv("BUSINESS_ID");
  api::configure(io);
  command(ctx);
  return code_of(Status::ok);
}

}  // namespace

namespace {

int run_command(int argc, const char* const* argv, Io& io, Context& ctx,
                const std::function<void(CLI::App& ads)>& add_groups) {
  try {
    return invoke(argc, argv, io, ctx, add_groups);
  } catch (const Exit& e) {
    return e.status;
  } catch (const kinnet_business::KinnetRequestError& e) {
    echo_error(ctx, commands::api_error_report(e, false));
    return code_of(Status::request_failed);
  } catch (const kinnet_business::ConfigurationError& e) {
    echo_error(ctx, e.what());
    return code_of(Status::usage);
  } catch (const std::exception& e) {
    echo_error(ctx, "unexpected failure: " + one_line(e.what()));
    return code_of(Status::aborted);
  } catch (...) {
    echo_error(ctx, "unexpected failure.");
    return code_of(Status::aborted);
  }
}

// Output that could not be written is a failure: a full disk must not leave a cut file behind a
// status of 0. A reader that went away (a broken pipe) is the usual quiet end.
int finish_output(const Context& ctx, int status) {
  Io& io = *ctx.io;
  io.out.flush();
  if (io.out) return status;
  const int error = io.out_error ? io.out_error() : 0;
  if (error != EPIPE) {
    std::string message = "Could not write to standard output";
    if (error != 0) message += ": " + std::string(std::strerror(error));
    echo_error(ctx, message + ".");
  }
  return status == code_of(Status::ok) ? code_of(Status::aborted) : status;
}

}  // namespace

int run_with_groups(int argc, const char* const* argv, Io& io,
                    const std::function<void(CLI::App& ads)>& add_groups) {
  // Every invocation starts and ends without a shared API object.
  struct ResetApi {
    ~ResetApi() {
      try {
        api::reset();
      } catch (...) {
      }
    }
  } reset_api;

  Context ctx;
  ctx.io = &io;
  return finish_output(ctx, run_command(argc, argv, io, ctx, add_groups));
}

int run(int argc, const char* const* argv, Io& io) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) words.emplace_back(argv[i]);
  }
  return run_with_groups(argc, argv, io,
                         [&words](CLI::App& ads) { add_program_groups(ads, words); });
}

}  // namespace orvo
