#pragma once
// The command groups under `ads`. Each group file gives its group once, at its bottom; the host
// lists them.
namespace CLI {
class App;
}

namespace orvo::commands {

// A group under `ads`: its command word, its help text (whose summary line the `ads` help lists)
// and the function that adds its commands to the group's App.
struct Group {
  const char* name;
  const char* help;
  void (*add)(CLI::App& group);
};

// Read once run() has started, never while the program's statics are being set up.
extern const Group CAMPAIGN_GROUP;
extern const Group TRANCHE_GROUP;
extern const Group CREATIVE_GROUP;
extern const Group AD_GROUP;
extern const Group CATALOG_ENTRY_GROUP;
extern const Group CATALOG_SOURCE_GROUP;
extern const Group CATALOG_SLICE_GROUP;
extern const Group INSIGHTS_GROUP;
extern const Group STUDY_GROUP;
extern const Group GUIDANCE_GROUP;
extern const Group LEDGER_GROUP;
extern const Group PAGE_GROUP;

}  // namespace orvo::commands
