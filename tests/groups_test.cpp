// The groups under `ads`: the help lists every one with its summary without declaring them all,
// exactly as it would with all of them declared, and each group, once declared, opens its own help
// with that same summary.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/host.hpp"
#include "support.hpp"

namespace {

using orvo::testing::lines_of;
using orvo::testing::Result;
using orvo::testing::run_binary;
using orvo::testing::run_groups;

// name -> summary, from the "Commands:" part of a group's help.
std::map<std::string, std::string> listed_commands(const std::string& help) {
  std::map<std::string, std::string> out;
  bool in_list = false;
  for (const std::string& line : lines_of(help)) {
    if (line == "Commands:") {
      in_list = true;
      continue;
    }
    if (!in_list || line.size() < 3) continue;
    const auto name_end = line.find(' ', 2);
    const auto summary = line.find_first_not_of(' ', name_end);
    out[line.substr(2, name_end - 2)] = summary == std::string::npos ? "" : line.substr(summary);
  }
  return out;
}

TEST(ProgramGroups, AdsHelpListsEveryGroupWithTheSummaryItsOwnHelpOpensWith) {
  const Result ads = run_binary(ORVO_BINARY, {"ads", "--help"}, {});
  ASSERT_EQ(ads.status, 0) << ads.err;
  const std::map<std::string, std::string> groups = listed_commands(ads.out);
  const std::vector<std::string> names = {
      "ad",       "campaign", "catalog-entry", "catalog-slice", "catalog-source", "creative",
      "guidance", "insights", "ledger",        "page",          "study",          "tranche"};
  std::vector<std::string> listed;
  for (const auto& [name, summary] : groups) listed.push_back(name);
  EXPECT_EQ(listed, names);

  for (const auto& [name, summary] : groups) {
    const Result own = run_binary(ORVO_BINARY, {"ads", name, "--help"}, {});
    EXPECT_EQ(own.out.rfind("Usage: orvo ads " + name + " ", 0), 0u) << name;
    const auto lines = lines_of(own.out);
    ASSERT_GE(lines.size(), 3u) << name;
    EXPECT_EQ(lines[2], "  " + summary) << name;
    EXPECT_FALSE(listed_commands(own.out).empty()) << name;
  }
}

// The groups not named on the line stand in with their summary only; what `ads` shows must not
// tell the two apart, in its help or in the help it prints when no group is named.
TEST(ProgramGroups, TheAdsHelpIsTheSameWithEveryGroupDeclared) {
  const auto declare_all = [](CLI::App& ads) {
    for (const orvo::commands::Group* g : orvo::program_groups())
      g->add(orvo::cli::group(ads, g->name, g->help));
  };
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ads", "--help"}, {"ads"}}) {
    const Result standing_in = run_binary(ORVO_BINARY, args, {});
    const Result declared = run_groups(args, declare_all);
    EXPECT_EQ(standing_in.status, declared.status) << args.size();
    EXPECT_EQ(standing_in.out, declared.out) << args.size();
    EXPECT_EQ(standing_in.err, declared.err) << args.size();
    EXPECT_NE(standing_in.out.find("  ledger          Manage ad accounts.\n"), std::string::npos);
  }
}

// The whole line is read before any group is chosen: global options and values that look like
// group names change nothing.
TEST(ProgramGroups, OnlyTheNamedGroupRunsWhateverElseTheLineHolds) {
  const Result r =
      run_binary(ORVO_BINARY,
                 {"--output", "json", "--ad-account-id", "tranche", "ads", "campaign", "nope"}, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error: No such command 'nope'.\nTry 'orvo ads campaign --help' for help.\n");
}

}  // namespace
