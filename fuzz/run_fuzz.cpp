// Any command line through run() against an in-process simulator holding an account, campaigns,
// an ad set and a node of each kind the other groups reach: a known exit status, never an
// unexpected failure, never the token in what is printed or in an address.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvo/host.hpp"
#include "simulator.hpp"
#include "support.hpp"

using orvo::fuzz::check;
using sim::Json;

namespace {

const char* const TOKEN = "fuzz-secret-token";

// One simulator for many inputs; made anew now and then so what inputs create stays small, and
// after an input that typed the token, so that no stored record holds it.
std::unique_ptr<sim::Simulator> shared_simulator;

sim::Simulator& simulator() {
  std::unique_ptr<sim::Simulator>& s = shared_simulator;
  static int uses = 0;
  if (!s || ++uses % 500 == 0) {
    s.reset();
    s = std::make_unique<sim::Simulator>(TOKEN);
  }
  if (!s->node("act_1")) s->add("Ledger", {{"id", "act_1"}, {"name", "Main"}});
  if (!s->node("c1"))
    s->add("Campaign", {{"id", "c1"}, {"name", "Spring"}, {"objective", "OUTCOME_SALES"}}, "act_1",
           "campaigns");
  if (!s->node("c2"))
    s->add("Campaign", {{"id", "c2"}, {"name", "Autumn"}, {"daily_budget", "5000"}}, "act_1",
           "campaigns");
  if (!s->node("t1"))
    s->add("Tranche", {{"id", "t1"}, {"name", "Ad set"}, {"campaign_id", "c1"}}, "c1", "adsets");
  // What the other groups reach: a creative and an ad in the account, a catalog with one node of
  // each catalog kind, a study, a recommendation, and the business with its page.
  if (!s->node("me")) s->add("User", {{"id", "me"}, {"name", "Me"}});
  if (!s->node("b1")) s->add("Business", {{"id", "b1"}, {"name", "Shop"}});
  if (!s->node("p1"))
    s->add("Page", {{"id", "p1"}, {"name", "Shop"}, {"category", "Retail"}}, "b1", "owned_pages");
  if (!s->node("cr1"))
    s->add("AdCreative", {{"id", "cr1"}, {"name", "First"}, {"title", "T"}}, "act_1",
           "adcreatives");
  if (!s->node("a1"))
    s->add("Ad", {{"id", "a1"}, {"name", "Summer"}, {"tranche_id", "t1"}}, "act_1", "ads");
  if (!s->node("pc1")) s->add("ProductCatalog", {{"id", "pc1"}, {"name", "Shop"}});
  if (!s->node("pi1"))
    s->add("CatalogEntry", {{"id", "pi1"}, {"name", "Sneaker"}, {"retailer_id", "sku_1"}}, "pc1",
           "products");
  if (!s->node("pf1"))
    s->add("CatalogSource", {{"id", "pf1"}, {"name", "Daily Feed"}}, "pc1", "catalog_sources");
  if (!s->node("ps1"))
    s->add("CatalogSlice", {{"id", "ps1"}, {"name", "All"}}, "pc1", "catalog_slices");
  if (!s->node("st1"))
    s->add("AdStudy", {{"id", "st1"}, {"name", "Lift"}, {"type", "LIFT"}}, "act_1", "ad_studies");
  if (!s->node("rec1"))
    s->add("Recommendation",
           {{"id", "rec1"},
            {"recommendations",
             Json::array({{{"type", "BUDGET"}, {"recommendation_content", {{"body", "Raise"}}}}})}},
           "act_1", "recommendations");
  s->clear_requests();
  return *s;
}

// Arguments that would read devices or the system's files are left out: reading them is not
// what this target looks at, and /dev/zero never ends.
bool reads_system_files(const std::string& arg) {
  for (const char* root : {"/dev", "/proc", "/sys"}) {
    if (arg.find(root) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The arguments after `orvo`, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = {"orvo"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  if (args.size() > 64) return 0;
  for (const auto& a : args) {
    if (reads_system_files(a)) return 0;
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  sim::Simulator& s = simulator();
  orvo::fuzz::StringIo sio;
  sio.env = {
      {"ORVO_ACCESS_TOKEN", TOKEN}, {"ORVO_API_URL", s.base_url()}, {"AD_ACCOUNT_ID", "act_1"}};
  const int status = orvo::run(static_cast<int>(argv.size()), argv.data(), sio.io);
  const std::string out = sio.out.str();
  const std::string err = sio.err.str();
  check(status == 0 || status == 1 || status == 2 || status == 4, "a known exit status", err);
  // Status 1 is also an unexpected failure's; only a declined confirmation may end so.
  if (status == 1)
    check(err.ends_with("Aborted!\n"), "status 1 is only a declined confirmation", err);
  // A token typed on the command line may be echoed back or sent as an id; one that was not typed
  // may appear nowhere.
  const bool typed = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a.find(TOKEN) != std::string::npos;
  });
  if (!typed)
    check(out.find(TOKEN) == std::string::npos && err.find(TOKEN) == std::string::npos,
          "the token is never printed");
  check(!orvo::fuzz::has_escape(err), "messages hold no control sequence", err);
  check(!orvo::fuzz::has_escape(out), "what is printed holds no control sequence", out);
  if (typed) {
    shared_simulator.reset();
    return 0;
  }
  for (const auto& r : s.requests()) {
    check(r.raw_path.find(TOKEN) == std::string::npos, "the token is never in an address");
    for (const auto& [key, value] : r.query)
      check(value.find(TOKEN) == std::string::npos, "the token is never in a query");
  }
  return 0;
}
