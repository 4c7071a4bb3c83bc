#pragma once
#include "orvo/io.hpp"

namespace orvo {

// Parses the command line, fills the context, runs the selected command and returns the exit
// status: 0, 2 (usage error or a problem the command found), 4 (a failed API request), 1 (aborted
// or an unexpected failure).
int run(int argc, const char* const* argv, Io& io);

}  // namespace orvo
