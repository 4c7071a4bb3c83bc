// A seed file: its check, which names the first node that would not be served as written, and
// its loading into the store.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "impl.hpp"
#include "insights.hpp"
#include "json.hpp"
#include "rules.hpp"

namespace sim {

namespace {

namespace kb = kinnet_business;

// The kinds of record the platform has: those its edges list or hang from.
bool known_type(const std::string& type) {
  for (const auto& e : kb::EDGES)
    if (e.parent_type == type || e.child_type == type) return true;
  return false;
}

std::string known_types() {
  std::set<std::string> types;
  for (const auto& e : kb::EDGES) {
    types.emplace(e.parent_type);
    types.emplace(e.child_type);
  }
  return joined({types.begin(), types.end()}, ", ");
}

// What a seed node's fault names: its place in the file, from 1, and its id when it has one.
std::optional<std::string> seed_id(const Json& node) {
  if (!node.is_object() || !node.contains("fields") || !node["fields"].is_object() ||
      !node["fields"].contains("id"))
    return std::nullopt;
  return text_of(node["fields"]["id"]);
}

std::string seed_node_name(const Json& node, std::size_t index) {
  std::string name = "node " + std::to_string(index + 1);
  if (seed_id(node)) name += " (id " + dump(node["fields"]["id"]) + ")";
  return name;
}

[[noreturn]] void seed_fault(const Json& node, std::size_t index, const std::string& what) {
  throw std::invalid_argument(seed_node_name(node, index) + " " + what);
}

// What a seed node's parent may be, said to the one who got it wrong.
std::string parents_of(const std::string& type) {
  std::vector<std::string> parents;
  bool user = false;
  for (const auto& e : kb::EDGES) {
    if (e.child_type != type) continue;
    user = user || e.parent_type == "User";
    std::string parent = with_article(e.parent_type);
    if (std::find(parents.begin(), parents.end(), parent) == parents.end())
      parents.push_back(parent);
  }
  if (parents.empty())
    return with_article(type) + " has no parent: leave out \"parent\" and \"edge\"";
  return with_article(type) + "'s parent is " + (user ? "\"me\" or " : "") + "the id of " +
         joined(parents, " or ") + " of the file";
}

// How the file names a parent: "me" as it is written, a node by its type.
std::string parent_called(const std::string& parent, const std::string& parent_type) {
  return parent == "me" ? "\"me\"" : with_article(parent_type);
}

std::string edges_of(const std::string& parent_type, const std::string& called) {
  std::vector<std::string> edges;
  for (const auto& e : kb::EDGES)
    if (e.parent_type == parent_type) edges.push_back(dump(std::string(e.edge)));
  if (edges.empty()) return called + " has no edges";
  return (called == "\"me\"" ? "the edges of \"me\" are " : called + "'s edges are ") +
         joined(edges, ", ");
}

std::string edges_listing(const std::string& parent_type, const std::string& called,
                          const std::string& type) {
  std::vector<std::string> edges;
  for (const auto& e : kb::EDGES)
    if (e.parent_type == parent_type && e.child_type == type)
      edges.push_back(dump(std::string(e.edge)));
  if (edges.empty()) return called + " lists no " + type + " nodes";
  return called + " lists " + type + " nodes under " + joined(edges, " or ");
}

// What a node hangs from gives it the ids the platform shows, where it does not give them itself:
// an ad set listed by a campaign gets its campaign_id, an ad listed by an ad set its tranche_id and
// adset_id, and an ad the campaign_id of its ad set.
void tie_to_parents(Store& store, Node& n) {
  auto fill = [&](const char* field, const Json& value) {
    if (!value.is_null() && (!n.fields.contains(field) || n.fields[field].is_null()))
      n.fields[field] = value;
  };
  const Node* parent = store.find(n.parent);
  if (n.type == "Tranche" && parent && parent->type == "Campaign") fill("campaign_id", n.parent);
  if (n.type != "Ad") return;
  if (parent && parent->type == "Tranche") fill("tranche_id", n.parent);
  const Node* adset = store.named(n.fields.value("tranche_id", Json()), "Tranche");
  if (!adset) return;
  fill("adset_id", adset->fields.at("id"));
  fill("campaign_id", adset->fields.value("campaign_id", Json()));
}

// The whole file, or its first MAX_SEED_FILE bytes and one more: std::nullopt with errno saying why
// it cannot be read.
std::optional<std::string> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while (text.size() <= MAX_SEED_FILE && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  const bool failed = std::ferror(f);
  const int reason = errno;
  std::fclose(f);
  errno = reason;
  if (failed) return std::nullopt;
  return text;
}

// Where in `text` the byte at `at` stands, as an editor counts: line and character from 1.
std::string place_of(const std::string& text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Where the reader stopped and why, in the reader's words without its tag and its own count of
// bytes (it shows control characters escaped).
std::string json_fault(const std::string& text, const Json::parse_error& e) {
  std::string why = e.what();
  if (std::size_t column_at = why.find(", column "); column_at != std::string::npos)
    if (std::size_t colon = why.find(": ", column_at); colon != std::string::npos)
      why = why.substr(colon + 2);
  return place_of(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + why;
}

}  // namespace

Json read_seed_file(const std::string& path) {
  std::optional<std::string> text = read_file(path);
  if (!text)
    throw std::invalid_argument("cannot read seed file " + path + ": " + std::strerror(errno));
  if (text->size() > MAX_SEED_FILE)
    throw std::invalid_argument("seed file " + path + " is larger than " +
                                std::to_string(MAX_SEED_FILE) + " bytes");
  if (std::optional<std::size_t> at = too_deep_at(*text))
    throw std::invalid_argument("seed file " + path + " is nested deeper than " +
                                std::to_string(MAX_JSON_DEPTH) + " levels at " +
                                place_of(*text, *at));
  try {
    return Json::parse(*text);
  } catch (const Json::parse_error& e) {
    throw std::invalid_argument("seed file " + path +
                                " is not valid JSON: " + json_fault(*text, e));
  }
}

void Simulator::check_seed(const Json& document) {
  if (!document.is_object() || !document.contains("nodes") || !document["nodes"].is_array())
    throw std::invalid_argument("expected {\"nodes\": [...]}");
  const Json& nodes = document["nodes"];
  // The shape of every node first: a parent's type is read from its node wherever it stands.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Json& n = nodes[i];
    if (!n.is_object()) seed_fault(n, i, "is not an object");
    if (!n.contains("type") || !n["type"].is_string())
      seed_fault(n, i, "has no \"type\"; the known types are " + known_types());
    if (!known_type(n["type"].get<std::string>()))
      seed_fault(
          n, i,
          "has an unknown type " + dump(n["type"]) + "; the known types are " + known_types());
    if (n.contains("fields") && !n["fields"].is_object())
      seed_fault(n, i, "has \"fields\" that are not an object");
    if (n.contains("insights"))
      if (std::string why = seeded_insights_problem(n["type"].get<std::string>(), n["insights"]);
          !why.empty())
        seed_fault(n, i, why);
    for (const char* key : {"parent", "edge"})
      if (n.contains(key) && !n[key].is_string())
        seed_fault(n, i, "has a \"" + std::string(key) + "\" that is not text");
  }
  std::map<std::string, std::size_t> first;  // where each id first stands
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (auto id = seed_id(nodes[i])) first.emplace(*id, i);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Json& n = nodes[i];
    if (auto id = seed_id(n); id && first.at(*id) != i)
      seed_fault(n, i,
                 "has the id of node " + std::to_string(first.at(*id) + 1) +
                     "; every node needs an id of its own");
    const std::string type = n["type"].get<std::string>();
    const std::string parent = n.value("parent", "");
    const std::string edge = n.value("edge", "");
    if (parent.empty() && edge.empty()) continue;
    if (parent.empty())
      seed_fault(n, i, "has the edge " + dump(edge) + " but no \"parent\"; " + parents_of(type));
    std::string parent_type;
    if (auto p = first.find(parent); p != first.end())
      parent_type = nodes[p->second]["type"].get<std::string>();
    else if (parent == "me")
      parent_type = "User";
    else
      seed_fault(n, i,
                 "has the parent " + dump(parent) + ", which names no node of the file; " +
                     parents_of(type));
    const std::string called = parent_called(parent, parent_type);
    if (edge.empty())
      seed_fault(n, i, "has a \"parent\" but no \"edge\"; " + edges_of(parent_type, called));
    const kb::EdgeSpec* spec = nullptr;
    for (const auto& e : kb::EDGES)
      if (e.parent_type == parent_type && e.edge == edge) spec = &e;
    if (!spec)
      seed_fault(n, i,
                 "has the edge " + dump(edge) + ", which " + called + " does not have; " +
                     edges_of(parent_type, called));
    if (spec->child_type != type)
      seed_fault(n, i,
                 "has the edge " + dump(edge) + ", which lists " + std::string(spec->child_type) +
                     " nodes, not " + type + " nodes; " + edges_listing(parent_type, called, type));
  }
}

void Simulator::seed(const Json& document) {
  // Checked whole before anything is stored: a node that would never be served is a mistake.
  check_seed(document);
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (const auto& n : document["nodes"]) {
    auto text = [&](const char* key) {
      return n.contains(key) && n[key].is_string() ? n[key].get<std::string>() : std::string();
    };
    const std::string type = n["type"].get<std::string>();
    Json fields = n.value("fields", Json::object());
    if (fields.is_object()) derive_effective_status(type, fields);
    const std::string id = impl_->store.insert(type, fields, text("parent"), text("edge"));
    if (n.contains("insights")) impl_->seeded_insights[id] = n["insights"];
  }
  // Ad sets first, so that an ad finds its ad set's campaign wherever the two stand in the file.
  for (const char* type : {"Tranche", "Ad"})
    for (auto& [id, n] : impl_->store.nodes)
      if (n.type == type) tie_to_parents(impl_->store, n);
}

}  // namespace sim
