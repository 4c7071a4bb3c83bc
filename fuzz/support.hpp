#pragma once
// What the fuzz targets share: a property check that keeps the input, and an Io on string streams.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "orvo/io.hpp"

namespace orvo::fuzz {

// A broken property is a finding: name it and abort, so libFuzzer (or the replay) reports the
// input.
// `detail` (what the program printed, say) goes with it.
inline void check(bool ok, const char* property, const std::string& detail = "") {
  if (ok) return;
  std::fprintf(stderr, "fuzz property broken: %s\n%s\n", property, detail.c_str());
  std::abort();
}

// One invocation's streams and environment, all in memory.
struct StringIo {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  std::map<std::string, std::string> env;
  Io io{in, out, err, [this](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        }};
};

// The lines of a text; a last line without a line break counts too.
inline int line_count(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n');
}

// Platform and user text must never reach a terminal as a control sequence.
inline bool has_escape(const std::string& text) {
  return text.find('\x1b') != std::string::npos;
}

}  // namespace orvo::fuzz
