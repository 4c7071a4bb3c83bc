#pragma once
// The JSON reader's own layer: simdjson's DOM, for the readers that walk it without a tree.
// Included only where the DOM is walked: simdjson's header is large.
#include <simdjson.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kinnet_business/json.hpp"

namespace kinnet_business {

// Reads `text` into `parser` as parse_json reads it: nested at most MAX_JSON_DEPTH levels, a byte
// order mark before the value passed over. What it refuses, parse_json refuses. Throws
// std::bad_alloc when memory runs out.
simdjson::error_code read_dom(simdjson::dom::parser& parser, const std::string& text,
                              simdjson::dom::element& root);

// Why `text`, which read_dom refused with `code`, is no JSON we read: the fault parse_json reports,
// its quoted pieces shown as `quote` shows them.
JsonError unreadable_json(const std::string& text, simdjson::error_code code,
                          const QuotedPiece& quote);

// parse_json, which also hands `on_root` the DOM the tree is built from, before it is built: a
// reader that judges the text by its DOM reads it once.
std::optional<Json> parse_json(const std::string& text, JsonError& error, const QuotedPiece& quote,
                               const std::function<void(simdjson::dom::element)>& on_root);

// The tree of a DOM value, as parse_json builds it: a repeated key keeps its first place and takes
// the later value. A value of more than json_value_bound() values is refused before anything is
// built: it throws KinnetRequestError, as an answer that cannot be read.
Json tree_of(simdjson::dom::element value);
// Refuses a value of more than json_value_bound() values as tree_of refuses it.
void check_value_bound(simdjson::dom::element value);

// truthy() of the tree that `value` would be, read from the DOM.
bool truthy(simdjson::dom::element value);

// The value of the last member of `object` named `key`: a tree keeps a repeated key's later value.
inline bool last_member(simdjson::dom::object object, std::string_view key,
                        simdjson::dom::element& value) {
  bool found = false;
  for (const simdjson::dom::key_value_pair member : object) {
    if (member.key == key) {
      value = member.value;
      found = true;
    }
  }
  return found;
}

}  // namespace kinnet_business
