#pragma once
// The records the simulator holds and the edges that list them: what the platform stores, without
// its rules (rules.hpp) or its wire (routes.cpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kinnet_business/edges.hpp"
#include "text.hpp"

namespace sim {

struct Node {
  std::string type;
  std::string parent;
  std::string edge;
  Json fields;
};

// Callers hold the simulator's lock.
struct Store {
  std::unordered_map<std::string, Node> nodes;
  std::vector<std::string> order;  // ids in creation order
  std::uint64_t next_id = 120000000000001ULL;
  // Listings by (parent, edge): paging through a large edge would otherwise scan the whole store
  // for every page. Inserting a node, and any request that may change the store, clears it.
  std::map<std::pair<std::string, std::string>, std::vector<const Node*>> member_cache;

  const Node* find(const std::string& id) const;
  std::string fresh_id();
  // Stores `fields` (which may hold "id") as a node of `type` listed by parent/edge; a parent
  // nobody stored is made when the edge names its type.
  std::string insert(const std::string& type, const Json& fields, const std::string& parent,
                     const std::string& edge);
  // Deletes the node and, as the platform does, what lives under it: a campaign takes its ad sets
  // and their ads with it.
  void remove(const std::string& id);
  std::vector<const Node*> members(const std::string& parent, const std::string& parent_type,
                                   const std::string& edge);
  // The record of `type` that a field of a request or record names; nullptr when it names none.
  const Node* named(const Json& id, std::string_view type) const;
  // The record above `n` that it belongs to by `ref`: the one its field names, else its parent.
  const Node* above(const Node& n, const kinnet_business::ReferenceSpec& ref) const;
  // A child names only its direct parent; the platform fills in the ids above it from that
  // parent, so an ad created with its ad set's id also carries the ad set's campaign.
  void fill_ancestors(const std::string& type, Json& fields) const;
};

// The edge `edge` of a record of `type`, or nullptr.
const kinnet_business::EdgeSpec* edge_of(std::string_view type, std::string_view edge);

}  // namespace sim
