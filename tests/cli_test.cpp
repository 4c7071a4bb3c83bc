// The command-line glue: help layout, option kinds and the confirmation prompt, driven through the
// host with a test-only group so that what a user sees (status, stdout, stderr) is asserted.
#include "orvo/cli.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/context.hpp"
#include "orvo/help.hpp"
#include "orvo/host.hpp"
#include "orvo/io.hpp"
#include "orvo/status.hpp"
#include "support.hpp"

namespace {

namespace cli = orvo::cli;
using orvo::testing::Result;
using orvo::testing::run_groups;
using orvo::testing::TempDir;

// ---------------------------------------------------------------------------------------------
// Help text layout

TEST(CliHelpText, StoredTextIsDedentedWrappedAndKeptAsWrittenUnderTheMark) {
  struct Case {
    std::string what;
    std::string stored;
    std::size_t width;
    std::size_t indent;
    std::string expected;
  };
  // Worked example from the first row: at width 40 and indent 2 the three lines "This paragraph is
  // / re-wrapped onto / fewer lines." are dedented and joined, and "  This paragraph is re-wrapped
  // onto" fills 35 columns. Adding " fewer" would reach 41, so "fewer lines." starts a new line.
  // The example line under the \b mark stays whole although it is longer than 40, and the second
  // mark line becomes an empty line.
  const std::vector<Case> cases = {
      {"marked paragraph verbatim, inner mark line empty, plain paragraph re-wrapped",
       "Run things.\n"
       "\n"
       "    \b\n"
       "    Examples:\n"
       "        prog run --a-very-long-option-name value-that-goes-past-width\n"
       "    \b\n"
       "        prog other\n"
       "\n"
       "    This paragraph is\n"
       "    re-wrapped onto\n"
       "    fewer lines.\n",
       40, 2,
       "  Run things.\n"
       "\n"
       "  Examples:\n"
       "      prog run --a-very-long-option-name value-that-goes-past-width\n"
       "\n"
       "      prog other\n"
       "\n"
       "  This paragraph is re-wrapped onto\n"
       "  fewer lines.\n"},
      {"a marked paragraph runs until the next empty line, whatever its indentation",
       "Create.\n"
       "\n"
       "    \b\n"
       "    Rules:\n"
       "      - one\n"
       "    Then a line at the base indentation.\n",
       80, 2,
       "  Create.\n"
       "\n"
       "  Rules:\n"
       "    - one\n"
       "  Then a line at the base indentation.\n"},
      {"width counts characters: an em dash is one column",
       "Summary.\n"
       "\n"
       "    aaaa — bbbb — cccc — dddd\n",
       20, 0,
       "Summary.\n"
       "\n"
       "aaaa — bbbb — cccc —\n"
       "dddd\n"},
      // Old counts of code points put three CJK words on one line of 10, and split the others.
      {"a wide character takes two columns", "Summary.\n\n    中文 中文 中文 end\n", 10, 0,
       "Summary.\n\n中文 中文\n中文 end\n"},
      {"a combining mark takes none", "S.\n\n    Cafe\xcc\x81 Cafe\xcc\x81 x\n", 10, 0,
       "S.\n\nCafe\xcc\x81 Cafe\xcc\x81\nx\n"},
      {"an emoji sequence takes two",
       "S.\n\n    👨\xe2\x80\x8d👩\xe2\x80\x8d👧 🇺🇸 👍🏽 x yy\n", 10, 0,
       "S.\n\n👨\xe2\x80\x8d👩\xe2\x80\x8d👧 🇺🇸 👍🏽 x\nyy\n"},
      {"a word longer than the width is not cut",
       "Summary.\n\n    short averyveryveryverylongword end\n", 12, 0,
       "Summary.\n\nshort\naveryveryveryverylongword\nend\n"},
      {"no text, no lines", "", 80, 2, ""},
  };
  // Each row runs on its own. `what` is streamed into the failure message, so a broken row names
  // itself.
  for (const auto& c : cases) {
    // The expected strings show the indent on every non-empty line only; blank lines stay empty.
    // Em dash row: "aaaa — bbbb — cccc —" is 20 columns at one per dash, and adding " dddd" would
    // make 25. CJK row: "中文 中文" is 9 columns, and adding " 中文" would make 14 against a width of
    // 10.
    EXPECT_EQ(cli::format_help_text(c.stored, c.width, c.indent), c.expected) << c.what;
  }
}

// The summary is the text before the first empty line, with its line break dropped. The following
// marked paragraph is not part of it.
TEST(CliHelpText, SummaryIsTheFirstParagraph) {
  EXPECT_EQ(cli::summary_of("Create a campaign.\n\n    \b\n    Budget modes — pick one:\n"),
            "Create a campaign.");
  // With no empty line, the whole text is the summary.
  EXPECT_EQ(cli::summary_of("List things."), "List things.");
}

// Shells do not export COLUMNS, so a terminal's own width counts when it is unset; a set COLUMNS
// and a pipe keep their widths; both take at least 20 columns.
TEST(CliHelpWidth, ColumnsElseTheTerminalElseEighty) {
  // A nullopt columns_variable means COLUMNS is unset. terminal says whether stdout is a terminal,
  // terminal_columns is what out_columns reports, and width is the expected help_width result.
  struct Case {
    std::optional<std::string> columns_variable;
    bool terminal;
    int terminal_columns;
    std::size_t width;
  };
  // Reading the rows: an empty COLUMNS acts as unset and falls through to the terminal's 50. A
  // non-numeric or zero COLUMNS gives 80, not the terminal width, and so does a terminal that
  // reports 0. Results below 20 (COLUMNS=19, terminal 19 or 1) are raised to 20. A set COLUMNS
  // applies even when stdout is not a terminal.
  const std::vector<Case> cases = {
      {std::nullopt, true, 50, 50},  {std::nullopt, true, 132, 132}, {"", true, 50, 50},
      {std::nullopt, false, 50, 80},  // a pipe, even one that would answer
      {std::nullopt, true, 0, 80},    // a terminal that does not know its width
      {std::nullopt, true, 21, 21},  {std::nullopt, true, 20, 20},   {std::nullopt, true, 19, 20},
      {std::nullopt, true, 1, 20},   {"100", true, 50, 100},         {"30", true, 50, 30},
      {"19", true, 50, 20},          {"wide", true, 50, 80},         {"0", true, 50, 80},
      {"100", false, 0, 100},
  };
  for (const auto& c : cases) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // The fourth Io argument is the environment lookup. It answers only COLUMNS, so the row alone
    // decides that variable.
    orvo::Io io{in, out, err, [&c](const std::string& name) {
                  return name == "COLUMNS" ? c.columns_variable : std::nullopt;
                }};
    io.out_is_terminal = c.terminal;
    // On the pipe row this callback would answer 50, yet the result must be 80, so help_width must
    // not use it unless out_is_terminal is set.
    io.out_columns = [&c] { return c.terminal_columns; };
    EXPECT_EQ(cli::help_width(io), c.width) << c.columns_variable.value_or("unset") << " terminal "
                                            << c.terminal << " " << c.terminal_columns;
  }
  // Without a way to ask, a terminal is taken as 80 columns wide.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  // A null environment lookup is taken as COLUMNS unset, and out_columns is left without a
  // callback.
  orvo::Io io{in, out, err, nullptr};
  io.out_is_terminal = true;
  EXPECT_EQ(cli::help_width(io), 80u);
}

// A throwaway tree built with the same calls the command groups use.
class CliHelpScreen : public ::testing::Test {
 protected:
  // gtest runs SetUp before each test, so every test gets a freshly built tree. The 60 given to
  // install_formatter is the width both expected screens are wrapped to.
  void SetUp() override {
    cli::install_formatter(root, 60);
    // The help flag is set once on root, yet it shows in both grp's and alpha's help, so
    // subcommands pick it up.
    root.set_help_flag("-h,--help", "Show this message and exit.");
    grp = &cli::group(root, "grp",
                      "Group summary.\n\n    \b\n    Examples:\n        prog grp zeta\n");
    // zeta is registered before alpha, but the group screen lists alpha first, so commands are
    // sorted by name. The null callback is enough because these commands are only rendered.
    cli::command(*grp, "zeta", "Zeta does the last thing.\n\n    More.\n", nullptr);
    alpha = &cli::command(*grp, "alpha",
                          "Alpha comes first.\n"
                          "\n"
                          "    More text here that is long enough to wrap around the sixty\n"
                          "    column width.\n",
                          nullptr);
    // Required and optional positionals show in the usage line as ITEM_ID and [OTHER_ID].
    cli::argument(*alpha, "ITEM_ID", item);
    cli::optional_argument(*alpha, "OTHER_ID", other);
    cli::integer(*alpha, "-l,--limit", limit, "Maximum number of items to return.");
    // required() is what adds "[required]" to the row.
    cli::text(*alpha, "--name", name, "Item name.")->required();
    cli::choice(*alpha, "--status", status, {"ACTIVE", "PAUSED"}, "Initial status.");
    // The two names share one row joined by " / ". An optional<bool> gives no default to show.
    cli::on_off(*alpha, "--dynamic-creative", "--no-dynamic-creative", dynamic,
                "Dynamic creative switch.");
    cli::existing_file(*alpha, "--image", image, "Image to upload.");
    cli::date_time(*alpha, "--since", since, {"%Y-%m-%d"}, "Start of the period.");
    cli::repeatable(*alpha, "--tag", tags, "A tag; repeat for more.");
    cli::flag(*alpha, "-f,--force", force, "Skip confirmation prompt.");
  }

  // Declared before the bound variables below. Each cli:: call binds one of those members by
  // reference.
  CLI::App root{"Root.", "prog"};
  CLI::App* grp = nullptr;
  CLI::App* alpha = nullptr;
  std::string item;
  std::optional<std::string> other;
  // Its starting value is shown as "[default: 10]".
  std::int64_t limit = 10;
  std::optional<std::string> name;
  // Shown as "[default: PAUSED]". The optional fields below show no default.
  std::string status = "PAUSED";
  std::optional<bool> dynamic;
  std::optional<std::string> image;
  std::optional<std::chrono::sys_seconds> since;
  std::vector<std::string> tags;
  bool force = false;
};

// Help text starts at column 34 in every row. "Maximum number of items to" ends exactly at 60, so
// " return." wraps. "Initial status.  [default: PAUSED]" would end at 68, so the default moves
// down. The 42-character on/off name passes the help column, so its help goes on the next line.
TEST_F(CliHelpScreen, CommandShowsUsageTextAndOneRowPerOption) {
  EXPECT_EQ(alpha->help("prog grp"),
            "Usage: prog grp alpha [OPTIONS] ITEM_ID [OTHER_ID]\n"
            "\n"
            "  Alpha comes first.\n"
            "\n"
            "  More text here that is long enough to wrap around the\n"
            "  sixty column width.\n"
            "\n"
            "Options:\n"
            "  -l, --limit INTEGER             Maximum number of items to\n"
            "                                  return.  [default: 10]\n"
            "  --name TEXT                     Item name.  [required]\n"
            "  --status [ACTIVE|PAUSED]        Initial status.\n"
            "                                  [default: PAUSED]\n"
            "  --dynamic-creative / --no-dynamic-creative\n"
            "                                  Dynamic creative switch.\n"
            "  --image FILE                    Image to upload.\n"
            "  --since DATETIME                Start of the period.\n"
            "  --tag TEXT                      A tag; repeat for more.\n"
            "  -f, --force                     Skip confirmation prompt.\n"
            "  -h, --help                      Show this message and\n"
            "                                  exit.\n");
}

// Here the widest left entry is "-h, --help", so the help column is 2 + 10 + 2 = 14. Command names
// are padded to the longer of alpha and zeta, and only each command's summary is shown.
TEST_F(CliHelpScreen, GroupListsItsCommandsByNameWithTheirSummaries) {
  EXPECT_EQ(grp->help("prog"),
            "Usage: prog grp [OPTIONS] COMMAND [ARGS]...\n"
            "\n"
            "  Group summary.\n"
            "\n"
            "  Examples:\n"
            "      prog grp zeta\n"
            "\n"
            "Options:\n"
            "  -h, --help  Show this message and exit.\n"
            "\n"
            "Commands:\n"
            "  alpha  Alpha comes first.\n"
            "  zeta   Zeta does the last thing.\n");
}

// A line of blanks inside an option's help once asked for a string of size_t(-1) spaces.
TEST(CliHelpScreenText, ALineOfBlanksInAnOptionsHelpSeparatesParagraphs) {
  CLI::App root{"Root.", "prog"};
  // A 40-column width makes the help flag's text wrap, which checks that wrapping still works
  // after the blank-only line.
  cli::install_formatter(root, 40);
  root.set_help_flag("-h,--help", "Show this message and exit.");
  std::optional<std::string> name;
  // "   " holds only blanks and still separates the summary from "More.".
  CLI::App& cmd = cli::command(root, "c", "Summary.\n   \n    More.\n", nullptr);
  // The option help gets the same treatment: after an empty line, "Second." continues under the
  // help column on its own line.
  cli::text(cmd, "--name", name, "First.\n   \n  Second.");
  EXPECT_EQ(cmd.help("prog"),
            "Usage: prog c [OPTIONS]\n"
            "\n"
            "  Summary.\n"
            "\n"
            "  More.\n"
            "\n"
            "Options:\n"
            "  --name TEXT  First.\n"
            "\n"
            "                 Second.\n"
            "  -h, --help   Show this message and\n"
            "               exit.\n");
}

// Help rows measure as tables do: a choice of wide values still starts its help in the common
// column.
TEST(CliHelpScreenText, WideCharactersInTheLeftColumnKeepTheHelpColumnAligned) {
  // Worked numbers: "--lang [日本|EN]" is 16 columns with each CJK character counted as two (but 18
  // bytes). With indent 2 and a gap of 2, help starts at column 20. That is why "-h, --help" is
  // followed by 8 spaces.
  CLI::App root{"Root.", "prog"};
  cli::install_formatter(root, 60);
  root.set_help_flag("-h,--help", "Show this message and exit.");
  std::optional<std::string> lang;
  CLI::App& cmd = cli::command(root, "c", "Summary.", nullptr);
  cli::choice(cmd, "--lang", lang, {"日本", "EN"}, "Language.");
  EXPECT_EQ(cmd.help("prog"),
            "Usage: prog c [OPTIONS]\n"
            "\n"
            "  Summary.\n"
            "\n"
            "Options:\n"
            "  --lang [日本|EN]  Language.\n"
            "  -h, --help        Show this message and exit.\n");
}

// ---------------------------------------------------------------------------------------------
// Option kinds, parsed through the host

struct Probe {
  // Records what each option wrote. ran is set only by the command's callback, so false means
  // parsing stopped first.
  bool ran = false;
  std::optional<std::string> name;
  std::optional<std::int64_t> count;
  // Not optional, so an unset limit still reads limit=10.
  std::int64_t limit = 10;
  std::optional<std::string> mode;
  std::optional<std::string> pacing;
  bool force = false;
  std::optional<bool> dynamic;
  std::vector<std::string> tags;
  std::optional<std::string> file;
  std::optional<std::chrono::sys_seconds> since;
  std::optional<std::string> item;

  // The fields always come out in one order, which lets a case match a substring. Text is wrapped
  // in brackets, so "[]" is an empty string and "-" is unset.
  std::string describe() const {
    auto opt = [](const std::optional<std::string>& v) { return v ? "[" + *v + "]" : "-"; };
    std::string s = "name=" + opt(name);
    s += " count=" + (count ? std::to_string(*count) : "-");
    s += " limit=" + std::to_string(limit);
    s += " mode=" + opt(mode) + " pacing=" + opt(pacing);
    s += std::string(" force=") + (force ? "yes" : "no");
    s += std::string(" dynamic=") + (dynamic ? (*dynamic ? "on" : "off") : "unset");
    s += " tags=";
    for (const auto& t : tags) s += "[" + t + "]";
    s += " file=" + opt(file);
    // "%F %T" prints the sys_seconds value as date and time, for example 2024-06-01 00:00:00 for a
    // date-only input.
    s += " since=" + (since ? date::format("%F %T", *since) : "-");
    s += " item=" + opt(item);
    return s;
  }
};

// The callback is handed to run_groups and adds group "t" with command "probe" under the app it
// receives. Every binding points into p, so p must outlive the run.
std::function<void(CLI::App&)> probe_group(Probe& p) {
  return [&p](CLI::App& ads) {
    CLI::App& grp = cli::group(ads, "t", "Test group.");
    CLI::App& cmd = cli::command(grp, "probe", "Probe.", [&p](orvo::Context&) { p.ran = true; });
    cli::optional_argument(cmd, "ITEM_ID", p.item);
    cli::text(cmd, "--name", p.name, "Name.");
    cli::integer(cmd, "-c,--count", p.count, "Count.");
    cli::integer(cmd, "-l,--limit", p.limit, "Limit.");
    cli::choice(cmd, "--mode", p.mode, {"A", "B"}, "Mode.");
    // The trailing true makes matching ignore case: "STANDARD" and "No_Pacing" are accepted and
    // stored in the listed spelling, while --mode, without it, rejects "a".
    cli::choice(cmd, "--pacing", p.pacing, {"standard", "no_pacing"}, "Pacing.", true);
    cli::flag(cmd, "-f,--force", p.force, "Force.");
    cli::on_off(cmd, "--dyn", "--no-dyn", p.dynamic, "Dynamic.");
    cli::repeatable(cmd, "--tag", p.tags, "Tag.");
    cli::existing_file(cmd, "--file", p.file, "File.");
    // The formats are tried as listed, and an error message names them in this order.
    cli::date_time(cmd, "--since", p.since, {"%Y-%m-%d", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S"},
                   "Since.");
  };
}

// Prepends the path to the probe command, so each case lists only its own options and arguments.
std::vector<std::string> probe_args(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"ads", "t", "probe"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(CliOptions, ValuesReachTheCommandAsTyped) {
  TempDir dir;
  const std::string file = dir.write("image.png", "x");
  // A relative path is given on the command line, but existing_file stores an absolute, normalized
  // one. Building both here keeps the row independent of the working directory.
  const std::string relative = std::filesystem::relative(file).string();
  const std::string absolute = std::filesystem::absolute(file).lexically_normal().string();

  struct Case {
    std::vector<std::string> args;
    std::string expected;  // a part of Probe::describe()
  };
  // Notable rows: the last of repeated --count, --name or --dyn/--no-dyn wins. The full 64-bit
  // range parses. "list" after --name stays a value. --tag keeps commas and brackets as typed. A
  // lone "-5" or "" is the positional ITEM_ID, while after --count "-5" is the count.
  const std::vector<Case> cases = {
      {{},
       "name=- count=- limit=10 mode=- pacing=- force=no dynamic=unset tags= file=- "
       "since=- item=-"},
      {{"--count", "-5"}, "count=-5"},
      {{"--count=-9223372036854775808"}, "count=-9223372036854775808"},
      {{"-c", "9223372036854775807"}, "count=9223372036854775807"},
      {{"-l", "25"}, "limit=25"},
      {{"--count", "1", "--count", "2", "--name", "a", "--name", "b"}, "name=[b] count=2"},
      {{"--name", ""}, "name=[]"},
      {{"--name=", "--count", "3"}, "name=[] count=3"},
      {{"--name", "list"}, "name=[list]"},
      {{"--mode", "B"}, "mode=[B]"},
      {{"--pacing", "STANDARD"}, "pacing=[standard]"},
      {{"--pacing", "No_Pacing"}, "pacing=[no_pacing]"},
      {{"-f"}, "force=yes"},
      {{"--dyn"}, "dynamic=on"},
      {{"--no-dyn"}, "dynamic=off"},
      {{"--dyn", "--no-dyn"}, "dynamic=off"},
      {{"--no-dyn", "--dyn"}, "dynamic=on"},
      {{"--tag", "b", "--tag", "a,c", "--tag", "[x,y]"}, "tags=[b][a,c][[x,y]]"},
      {{"--file", relative}, "file=[" + absolute + "]"},
      {{"--since", "2024-06-01"}, "since=2024-06-01 00:00:00"},
      {{"--since", "2024-06-01T10:20:30"}, "since=2024-06-01 10:20:30"},
      {{"--since", "2024-06-01 10:20:30"}, "since=2024-06-01 10:20:30"},
      {{"123"}, "item=[123]"},
      {{""}, "item=[]"},
      {{"-5"}, "item=[-5]"},
  };
  for (const auto& c : cases) {
    Probe p;
    // p is fresh for each row, and describe is read only after run_groups returns.
    const Result r = run_groups(probe_args(c.args), probe_group(p));
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
    EXPECT_TRUE(p.ran) << line;
    // Matching a substring lets a row name only the fields it changes; the first row spells out
    // every default.
    EXPECT_NE(p.describe().find(c.expected), std::string::npos)
        << line << "\n  got:  " << p.describe() << "\n  want: " << c.expected;
    // A successful parse writes nothing to either stream.
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err, "") << line;
  }
}

TEST(CliOptions, BadValuesAreUsageErrorsAndRunNothing) {
  TempDir dir;
  const std::string missing = dir.path() + "/nope.png";
  // The hint names the full command path, so it follows every error line.
  const std::string hint = "Try 'orvo ads t probe --help' for help.\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Notable rows: one past either 64-bit limit gets the out-of-range message rather than
  // not-a-valid-integer. "2024-13-01" has the right shape but an impossible month and gets the
  // same message as a wrong shape. Flags and on/off switches refuse "=value". When an unknown
  // option comes first, it is what gets reported. Extra arguments switch between singular and
  // plural.
  const std::vector<Case> cases = {
      {{"--count", "9223372036854775808"},
       "Invalid value for '-c' / '--count': '9223372036854775808' is out of range for a 64-bit "
       "integer."},
      {{"-c", "-9223372036854775809"},
       "Invalid value for '-c' / '--count': '-9223372036854775809' is out of range for a 64-bit "
       "integer."},
      {{"--count", "1.5"}, "Invalid value for '-c' / '--count': '1.5' is not a valid integer."},
      {{"--count", "12abc"}, "Invalid value for '-c' / '--count': '12abc' is not a valid integer."},
      {{"--count", ""}, "Invalid value for '-c' / '--count': '' is not a valid integer."},
      {{"--limit", "ten"}, "Invalid value for '-l' / '--limit': 'ten' is not a valid integer."},
      {{"--mode", "a"}, "Invalid value for '--mode': 'a' is not one of 'A', 'B'."},
      {{"--pacing", "fast"},
       "Invalid value for '--pacing': 'fast' is not one of 'standard', 'no_pacing'."},
      {{"--file", missing}, "Invalid value for '--file': File '" + missing + "' does not exist."},
      {{"--file", dir.path()},
       "Invalid value for '--file': File '" + dir.path() + "' is a directory."},
      {{"--since", "06/01/2024"},
       "Invalid value for '--since': '06/01/2024' does not match the formats '%Y-%m-%d', "
       "'%Y-%m-%dT%H:%M:%S', '%Y-%m-%d %H:%M:%S'."},
      {{"--since", "2024-13-01"},
       "Invalid value for '--since': '2024-13-01' does not match the formats '%Y-%m-%d', "
       "'%Y-%m-%dT%H:%M:%S', '%Y-%m-%d %H:%M:%S'."},
      {{"--count"}, "Option '--count' requires an argument."},
      {{"--force=yes"}, "Option '--force' does not take a value."},
      {{"--dyn=no"}, "Option '--dyn' does not take a value."},
      {{"--bogus"}, "No such option: --bogus"},
      {{"--bogus=1", "--count", "x"}, "No such option: --bogus"},
      {{"1", "2"}, "Got unexpected extra argument (2)"},
      {{"1", "2", "3"}, "Got unexpected extra arguments (2 3)"},
  };
  for (const auto& c : cases) {
    Probe p;
    const Result r = run_groups(probe_args(c.args), probe_group(p));
    const std::string line = ::testing::PrintToString(c.args);
    // Usage errors end with status 2, apart from the status 1 a refused confirmation gives.
    EXPECT_EQ(r.status, 2) << line;
    // One "Error: " line followed by the hint, with stdout untouched and the callback never
    // reached.
    EXPECT_EQ(r.err, "Error: " + c.error + "\n" + hint) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_FALSE(p.ran) << line;
  }
}

// ---------------------------------------------------------------------------------------------
// Confirmation

TEST(CliConfirm, OnlyYesGoesOn) {
  struct Case {
    std::string input;
    bool goes_on;
  };
  // Answers are trimmed and compared without case to y or yes. An empty line or end of input
  // refuses. Only the first line is read, so "maybe\ny\n" aborts.
  const std::vector<Case> cases = {
      {"y\n", true},     {"yes\n", true},       {"  YES \n", true}, {"Y", true},
      {"n\n", false},    {"no\n", false},       {"\n", false},      {"", false},
      {"yess\n", false}, {"maybe\ny\n", false},
  };
  for (const auto& c : cases) {
    bool deleted = false;
    // When confirm refuses, it leaves the callback, so deleted = true runs only on yes.
    auto groups = [&deleted](CLI::App& ads) {
      CLI::App& grp = cli::group(ads, "t", "Test group.");
      cli::command(grp, "drop", "Drop.", [&deleted](orvo::Context& ctx) {
        cli::confirm(ctx, "Delete thing 'x' (1)?");
        deleted = true;
      });
    };
    // The fourth argument becomes the command's standard input.
    const Result r = run_groups({"ads", "t", "drop"}, groups, {}, c.input);
    const std::string line = ::testing::PrintToString(c.input);
    EXPECT_EQ(deleted, c.goes_on) << line;
    // A refusal ends with status 1, distinct from the usage errors' 2.
    EXPECT_EQ(r.status, c.goes_on ? 0 : 1) << line;
    // At end of input nothing moved the cursor off the prompt line, so a line break comes first.
    const std::string aborted = c.input.empty() ? "\nAborted!\n" : "Aborted!\n";
    // The question and " [y/N]: " go to stderr, keeping stdout free for a command's output.
    EXPECT_EQ(r.err, c.goes_on ? "Delete thing 'x' (1)? [y/N]: "
                               : "Delete thing 'x' (1)? [y/N]: " + aborted)
        << line;
    EXPECT_EQ(r.out, "") << line;
  }
}

TEST(CliConfirm, ReadsABoundedAnswerAndLeavesTheRestUnread) {
  // Answers up to this many characters are read. Longer input leaves the rest in the stream and
  // counts as a refusal.
  const std::size_t bound = 4096;  // the longest answer read
  const std::string ask = "Delete thing 'x' (1)? [y/N]: ";
  struct Case {
    std::string what;
    std::string input;
    bool goes_on;
    std::string unread;  // what the question leaves in the input
    std::string err_after_question;
  };
  // Worked number: 200000 'y's read only 4096, which is not "y", so it aborts and leaves 195904
  // 'y's plus the line break unread.
  const std::string many(200000, 'y');
  const std::string at_bound(bound, 'y');
  // At exactly 4096 characters the line break that follows is consumed and "next" is left. At 4097
  // the extra 'y' stays in the stream. The NUL row leaves nothing unread, so its line break was
  // consumed with the answer.
  const std::vector<Case> cases = {
      {"y", "y\nnext\n", true, "next\n", ""},
      {"blanks and capitals", " YES \nnext", true, "next", ""},
      {"last line without a break", "y", true, "", ""},
      {"a NUL is part of the answer", std::string("y\0\n", 3), false, "", "Aborted!\n"},
      {"end of input", "", false, "", "\nAborted!\n"},
      {"y far past the bound", many + "\n", false, many.substr(bound) + "\n", "Aborted!\n"},
      {"exactly the bound, then its line break", at_bound + "\nnext", false, "next", "Aborted!\n"},
      {"one past the bound", at_bound + "y\nnext", false, "y\nnext", "Aborted!\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    std::ostringstream err;
    // Built directly, without the host, so the stream can be inspected after the question. confirm
    // reaches it through ctx.io.
    orvo::Io io{in, out, err, nullptr};
    orvo::Context ctx;
    ctx.io = &io;
    std::optional<orvo::Status> status;
    // A refusal ends with orvo::Exit carrying Status::aborted; a yes simply returns.
    try {
      cli::confirm(ctx, "Delete thing 'x' (1)?");
    } catch (const orvo::Exit& e) {
      status = e.status;
    }
    const std::optional<orvo::Status> aborted = orvo::Status::aborted;
    EXPECT_EQ(status, c.goes_on ? std::nullopt : aborted) << c.what;
    EXPECT_EQ(err.str(), ask + c.err_after_question) << c.what;
    // Clears the end-of-file or failure state the read may have left before collecting the rest.
    in.clear();
    const std::string unread{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The sizes are compared first and the contents through EXPECT_TRUE, so a mismatch on the
    // 200000-character row reports lengths instead of printing both strings.
    EXPECT_EQ(unread.size(), c.unread.size()) << c.what;
    EXPECT_TRUE(unread == c.unread) << c.what;
  }
}

}  // namespace
