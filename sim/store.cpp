/*
 * Keeps the simulator's records in a map from id to node, with `order` recording first insertion
 * so that listings are stable. A node belongs to a parent in one of two ways: by the parent and
 * edge it was stored under, or by a reference field holding the parent's id, as kb::REFERENCES
 * lists them. members and remove both honour both ways. Every insert and remove clears
 * member_cache, so cached listings never outlive a change to the store.
 */
#include "store.hpp"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace kb = kinnet_business;

// Returns the first spec with this parent type and edge, or nullptr.
const kb::EdgeSpec* edge_of(std::string_view type, std::string_view edge) {
  for (const auto& e : kb::EDGES)
    if (e.parent_type == type && e.edge == edge) return &e;
  return nullptr;
}

const Node* Store::find(const std::string& id) const {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : &it->second;
}

// For each reference field of `type` that names an existing node of the right parent type, copies
// that parent's own reference fields into `fields`, overwriting any value given. Example: a child
// whose field names P, where P holds F = 7, gets F = 7. Only one level up is copied.
void Store::fill_ancestors(const std::string& type, Json& fields) const {
  for (const auto& ref : kb::REFERENCES) {
    if (ref.child_type != type) continue;
    auto named = fields.find(std::string(ref.field));
    if (named == fields.end() || named->is_null()) continue;
    auto parent = nodes.find(text_of(*named));
    if (parent == nodes.end() || parent->second.type != ref.parent_type) continue;
    for (const auto& up : kb::REFERENCES) {
      if (up.child_type != ref.parent_type) continue;
      auto id = parent->second.fields.find(std::string(up.field));
      if (id != parent->second.fields.end()) fields[std::string(up.field)] = *id;
    }
  }
}

// Skips numbers already taken by ids the caller gave, so counted and given ids do not collide;
// next_id then moves past the one returned.
std::string Store::fresh_id() {
  while (nodes.count(std::to_string(next_id))) ++next_id;
  return std::to_string(next_id++);
}

std::string Store::insert(const std::string& type, const Json& fields, const std::string& parent,
                          const std::string& edge) {
  // Null fields are allowed and store a node holding only its id.
  if (!fields.is_null() && !fields.is_object())
    throw std::invalid_argument("node fields must be a JSON object");
  // A child added under a parent nobody created: the edge names the parent's type, so create it
  // rather than make every test spell out "me" or the account.
  if (!parent.empty() && !edge.empty() && !nodes.count(parent)) {
    std::optional<std::string_view> parent_type;
    bool ambiguous = false;
    // The parent's type is taken from the edges of this name that list this type. If two parent
    // types qualify, no parent is made and the child points at a missing id.
    for (const auto& e : kb::EDGES) {
      if (e.edge != edge || e.child_type != type) continue;
      if (parent_type && *parent_type != e.parent_type) ambiguous = true;
      parent_type = e.parent_type;
    }
    // The parent is inserted with no parent of its own, so only one level is created.
    if (parent_type && !ambiguous) insert(std::string(*parent_type), Json{{"id", parent}}, "", "");
  }
  std::string id;
  if (fields.is_object() && fields.contains("id"))
    id = text_of(fields["id"]);
  else
    id = fresh_id();
  Json stored = Json::object();
  stored["id"] = id;
  if (fields.is_object())
    for (const auto& [k, v] : fields.items())
      if (k != "id") stored[k] = v;
  member_cache.clear();
  // A node with an existing id is replaced in place and keeps its position in `order`, so
  // inserting it again does not duplicate it in listings.
  auto [it, added] = nodes.insert_or_assign(id, Node{type, parent, edge, std::move(stored)});
  (void)it;
  if (added) order.push_back(id);
  return id;
}

void Store::remove(const std::string& id) {
  auto node = nodes.find(id);
  if (node == nodes.end()) return;
  const std::string type = node->second.type;
  nodes.erase(node);
  // insert keeps `order` in step with `nodes`, so the id is found here.
  order.erase(std::find(order.begin(), order.end(), id));
  member_cache.clear();
  // Children are collected first and removed after the scan, because each recursive remove edits
  // `order`. A listed child already removed by an earlier cascade returns early at the find above.
  std::vector<std::string> children;
  for (const auto& child_id : order) {
    const Node& n = nodes.at(child_id);
    bool under = n.parent == id;
    for (const auto& ref : kb::REFERENCES) {
      if (under) break;
      if (ref.parent_type != type || ref.child_type != n.type) continue;
      auto f = n.fields.find(std::string(ref.field));
      under = f != n.fields.end() && !f->is_null() && text_of(*f) == id;
    }
    if (under) children.push_back(child_id);
  }
  for (const auto& child : children) remove(child);
}

std::vector<const Node*> Store::members(const std::string& parent, const std::string& parent_type,
                                        const std::string& edge) {
  // Cached by parent and edge only, not by parent_type.
  auto cached = member_cache.find({parent, edge});
  if (cached != member_cache.end()) return cached->second;
  std::vector<const Node*> out;
  for (const auto& id : order) {
    const Node& n = nodes.at(id);
    // A node counts if it was stored under this parent and edge, or if a reference for this edge
    // from parent_type to its type names the parent.
    bool in = n.parent == parent && n.edge == edge;
    for (const auto& ref : kb::REFERENCES) {
      if (in) break;
      if (ref.parent_type != parent_type || ref.edge != edge || ref.child_type != n.type) continue;
      auto f = n.fields.find(std::string(ref.field));
      in = f != n.fields.end() && !f->is_null() && text_of(*f) == parent;
    }
    if (in) out.push_back(&n);
  }
  member_cache.emplace(std::make_pair(parent, edge), out);
  return out;
}

const Node* Store::named(const Json& id, std::string_view type) const {
  // A null id names nothing; any other id is read through text_of.
  if (id.is_null()) return nullptr;
  auto it = nodes.find(text_of(id));
  return it != nodes.end() && it->second.type == type ? &it->second : nullptr;
}

const Node* Store::above(const Node& n, const kb::ReferenceSpec& ref) const {
  auto f = n.fields.find(std::string(ref.field));
  // A reference field that is present decides alone, even when it is null or names no node; only
  // its absence falls back to the stored parent.
  if (f != n.fields.end()) return named(*f, ref.parent_type);
  auto parent = nodes.find(n.parent);
  return parent != nodes.end() && parent->second.type == ref.parent_type ? &parent->second
                                                                         : nullptr;
}

}  // namespace sim
