#include "kinnet_business/json.hpp"

#include <algorithm>

namespace kinnet_business {

namespace {

// The reader's description without its "[json.exception.parse_error.N] " prefix, on one line.
std::string description_of(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

}  // namespace

std::optional<Json> parse_json(const std::string& text, std::string& error) {
  bool too_deep = false;
  const auto limit_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // Dropping what lies below keeps the parse flat; the result is refused afterwards.
    if (opens && depth >= MAX_JSON_DEPTH) too_deep = true;
    return !too_deep;
  };
  try {
    Json value = Json::parse(text, limit_depth);
    if (!too_deep) return value;
    // Appended piece by piece: g++ -O3 misreads `"literal" + std::string` here as out of bounds.
    error.assign("nested deeper than ");
    error.append(std::to_string(MAX_JSON_DEPTH));
    error.append(" levels");
  } catch (const Json::exception& e) {
    // Syntax errors, and numbers too large for a double ("1e400").
    error = description_of(e);
  }
  return std::nullopt;
}

}  // namespace kinnet_business
