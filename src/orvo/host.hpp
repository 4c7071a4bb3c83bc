#pragma once
// Runs one invocation of the program: the entry point of main() and of the tests.
#include <functional>
#include <span>

#include "orvo/io.hpp"
#include "orvo/listing_bound.hpp"

namespace CLI {
class App;
}

namespace orvo::commands {
struct Group;
}

namespace orvo {

// Parses the command line, fills the context, runs the selected command and returns the exit
// status: 0, 2 (usage error or a problem the command found), 4 (a failed API request), 1 (aborted
// or an unexpected failure). Every listing is held under `listing_bound` (tests pass a small one).
int run(int argc, const char* const* argv, Io& io, const ListingBound& listing_bound = {});

// The program's groups under `ads`, in the order run() adds them.
std::span<const commands::Group* const> program_groups();

// run() with `add_groups` adding the command groups under `ads` instead of the program's own
// (lets tests drive the host with groups of their own).
int run_with_groups(int argc, const char* const* argv, Io& io,
                    const std::function<void(CLI::App& ads)>& add_groups,
                    const ListingBound& listing_bound = {});

}  // namespace orvo
