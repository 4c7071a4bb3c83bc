// scripts/bench keeps working: run at a tiny size against the programs of this build, it prints
// its table with a row for every job. Nothing here looks at the times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using orvo::testing::Result;
using orvo::testing::run_binary;

TEST(Bench, PrintsItsTableAtATinySize) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(__FILE__).parent_path().parent_path();
  const fs::path build = fs::path(ORVO_BINARY).parent_path();
  std::map<std::string, std::string> env = {{"ORVO_BENCH_PAGE", "10"}};
  for (const char* name : {"PATH", "HOME", "CXX", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  const Result r = run_binary("/bin/bash",
                              {(root / "scripts" / "bench").string(), "--build", build.string(),
                               "--runs", "1", "--sizes", "25", "--upload-mib", "1"},
                              env);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string row :
       {"| job | orvo CPU |", "| `orvo --help` |", "| `orvo ads creative create --help` |",
        "| `orvo ads campaign get ID` |", "| `orvo ads campaign list --limit 25` (table) | ",
        "| `orvo --output json ads campaign list --limit 25` |", "curl, 3 pages",
        "| floor: the same pages read by simdjson and written out |", "| upload a 1 MiB video"}) {
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
}

}  // namespace
