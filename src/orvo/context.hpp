#pragma once
// The command context the host fills for every invocation; commands only read it.
#include <optional>
#include <string>

#include "orvo/io.hpp"
#include "orvo/listing_bound.hpp"

namespace orvo {

struct Context {
  std::optional<std::string> ad_account_id;
  std::optional<std::string> business_id;
  std::optional<std::string> output;
  // The group of the command under "ads" ("campaign"): a failure names its commands.
  std::string group;
  Io* io = nullptr;
  // What bounds every listing the command prints.
  ListingBound listing_bound;

  // The output format, "table" when none was chosen.
  std::string output_format() const { return output.value_or("table"); }
};

}  // namespace orvo
