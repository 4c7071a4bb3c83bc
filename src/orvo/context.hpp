#pragma once
// The command context the host fills for every invocation; commands only read it.
#include <optional>
#include <string>
#include <vector>

#include "orvo/io.hpp"
#include "orvo/listing_bound.hpp"

namespace orvo {

struct Context {
  std::optional<std::string> ad_account_id;
  std::optional<std::string> business_id;
  std::optional<std::string> output;
  // The global options given on the command line that choose where a change goes
  // ("--ad-account-id", "act_9"), each followed by its value as given: a command named for
  // checking on a change carries them, so that it looks where the change went.
  std::vector<std::string> place_options;
  // The group of the command under "ads" ("campaign"): a failure names its commands.
  std::string group;
  Io* io = nullptr;
  // What bounds every listing the command prints.
  ListingBound listing_bound;

  // The output format, "table" when none was chosen.
  std::string output_format() const { return output.value_or("table"); }
};

}  // namespace orvo
