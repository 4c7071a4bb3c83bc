// orvo-sim: the platform simulator as a program, for trying orvo without an account and for
// benchmarks. Serves on 127.0.0.1 until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "insights.hpp"
#include "simulator.hpp"

namespace {

// Printed on its own before every usage error, and at the top of the --help text.
const char* const USAGE =
    "Usage: orvo-sim [--port N] [--token T] [--seed FILE] [--page-size N]\n"
    "  --port N       listen on 127.0.0.1 port N; without it, on a free port\n"
    "                 (the line it prints when it listens names the address)\n"
    "  --token T      accept only the token T; without it, any token not empty\n"
    "  --seed FILE    serve the records of a seed file (below) in place of the\n"
    "                 sandbox account\n"
    "  --page-size N  serve at most N records a page, whatever limit a listing\n"
    "                 asks for\n";

// What --help adds to the usage: the shape of a seed file, with a file that orvo can list.
const char* const SEED_HELP =
    "\n"
    "Without --seed it serves the sandbox account act_1000 (see the README).\n"
    "\n"
    "A seed file is JSON, {\"nodes\": [NODE, ...]}, stored in order. A node has a\n"
    "\"type\", its \"fields\" (an \"id\" is made up when they hold none) and, to be\n"
    "listed, the \"parent\" id and the \"edge\" that lists it:\n"
    "  Ledger (ad account): parent \"me\", edge \"ledgers\"\n"
    "  Campaign / Tranche (ad set) / Ad / AdCreative: parent an ad account,\n"
    "    edge \"campaigns\" / \"adsets\" / \"ads\" / \"adcreatives\"\n"
    "  CatalogEntry / CatalogSource / CatalogSlice: parent a ProductCatalog,\n"
    "    edge \"products\" / \"catalog_sources\" / \"catalog_slices\"\n"
    "  Page: parent a Business, edge \"owned_pages\" or \"client_pages\"\n"
    "  AdStudy / Recommendation: parent an ad account, edge \"ad_studies\" /\n"
    "    \"recommendations\"\n"
    "A Tranche names its campaign by \"campaign_id\", an Ad its ad set by\n"
    "\"tranche_id\" (also \"adset_id\") and its campaign by \"campaign_id\": a node\n"
    "listed under a Campaign or a Tranche is given them from its parent, and\n"
    "shows CAMPAIGN_PAUSED or ADSET_PAUSED under a paused one.\n"
    "\n"
    "GET ID/insights (orvo ads insights get) of an ad account, campaign, ad set\n"
    "or ad answers a report of numbers made up from the node's id and the day,\n"
    "the same for the same question. A row holds the ids and names of the node\n"
    "and those above it (account_id, account_name, campaign_id, campaign_name,\n"
    "adset_id, adset_name, ad_id, ad_name), the metrics that fields asks for\n"
    "(spend, impressions, clicks, reach, ctr, cpc, cpm, cpp, frequency; as\n"
    "text, as the platform sends them) and date_start and date_stop. There is\n"
    "one row for the dates asked (date_preset, default last_30d, or\n"
    "time_range), or one a day, N days or month (time_increment 1, N, monthly),\n"
    "sorted (sort, e.g. [\"spend_descending\"]), limited and paged as asked.\n"
    "Breakdowns, any of %BREAKDOWNS%,\n"
    "split each row into one for each value, holding the value, the parts\n"
    "adding up to the row unsplit.\n"
    "Every day up to today (the clock's day in UTC) has numbers, back to 37\n"
    "months ago; a node's numbers do not add up to those of the node above it.\n"
    "A %REPORTED% node of a seed file may hold\n"
    "\"insights\", a list of rows served as written in place of made-up ones,\n"
    "whatever the dates and fields asked, but sorted, limited and paged.\n"
    "\n"
    "As the platform does, it refuses a request whose form is larger than\n"
    "%FORM% bytes (32 MiB) or holds more than %FIELDS% fields, a body of more\n"
    "than %PARTS% parts (its files among them), a head (request line and\n"
    "headers) larger than %HEAD% bytes, and JSON nested deeper than %DEPTH%\n"
    "levels; an upload's file is bounded only by the time below. A seed file\n"
    "may hold at most %SEED% bytes (128 MiB), nested as deep. It serves\n"
    "%CONNECTIONS% connections at once; a request whose head has not come within\n"
    "%HEAD_TIME% seconds of its connection being served, or the whole of it within\n"
    "%REQUEST_TIME% seconds, or that sends nothing for 5 seconds, is refused and its\n"
    "connection closed.\n"
    "\n"
    "For example:\n"
    "\n"
    "{\"nodes\": [\n"
    "  {\"type\": \"Ledger\", \"parent\": \"me\", \"edge\": \"ledgers\",\n"
    "   \"fields\": {\"id\": \"act_1\", \"name\": \"My account\", \"currency\": \"USD\"}},\n"
    "  {\"type\": \"Campaign\", \"parent\": \"act_1\", \"edge\": \"campaigns\",\n"
    "   \"fields\": {\"name\": \"Spring sale\", \"objective\": \"OUTCOME_SALES\",\n"
    "              \"status\": \"PAUSED\"},\n"
    "   \"insights\": [{\"spend\": \"12.50\", \"impressions\": \"1000\",\n"
    "                 \"date_start\": \"2026-03-01\", \"date_stop\": \"2026-03-31\"}]}]}\n";

// Exit status 2 marks a bad command line; the message comes first, then the whole usage, both on
// stderr.
int usage_error(const std::string& message) {
  std::cerr << "orvo-sim: " << message << "\n" << USAGE;
  return 2;
}

// A fault of the seed file: the usage is for a mistyped option, and would bury the message.
int seed_error(const std::string& message) {
  std::cerr << "orvo-sim: " << message << "\n";
  return 2;
}

// A list "a, b, c" broken after a comma where a line would pass 78 columns; the first line has
// `taken` columns before it.
std::string wrapped(const std::string& list, std::size_t taken) {
  // Each item keeps its comma and goes on the current line after one space, unless that would pass
  // column 78. For example, with taken 28 and the list "age, gender": "age," fits (28+1+4=33),
  // leaving column 32; "gender" fits (32+1+6=39), so the result is "age, gender".
  std::string out;
  std::size_t column = taken, start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(", ", start);
    std::string item =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos) item += ",";
    // With taken 0 the first item goes on the first line however long it is, rather than after an
    // empty line.
    if (column + 1 + item.size() > 78 && column > 0) {
      out += "\n";
      column = 0;
    } else if (start > 0) {
      out += " ";
      ++column;
    }
    out += item;
    column += item.size();
    // Skips the two characters of ", "; after the last item start jumps to the end and the loop
    // stops.
    start = end == std::string::npos ? list.size() : end + 2;
  }
  return out;
}

// The whole text must be a decimal number in [lowest, highest]: from_chars takes no leading '+' or
// space, trailing text such as "80x" leaves end short of the text's end, and a value out of int's
// range sets ec; each gives std::nullopt.
std::optional<int> parse_number(const std::string& text, int lowest, int highest) {
  int n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < lowest || n > highest)
    return std::nullopt;
  return n;
}

}  // namespace

// Options are read first, then the seed file, then the stop signals are blocked, and only then is
// the simulator built; a repeated option keeps its last value.
int main(int argc, char** argv) {
  int port = 0;
  std::string token;
  std::optional<std::string> seed_file;
  std::optional<int> page_size;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help ends the program at once: options after it are not read, and those before it have
    // already been checked.
    if (arg == "-h" || arg == "--help") {
      std::string help = SEED_HELP;
      // Each mark is replaced at its first occurrence only, and must occur in SEED_HELP, since
      // find returning npos would make replace throw std::out_of_range; "%HEAD%" does not match
      // inside "%HEAD_TIME%", whose "HEAD" is followed by "_".
      for (const auto& [mark, text] : std::initializer_list<std::pair<std::string, std::string>>{
               {"%REPORTED%", sim::reported_types_text()},
               {"%BREAKDOWNS%", wrapped(sim::breakdowns_text(), 28)},
               {"%FORM%", std::to_string(sim::MAX_FORM_BODY)},
               {"%DEPTH%", std::to_string(sim::MAX_JSON_DEPTH)},
               {"%SEED%", std::to_string(sim::MAX_SEED_FILE)},
               {"%CONNECTIONS%", std::to_string(sim::MAX_CONNECTIONS)},
               {"%FIELDS%", std::to_string(sim::MAX_FORM_FIELDS)},
               {"%PARTS%", std::to_string(sim::MAX_PARTS)},
               {"%HEAD%", std::to_string(sim::MAX_HEAD_BYTES)},
               {"%HEAD_TIME%", std::to_string(sim::MAX_HEAD_TIME.count() / 1000)},
               {"%REQUEST_TIME%", std::to_string(sim::MAX_REQUEST_TIME.count() / 1000)}})
        help.replace(help.find(mark), mark.size(), text);
      std::cout << USAGE << help;
      return 0;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only an argument starting with "--" is split at its first '=': "--port=8080" gives name
    // "--port" and value "8080", "--token=" an empty value; "-p=1" stays whole and is refused as
    // unknown.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--port" && name != "--token" && name != "--seed" && name != "--page-size")
      return usage_error("unknown argument: " + arg);
    // A value from the next argument is taken as it stands, even one starting with "--", so
    // "--token --port" makes the token "--port".
    if (!value) {
      if (i + 1 >= argc) return usage_error(name + " needs a value");
      value = argv[++i];
    }
    if (name == "--port") {
      std::optional<int> p = parse_number(*value, 0, 65535);
      if (!p) return usage_error("--port takes a number from 0 to 65535, not '" + *value + "'");
      port = *p;
    } else if (name == "--page-size") {
      std::optional<int> n = parse_number(*value, 1, 1000000);
      if (!n) return usage_error("--page-size takes a positive number, not '" + *value + "'");
      page_size = *n;
    } else if (name == "--token") {
      // Per the usage, no token means any token that is not empty is accepted, so an empty value
      // is refused rather than taken as that.
      if (value->empty()) return usage_error("--token takes a token that is not empty");
      token = *value;
    } else {
      seed_file = *value;
    }
  }

  // The seed file is read before any simulator is built, so a file that read_seed_file refuses
  // with std::invalid_argument ends the program with status 2 and nothing listens.
  sim::Json seed;
  if (seed_file) {
    try {
      seed = sim::read_seed_file(*seed_file);
    } catch (const std::invalid_argument& e) {
      return seed_error(e.what());
    }
  }

  // Block the stop signals before any server thread exists, so only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // pthread_sigmask sets only the calling thread's mask, which threads created after it inherit.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    // Port 0 asks for a free port, as USAGE says; base_url names the one taken.
    sim::Simulator simulator(token, port);
    simulator.set_request_log(false);
    // Set before seeding and before the address is printed, so no page served after that exceeds
    // it.
    if (page_size) simulator.set_max_page_size(*page_size);
    if (seed_file) {
      try {
        // Faults in the seed's content are reported with the file's name, unlike read faults,
        // which carry their own message.
        simulator.seed(seed);
      } catch (const std::invalid_argument& e) {
        return seed_error("seed file " + *seed_file + ": " + e.what());
      }
    } else {
      simulator.add_sandbox();
    }
    // std::endl flushes, so a process reading this output learns the address at once even when
    // stdout is a pipe.
    std::cout << "orvo-sim listening on " << simulator.base_url() << std::endl;
    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; leaving the try block then destroys the simulator
    // before main returns 0.
    sigwait(&stop_signals, &received);
  } catch (const std::exception& e) {
    std::cerr << "orvo-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
