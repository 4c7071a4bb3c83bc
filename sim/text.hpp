#pragma once
// Small text helpers every part of the simulator uses: how a JSON value reads as text, lists
// joined, and the decoding of what a request carries.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

// The platform echoes whatever text it was sent, valid UTF-8 or not; dumping must never throw.
std::string dump(const Json& j);
// A value as text: a string as it is, anything else as JSON.
std::string text_of(const Json& v);
std::string joined(const std::vector<std::string>& items, const std::string& separator);
std::string lower(std::string s);
std::string trim(std::string_view s);
std::vector<std::string_view> split(std::string_view s, char sep);
std::string percent_decode(std::string_view s, bool plus_is_space);
// key=value&... as sent in a query or a form-encoded body, decoded, in order.
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text);
// "a Campaign", "an Ad".
std::string with_article(std::string_view type);
// The platform's time format: UTC with an explicit offset, 2024-06-01T07:00:00+0000.
std::string time_text(std::int64_t seconds);

}  // namespace sim
