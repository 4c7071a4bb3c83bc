// The host: the program's groups under `ads`, and the run loop that parses a line, runs the command
// it selects and turns whatever ends it into an exit status.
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
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/help.hpp"
#include "orvo/output.hpp"
#include "orvo/status.hpp"
#include "orvo/usage_errors.hpp"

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

// The groups under `ads`. A new group is one more line here.
const commands::Group* const PROGRAM_GROUPS[] = {
    &commands::CAMPAIGN_GROUP,      &commands::TRANCHE_GROUP,
    &commands::CREATIVE_GROUP,      &commands::AD_GROUP,
    &commands::CATALOG_ENTRY_GROUP, &commands::CATALOG_SOURCE_GROUP,
    &commands::CATALOG_SLICE_GROUP, &commands::INSIGHTS_GROUP,
    &commands::STUDY_GROUP,         &commands::GUIDANCE_GROUP,
    &commands::LEDGER_GROUP,        &commands::PAGE_GROUP,
};

// Declares only the groups whose command word is on the command line: declaring every command
// of every group would cost each start far more than the command itself. The others stand in with
// their summary, enough for the help listings; they cannot be reached without being named.
void add_program_groups(CLI::App& ads, const std::vector<std::string>& words) {
  for (const commands::Group* g : PROGRAM_GROUPS) {
    if (std::find(words.begin(), words.end(), g->name) != words.end()) {
      g->add(cli::group(ads, g->name, g->help));
    } else {
      cli::group(ads, g->name, cli::summary_of(g->help));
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

  try {
    root.parse(arguments(argc, argv));
  } catch (const CLI::Success&) {
    if (report_unknown_command(root, argc, argv, ctx)) return code_of(Status::usage);
    io.out << root.help() << std::flush;
    return code_of(Status::ok);
  } catch (const CLI::ParseError& e) {
    return code_of(report_parse_error(e, root, ctx));
  }
  const cli::Command command = cli::selected_command(root);
  if (!command) {
    io.out << root.help() << std::flush;
    return code_of(Status::usage);
  }

  ctx.output = output;
  if (const CLI::App* group = cli::reached(root).get_parent()) ctx.group = group->get_name();
  if (ad_account_id)
    ctx.place_options.insert(ctx.place_options.end(), {"--ad-account-id", *ad_account_id});
  if (business_id)
    ctx.place_options.insert(ctx.place_options.end(), {"--business-id", *business_id});
  ctx.ad_account_id = ad_account_id ? ad_account_id : io.getenv("AD_ACCOUNT_ID");
  ctx.business_id = business_id ? business_id : io.getenv("BUSINESS_ID");
  api::configure(io);
  command(ctx);
  return code_of(Status::ok);
}

int run_command(int argc, const char* const* argv, Io& io, Context& ctx,
                const std::function<void(CLI::App& ads)>& add_groups) {
  try {
    return invoke(argc, argv, io, ctx, add_groups);
  } catch (const Exit& e) {
    return code_of(e.status);
  } catch (const kinnet_business::KinnetRequestError& e) {
    echo_error(ctx, api_error_report(e, false));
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
                    const std::function<void(CLI::App& ads)>& add_groups,
                    const ListingBound& listing_bound) {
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
  ctx.listing_bound = listing_bound;
  return finish_output(ctx, run_command(argc, argv, io, ctx, add_groups));
}

std::span<const commands::Group* const> program_groups() {
  return PROGRAM_GROUPS;
}

int run(int argc, const char* const* argv, Io& io, const ListingBound& listing_bound) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) words.emplace_back(argv[i]);
  }
  return run_with_groups(
      argc, argv, io, [&words](CLI::App& ads) { add_program_groups(ads, words); }, listing_bound);
}

}  // namespace orvo
