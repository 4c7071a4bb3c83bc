#include "simulator.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "insights.hpp"
#include "kinnet_business/edges.hpp"

namespace sim {

namespace {

namespace kb = kinnet_business;

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* CDN = "https://cdn.orvo.example/images/";
constexpr std::int64_t DEFAULT_PAGE = 25;

// The platform echoes whatever text it was sent, valid UTF-8 or not; dumping must never throw.
std::string dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int hi = hex_digit(s[i + 1]);
      int lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    out.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// key=value&... as sent in a query or a form-encoded body, decoded, in order.
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  if (text.empty()) return out;
  for (std::string_view item : split(text, '&')) {
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    out.emplace_back(percent_decode(key, true), percent_decode(value, true));
  }
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Like the platform: JSON objects, lists and booleans are kept parsed, numbers and the rest as
// text.
Json stored_value(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  std::string t = trim(text);
  if (!t.empty() && (t.front() == '{' || t.front() == '[')) {
    Json parsed = Json::parse(t, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
  }
  return text;
}

std::string text_of(const Json& v) {
  return v.is_string() ? v.get<std::string>() : dump(v);
}

// Stable and dependency-free: two FNV-1a passes give a 32-digit hex hash, as long as an md5.
std::string content_hash(const std::string& data) {
  auto fnv = [&](std::uint64_t h) {
    for (unsigned char c : data) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
    return h;
  };
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx",
                static_cast<unsigned long long>(fnv(0xcbf29ce484222325ULL)),
                static_cast<unsigned long long>(fnv(0x84222325cbf29ce4ULL)));
  return buf;
}

constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cursors are opaque to clients; ours encode the element's position (url-safe, no padding).
std::string encode_cursor(std::size_t index) {
  std::string raw = "sim:" + std::to_string(index);
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(B64[(acc >> bits) & 0x3f]);
    }
  }
  if (bits > 0) out.push_back(B64[(acc << (6 - bits)) & 0x3f]);
  return out;
}

std::optional<std::size_t> decode_cursor(const std::string& cursor) {
  std::string raw;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : cursor) {
    const char* at = std::strchr(B64, c);
    if (c == '\0' || at == nullptr) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(at - B64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      raw.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  if (raw.rfind("sim:", 0) != 0 || raw.size() == 4) return std::nullopt;
  std::size_t index = 0;
  for (char c : raw.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

Json error_body(const std::string& message, const std::string& type, int code,
                std::optional<int> subcode = std::nullopt) {
  Json e = {{"message", message}, {"type", type}, {"code", code}};
  if (subcode) e["error_subcode"] = *subcode;
  return Json{{"error", e}};
}

Json unknown_id(const std::string& id) {
  return error_body("Unsupported get request. Object with ID '" + id +
                        "' does not exist, cannot be loaded due to missing permissions, or does "
                        "not support this operation.",
                    "KinnetApiException", 100, 33);
}

Json unknown_path(const std::string& rest) {
  return error_body("Unknown path components: /" + rest, "KinnetApiException", 100);
}

// An invalid parameter, refused as the platform refuses it: a message for the developer that names
// the id or the rule, and a title and a message for the person using the tool.
Json invalid_parameter(const std::string& message, const std::string& title,
                       const std::string& user_message) {
  Json body = error_body("(#100) " + message, "KinnetApiException", 100);
  body["error"]["error_user_title"] = title;
  body["error"]["error_user_msg"] = user_message;
  return body;
}

// The kinds of record another one can name, as the platform calls them to its users.
std::string kind_name(std::string_view type) {
  if (type == "Campaign") return "campaign";
  if (type == "Tranche") return "ad set";
  if (type == "AdCreative") return "ad creative";
  return std::string(type);
}

// The formats the platform takes an image in, known by their first bytes.
struct ImageFormat {
  std::size_t at;
  std::string_view magic;
};

constexpr ImageFormat IMAGE_FORMATS[][2] = {
    {{0, "\xFF\xD8\xFF"}, {}},       // JPEG
    {{0, "\x89PNG\r\n\x1A\n"}, {}},  // PNG
    {{0, "GIF87a"}, {}},             // GIF
    {{0, "GIF89a"}, {}},             // GIF
    {{0, "BM"}, {}},                 // BMP
    {{0, "RIFF"}, {8, "WEBP"}},      // WebP: RIFF, a size, WEBP
};

bool is_image(std::string_view content) {
  return std::any_of(std::begin(IMAGE_FORMATS), std::end(IMAGE_FORMATS), [&](const auto& format) {
    return std::all_of(std::begin(format), std::end(format), [&](const ImageFormat& m) {
      return content.size() >= m.at + m.magic.size() &&
             content.substr(m.at, m.magic.size()) == m.magic;
    });
  });
}

// A budget field that sets a budget: given, and not zero.
bool sets_budget(const Json& fields) {
  for (const char* key : {"daily_budget", "lifetime_budget"}) {
    auto b = fields.find(key);
    if (b == fields.end() || b->is_null()) continue;
    const std::string text = text_of(*b);
    if (!text.empty() && text.find_first_not_of('0') != std::string::npos) return true;
  }
  return false;
}

bool tracks_status(const std::string& type) {
  return type == "Campaign" || type == "Tranche" || type == "Ad";
}

// The platform shows a record's status as its effective_status, unless the record carries its
// own (an ad of a paused campaign: CAMPAIGN_PAUSED).
void derive_effective_status(const std::string& type, Json& fields) {
  if (tracks_status(type) && fields.contains("status") && !fields.contains("effective_status"))
    fields["effective_status"] = fields["status"];
}

// The kinds of record the platform has: those its edges list or hang from.
bool known_type(const std::string& type) {
  for (const auto& e : kb::EDGES)
    if (e.parent_type == type || e.child_type == type) return true;
  return false;
}

std::string with_article(std::string_view type) {
  const bool vowel =
      !type.empty() && std::string_view("AEIO").find(type.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(type);
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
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

std::string edges_of(const std::string& parent_type) {
  std::vector<std::string> edges;
  for (const auto& e : kb::EDGES)
    if (e.parent_type == parent_type) edges.push_back(dump(std::string(e.edge)));
  if (edges.empty()) return with_article(parent_type) + " has no edges";
  return with_article(parent_type) + "'s edges are " + joined(edges, ", ");
}

std::string edges_listing(const std::string& parent_type, const std::string& type) {
  std::vector<std::string> edges;
  for (const auto& e : kb::EDGES)
    if (e.parent_type == parent_type && e.child_type == type)
      edges.push_back(dump(std::string(e.edge)));
  if (edges.empty()) return with_article(parent_type) + " lists no " + type + " nodes";
  return with_article(parent_type) + " lists " + type + " nodes under " + joined(edges, " or ");
}

// The records the platform dates: `created_time` when made, and `updated_time` on every change
// where it keeps one.
struct Dated {
  std::string_view type;
  bool keeps_updated_time;
};

constexpr Dated DATED[] = {
    {"Campaign", true},
    {"Tranche", true},
    {"Ad", true},
    {"CatalogSource", false},
};

const Dated* dated(const std::string& type) {
  for (const auto& d : DATED)
    if (d.type == type) return &d;
  return nullptr;
}

// Where a creative's story keeps the texts that the platform shows as its `title` and `body`.
struct StoryTexts {
  std::string_view part;
  std::string_view title;  // empty: this kind of story has no title
  std::string_view body;
};

constexpr StoryTexts STORY_TEXTS[] = {
    {"video_data", "title", "message"},
    {"link_data", "name", "message"},
    {"photo_data", "", "caption"},
};

// A creative's `title` and `body` follow the story it was last given, as on the platform.
void fill_story_texts(Json& fields) {
  auto story = fields.find("object_story_spec");
  if (story == fields.end() || !story->is_object()) return;
  Json texts = Json::object();
  for (const auto& t : STORY_TEXTS) {
    auto part = story->find(std::string(t.part));
    if (part == story->end() || !part->is_object()) continue;
    for (const auto& [field, key] : {std::pair{"title", t.title}, std::pair{"body", t.body}}) {
      if (key.empty()) continue;
      auto value = part->find(std::string(key));
      if (value != part->end()) texts[field] = *value;
    }
    break;
  }
  fields.erase("title");
  fields.erase("body");
  for (const auto& [k, v] : texts.items()) fields[k] = v;
}

// What orvo-sim serves unless seeded: the sandbox ad account, in a business with pages of its own
// and a client's, each page with a token of its own as on the platform, and a product catalog
// with entries, a feed and a product set, so that every group has something to show.
const char* const SANDBOX = R"({"nodes": [
  {"type": "Ledger", "parent": "me", "edge": "ledgers", "fields": {"id": "act_1000",
   "name": "Sandbox account", "account_status": 1, "currency": "USD",
   "timezone_name": "America/Los_Angeles", "amount_spent": "0",
   "business": {"id": "900100200300400", "name": "Sandbox business"}}},
  {"type": "Business", "fields": {"id": "900100200300400", "name": "Sandbox business"}},
  {"type": "Page", "parent": "900100200300400", "edge": "owned_pages", "fields": {
   "id": "1000200030004000", "name": "Sandbox Shop", "category": "Retail",
   "access_token": "sandbox-page-token-shop"}},
  {"type": "Page", "parent": "900100200300400", "edge": "owned_pages", "fields": {
   "id": "1000200030004001", "name": "Sandbox Journal", "category": "Media",
   "access_token": "sandbox-page-token-journal"}},
  {"type": "Page", "parent": "900100200300400", "edge": "client_pages", "fields": {
   "id": "1000200030004002", "name": "Client Bakery", "category": "Bakery",
   "access_token": "sandbox-page-token-bakery"}},
  {"type": "ProductCatalog", "fields": {"id": "800100200300400", "name": "Sandbox catalog", "vertical": "commerce"}},
  {"type": "CatalogEntry", "parent": "800100200300400", "edge": "products", "fields": {
   "id": "8001002003004001", "retailer_id": "sku_trail_01", "name": "Trail Sneaker",
   "description": "A light running shoe for rough paths.",
   "url": "https://shop.example.com/products/trail-sneaker",
   "image_url": "https://shop.example.com/images/trail-sneaker.jpg", "brand": "Sandbox Outfitters",
   "category": "Apparel & Accessories > Shoes", "availability": "in stock", "condition": "new",
   "price": "5999", "currency": "USD"}},
  {"type": "CatalogEntry", "parent": "800100200300400", "edge": "products", "fields": {
   "id": "8001002003004002", "retailer_id": "sku_tote_02", "name": "Canvas Tote",
   "description": "A roomy bag of heavy cotton canvas.",
   "url": "https://shop.example.com/products/canvas-tote",
   "image_url": "https://shop.example.com/images/canvas-tote.jpg", "brand": "Sandbox Outfitters",
   "category": "Apparel & Accessories > Handbags", "availability": "in stock", "condition": "new",
   "price": "2499", "currency": "USD"}},
  {"type": "CatalogEntry", "parent": "800100200300400", "edge": "products", "fields": {
   "id": "8001002003004003", "retailer_id": "sku_jacket_03", "name": "Rain Jacket",
   "description": "A waterproof shell that packs into its own pocket.",
   "url": "https://shop.example.com/products/rain-jacket",
   "image_url": "https://shop.example.com/images/rain-jacket.jpg", "brand": "Sandbox Outfitters",
   "category": "Apparel & Accessories > Outerwear", "availability": "out of stock",
   "condition": "new", "price": "8999", "currency": "USD"}},
  {"type": "CatalogSource", "parent": "800100200300400", "edge": "catalog_sources", "fields": {
   "id": "8001002003005001", "name": "Sandbox daily feed", "country": "US",
   "created_time": "2026-01-05T09:00:00+0000", "default_currency": "USD", "encoding": "UTF8",
   "file_name": "sandbox-products.csv", "product_count": 3,
   "schedule": {"interval": "DAILY", "hour": 3,
                "url": "https://shop.example.com/feeds/sandbox-products.csv"},
   "feed_type": "PRODUCTS"}},
  {"type": "CatalogSlice", "parent": "800100200300400", "edge": "catalog_slices", "fields": {
   "id": "8001002003006001", "name": "In stock",
   "filter": {"availability": {"eq": "in stock"}},
   "product_catalog": {"id": "800100200300400", "name": "Sandbox catalog"}, "product_count": 2,
   "retailer_id": "sandbox_in_stock"}}]})";

// The platform's time format: UTC with an explicit offset, 2024-06-01T07:00:00+0000.
std::string time_text(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+0000", &tm);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RecordedRequest

bool RecordedRequest::has_form(const std::string& key) const {
  return std::any_of(form.begin(), form.end(), [&](const auto& kv) { return kv.first == key; });
}

std::string RecordedRequest::form_value(const std::string& key) const {
  for (const auto& [k, v] : form)
    if (k == key) return v;
  throw std::out_of_range("no form field " + key);
}

Json RecordedRequest::form_json(const std::string& key) const {
  std::string text = form_value(key);
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return text;
  return parsed;
}

std::vector<std::string> RecordedRequest::form_keys() const {
  std::vector<std::string> keys;
  for (const auto& kv : form) keys.push_back(kv.first);
  return keys;
}

// ---------------------------------------------------------------------------------------------
// Simulator

struct Simulator::Impl {
  struct Node {
    std::string type;
    std::string parent;
    std::string edge;
    Json fields;
  };

  // What the handler answers; written to the httplib response outside the lock.
  struct Answer {
    Answer() = default;
    Answer(int s, Json b) : status(s), body(std::move(b)) {}

    int status = 200;
    Json body;
    std::optional<std::string> raw;
    std::string content_type = JSON_TYPE;
    bool drop = false;
    bool stall = false;
  };

  std::string token;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::unordered_map<std::string, Node> nodes;
  std::vector<std::string> order;  // ids in creation order
  std::uint64_t next_id = 120000000000001ULL;
  std::vector<RecordedRequest> log;
  std::vector<Fault> faults;
  bool keep_log = true;
  // Listings by (parent, edge): paging through a large edge would otherwise scan the whole store
  // for every page. Inserting a node, and any request that may change the store, clears it.
  std::map<std::pair<std::string, std::string>, std::vector<const Node*>> member_cache;
  std::optional<std::string> next_origin;
  std::optional<std::int64_t> max_page_size;
  std::map<std::pair<std::string, std::string>, std::size_t> generated;  // records by (id, edge)
  std::optional<std::int64_t> fixed_time;  // seconds since 1970; the real clock when unset
  std::map<std::string, std::pair<std::string, std::string>> raw_insights;  // body, content type
  std::map<std::string, Json> insights;
  std::map<std::string, Json> seeded_insights;  // report rows of a seed file, by node id
  struct Hook {
    std::string method;
    std::string path;
    std::function<void()> action;
  };
  std::vector<Hook> hooks;

  std::mutex run_mu;
  std::condition_variable run_cv;
  bool finished = false;
  std::atomic<bool> stopping{false};  // ends a stalled answer

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }

  // --- store (callers hold mu) ---

  std::int64_t now_seconds() const {
    if (fixed_time) return *fixed_time;
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::string now_text() const { return time_text(now_seconds()); }

  // A child names only its direct parent; the platform fills in the ids above it from that parent,
  // so an ad created with its ad set's id also carries the ad set's campaign.
  void fill_ancestors(const std::string& type, Json& fields) const {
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

  std::string fresh_id() {
    while (nodes.count(std::to_string(next_id))) ++next_id;
    return std::to_string(next_id++);
  }

  std::string insert(const std::string& type, const Json& fields, const std::string& parent,
                     const std::string& edge) {
    if (!fields.is_null() && !fields.is_object())
      throw std::invalid_argument("node fields must be a JSON object");
    // A child added under a parent nobody created: the edge names the parent's type, so create it
    // rather than make every test spell out "me" or the account.
    if (!parent.empty() && !edge.empty() && !nodes.count(parent)) {
      std::optional<std::string_view> parent_type;
      bool ambiguous = false;
      for (const auto& e : kb::EDGES) {
        if (e.edge != edge || e.child_type != type) continue;
        if (parent_type && *parent_type != e.parent_type) ambiguous = true;
        parent_type = e.parent_type;
      }
      if (parent_type && !ambiguous)
        insert(std::string(*parent_type), Json{{"id", parent}}, "", "");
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
    auto [it, added] = nodes.insert_or_assign(id, Node{type, parent, edge, std::move(stored)});
    (void)it;
    if (added) order.push_back(id);
    return id;
  }

  // Deletes the node and, as the platform does, what lives under it: a campaign takes its ad sets
  // and their ads with it.
  void remove(const std::string& id) {
    auto node = nodes.find(id);
    if (node == nodes.end()) return;
    const std::string type = node->second.type;
    nodes.erase(node);
    order.erase(std::find(order.begin(), order.end(), id));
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

  const kb::EdgeSpec* edge_of(const std::string& type, const std::string& edge) const {
    for (const auto& e : kb::EDGES)
      if (e.parent_type == type && e.edge == edge) return &e;
    return nullptr;
  }

  std::vector<const Node*> members(const std::string& parent, const std::string& parent_type,
                                   const std::string& edge) {
    auto cached = member_cache.find({parent, edge});
    if (cached != member_cache.end()) return cached->second;
    std::vector<const Node*> out;
    for (const auto& id : order) {
      const Node& n = nodes.at(id);
      bool in = n.parent == parent && n.edge == edge;
      for (const auto& ref : kb::REFERENCES) {
        if (in) break;
        if (ref.parent_type != parent_type || ref.edge != edge || ref.child_type != n.type)
          continue;
        auto f = n.fields.find(std::string(ref.field));
        in = f != n.fields.end() && !f->is_null() && text_of(*f) == parent;
      }
      if (in) out.push_back(&n);
    }
    member_cache.emplace(std::make_pair(parent, edge), out);
    return out;
  }

  // The asked-for fields of a record; those of `shown` stand in for the stored ones.
  static Json select(const Json& fields, const std::map<std::string, std::string>& query,
                     const Json& shown = Json()) {
    std::vector<std::string> wanted;
    auto q = query.find("fields");
    if (q != query.end())
      for (std::string_view f : split(q->second, ',')) {
        std::string name = trim(f);
        if (!name.empty()) wanted.push_back(name);
      }
    if (wanted.empty()) wanted.push_back("name");
    Json out = Json::object();
    for (const auto& name : wanted) {
      if (shown.contains(name))
        out[name] = shown[name];
      else if (fields.contains(name))
        out[name] = fields[name];
    }
    if (!out.contains("id")) out["id"] = fields.at("id");
    return out;
  }

  // The record of `type` that a field of a request or record names; nullptr when it names none.
  const Node* named(const Json& id, std::string_view type) const {
    if (id.is_null()) return nullptr;
    auto it = nodes.find(text_of(id));
    return it != nodes.end() && it->second.type == type ? &it->second : nullptr;
  }

  // The record above `n` that it belongs to by `ref`: the one its field names, else its parent.
  const Node* above(const Node& n, const kb::ReferenceSpec& ref) const {
    auto f = n.fields.find(std::string(ref.field));
    if (f != n.fields.end()) return named(*f, ref.parent_type);
    auto parent = nodes.find(n.parent);
    return parent != nodes.end() && parent->second.type == ref.parent_type ? &parent->second
                                                                           : nullptr;
  }

  // What the platform shows of a record beyond what is stored: a creative is ACTIVE unless made
  // otherwise, and an active ad set or ad shows a pause above it, the campaign's first.
  Json shown(const Node& n) const {
    Json out = Json::object();
    if (n.type == "AdCreative" && !n.fields.contains("status")) out["status"] = "ACTIVE";
    auto effective = n.fields.find("effective_status");
    if (effective == n.fields.end() || *effective != "ACTIVE") return out;
    std::optional<std::string> pause;
    for (const Node* at = &n; at;) {
      const Node* up = nullptr;
      for (const auto& ref : kb::REFERENCES)
        if (ref.child_type == at->type) up = above(*at, ref);
      if (up && up->fields.value("status", Json()) == "PAUSED")
        pause = up->type == "Campaign" ? "CAMPAIGN_PAUSED" : "ADSET_PAUSED";
      at = up;
    }
    if (pause) out["effective_status"] = *pause;
    return out;
  }

  // Why the platform would refuse to create a record of `type` with `fields`, if it would: a
  // record it names that is not there or not of the right kind, or a second budget.
  std::optional<Json> refusal(const std::string& type, const Json& fields) const {
    auto no_such = [](const std::string& field, const Json& id, std::string_view wanted) {
      const std::string kind = kind_name(wanted);
      if (id.is_null())
        return invalid_parameter(
            "Param " + field + " is required: the id of an existing " + kind + ".",
            "Missing " + kind, "Say which " + kind + " this belongs to.");
      const std::string given = text_of(id);
      return invalid_parameter(
          "Param " + field + " must be the id of an existing " + kind + ", not '" + given + "'.",
          "Invalid " + kind, "No " + kind + " has the id '" + given + "'.");
    };
    for (const auto& ref : kb::REFERENCES) {
      if (ref.child_type != type) continue;
      const std::string field(ref.field);
      Json id = fields.value(field, Json());
      if (!named(id, ref.parent_type)) return no_such(field, id, ref.parent_type);
      if (type == "Tranche" && sets_budget(fields) &&
          sets_budget(named(id, ref.parent_type)->fields)) {
        const std::string campaign = text_of(id);
        return invalid_parameter(
            "More than one budget specified: campaign " + campaign +
                " has a budget of its own, so an ad set under it cannot have a daily_budget or "
                "lifetime_budget.",
            "More than one budget specified",
            "Campaign " + campaign +
                " has a campaign budget. Leave the ad set's budget out, or remove the "
                "campaign's budget first.");
      }
    }
    if (type == "Ad") {
      const Json creative = fields.value("creative", Json());
      Json id;
      if (creative.is_object())
        id = creative.contains("creative_id") ? creative["creative_id"]
                                              : creative.value("id", Json());
      if (!named(id, "AdCreative")) return no_such("creative", id, "AdCreative");
    }
    return std::nullopt;
  }

  void merge_form(Node& n, const RecordedRequest& r) {
    for (const auto& [k, v] : r.form) {
      if (k == "id") continue;
      n.fields[k] = stored_value(v);
      if (k == "status") n.fields.erase("effective_status");
    }
    derive_effective_status(n.type, n.fields);
    if (n.type == "AdCreative" && r.has_form("object_story_spec")) fill_story_texts(n.fields);
    if (const Dated* d = dated(n.type); d && d->keeps_updated_time)
      n.fields["updated_time"] = now_text();
  }

  std::optional<Fault> take_fault(const RecordedRequest& r) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->method == r.method && it->path == r.path && it->skip <= 0) {
        Fault f = std::move(*it);
        faults.erase(it);
        return f;
      }
    }
    for (auto& f : faults)
      if (f.method == r.method && f.path == r.path) --f.skip;
    return std::nullopt;
  }

  bool authorized(const RecordedRequest& r) const {
    auto h = r.headers.find("authorization");
    if (h == r.headers.end()) return false;
    const std::string prefix = "Bearer ";
    if (h->second.rfind(prefix, 0) != 0) return false;
    std::string given = h->second.substr(prefix.size());
    return token.empty() ? !given.empty() : given == token;
  }

  // --- request handling ---

  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader) {
    Answer a;
    try {
      a = answer(req, reader);
    } catch (const std::exception& e) {
      a = Answer{500,
                 error_body(std::string("simulator failure: ") + e.what(), "SimulatorError", 1)};
    }
    if (a.stall) {
      // Bounded, so that a client that waits longer is not held for ever.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (a.drop || a.stall) {
      // Promise more than is ever sent, then abort: the client sees a cut-off transfer.
      res.status = 200;
      res.set_content_provider(4096, JSON_TYPE,
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write("{\"da", 4);
                                 return false;
                               });
      return;
    }
    res.status = a.status;
    if (a.raw)
      res.set_content(*a.raw, a.content_type);
    else
      res.set_content(dump(a.body), JSON_TYPE);
  }

  RecordedRequest record(const httplib::Request& req, const httplib::ContentReader* reader,
                         std::string& raw_query, bool& body_ok) {
    RecordedRequest r;
    r.method = req.method;
    std::string_view target = req.target;
    std::size_t qmark = target.find('?');
    std::string_view raw = target.substr(0, qmark);
    raw_query = qmark == std::string_view::npos ? "" : std::string(target.substr(qmark + 1));
    if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
    std::size_t slash = raw.find('/');
    r.version = percent_decode(raw.substr(0, slash), false);
    if (slash != std::string_view::npos) {
      r.raw_path = std::string(raw.substr(slash + 1));
      std::vector<std::string> segs;
      for (std::string_view seg : split(r.raw_path, '/'))
        segs.push_back(percent_decode(seg, false));
      for (std::size_t i = 0; i < segs.size(); ++i) r.path += (i ? "/" : "") + segs[i];
    }
    r.query_items = parse_pairs(raw_query);
    for (const auto& [k, v] : r.query_items) r.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) r.headers[lower(k)] = v;

    const std::string content_type = lower(req.get_header_value("Content-Type"));
    const bool form_encoded =
        content_type.empty() || content_type.rfind("application/x-www-form-urlencoded", 0) == 0;
    body_ok = true;
    if (reader && req.is_multipart_form_data()) {
      body_ok = (*reader)(
          [&](const httplib::MultipartFormData& part) {
            r.parts.push_back({part.name, part.filename, part.content_type, ""});
            return true;
          },
          [&](const char* data, std::size_t n) {
            if (!r.parts.empty()) r.parts.back().content.append(data, n);
            return true;
          });
    } else if (reader) {
      std::string body;
      body_ok = (*reader)([&](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
      });
      if (form_encoded) r.form = parse_pairs(body);
    } else if (!req.files.empty()) {
      for (const auto& [name, part] : req.files)
        r.parts.push_back({part.name, part.filename, part.content_type, part.content});
    } else if (form_encoded) {
      r.form = parse_pairs(req.body);
    }
    // Text parts of a multipart body are form fields like any other.
    for (const auto& p : r.parts)
      if (p.filename.empty()) r.form.emplace_back(p.name, p.content);
    return r;
  }

  Answer answer(const httplib::Request& req, const httplib::ContentReader* reader) {
    bool body_ok = true;
    std::string raw_query;
    RecordedRequest r = record(req, reader, raw_query, body_ok);
    std::lock_guard<std::mutex> lock(mu);
    log.push_back(r);
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
      if (it->method == r.method && it->path == r.path) {
        std::function<void()> action = std::move(it->action);
        hooks.erase(it);
        action();
        break;
      }
    }

    if (std::optional<Fault> f = take_fault(r)) {
      // The store handles such a request as usual; the fault replaces only its answer.
      if (f->carried_out) serve(r, raw_query, body_ok);
      switch (f->kind) {
        case FaultKind::error:
          return Answer{f->status, f->body};
        case FaultKind::raw_body: {
          Answer a(f->status, Json());
          a.raw = f->raw;
          a.content_type = f->content_type;
          return a;
        }
        case FaultKind::drop: {
          Answer a;
          a.drop = true;
          return a;
        }
        case FaultKind::stall: {
          Answer a;
          a.stall = true;
          return a;
        }
      }
    }
    return serve(r, raw_query, body_ok);
  }

  // What the store answers to a request already logged (the lock held).
  Answer serve(const RecordedRequest& r, const std::string& raw_query, bool body_ok) {
    if (!keep_log) log.clear();
    if (r.method != "GET") member_cache.clear();
    if (!authorized(r))
      return Answer{401, error_body("Invalid OAuth access token.", "OAuthException", 190)};
    if (!body_ok)
      return Answer{400, error_body("Malformed request body.", "KinnetApiException", 100)};

    std::vector<std::string> segs;
    if (!r.raw_path.empty())
      for (std::string_view seg : split(r.raw_path, '/'))
        segs.push_back(percent_decode(seg, false));
    if (segs.empty()) return Answer{400, unknown_path(r.path)};
    const std::string& id = segs[0];
    if (segs.size() == 2 && segs[1] == kb::INSIGHTS_EDGE && r.method == "GET") {
      if (auto raw = raw_insights.find(id); raw != raw_insights.end()) {
        Answer a(200, Json());
        a.raw = raw->second.first;
        a.content_type = raw->second.second;
        return a;
      }
      if (auto it = insights.find(id); it != insights.end()) return Answer{200, it->second};
      if (!nodes.count(id)) return Answer{400, unknown_id(id)};
      auto seeded = seeded_insights.find(id);
      Report report = insights_report(
          id, r.query, now_seconds(),
          [&](const std::string& i) -> std::optional<ReportNode> {
            auto n = nodes.find(i);
            if (n == nodes.end()) return std::nullopt;
            return ReportNode{n->second.type, n->second.parent, n->second.fields};
          },
          seeded == seeded_insights.end() ? nullptr : &seeded->second);
      if (report.error) return Answer{400, *report.error};
      return page_of(r, raw_query, report.rows.size(),
                     [&](std::size_t i) { return report.rows[i]; });
    }
    if (segs.size() == 2 && r.method == "GET") {
      if (auto made = generated.find({id, segs[1]}); made != generated.end())
        return page_of(r, raw_query, made->second, [](std::size_t i) {
          return Json{{"id", std::to_string(i + 1)}};
        });
    }
    auto node = nodes.find(id);
    // An image is known by its hash, never by an id of its own.
    if (node != nodes.end() && node->second.type == "AdImage") return Answer{400, unknown_id(id)};
    if (node == nodes.end() && !(segs.size() == 2 && r.method == "GET"))
      return Answer{400, unknown_id(id)};
    if (segs.size() > 2) {
      std::string rest = segs[1];
      for (std::size_t i = 2; i < segs.size(); ++i) rest += "/" + segs[i];
      return Answer{400, unknown_path(rest)};
    }

    if (r.method == "GET" && segs.size() == 1)
      return Answer{200, select(node->second.fields, r.query, shown(node->second))};
    if (r.method == "GET")
      return list(r, raw_query, id, node == nodes.end() ? nullptr : &node->second, segs[1]);
    if (r.method == "POST" && segs.size() == 1) {
      merge_form(node->second, r);
      return Answer{200, Json{{"success", true}}};
    }
    if (r.method == "POST") return create(r, id, node->second, segs[1]);
    if (r.method == "DELETE" && segs.size() == 1) {
      remove(id);
      return Answer{200, Json{{"success", true}}};
    }
    return Answer{400, unknown_path(segs[1])};
  }

  Answer list(const RecordedRequest& r, const std::string& raw_query, const std::string& id,
              const Node* parent, const std::string& edge) {
    std::vector<const Node*> all;
    if (parent) {
      const kb::EdgeSpec* known = edge_of(parent->type, edge);
      if (!known || !known->can_list) return Answer{400, unknown_path(edge)};
      all = members(id, parent->type, edge);
    } else {
      // Children stored under an id that is not a node of its own.
      all = members(id, "", edge);
      if (all.empty()) return Answer{400, unknown_id(id)};
    }
    return page_of(r, raw_query, all.size(),
                   [&](std::size_t i) { return select(all[i]->fields, r.query, shown(*all[i])); });
  }

  // The page that `r` asks for of a listing of `total` records, `record(i)` the i-th of them.
  Answer page_of(const RecordedRequest& r, const std::string& raw_query, std::size_t total,
                 const std::function<Json(std::size_t)>& record) {
    std::int64_t limit = DEFAULT_PAGE;
    if (auto l = r.query.find("limit"); l != r.query.end()) {
      try {
        limit = std::stoll(l->second);
      } catch (const std::exception&) {
        limit = DEFAULT_PAGE;
      }
      if (limit <= 0) limit = DEFAULT_PAGE;
    }
    if (max_page_size) limit = std::min(limit, *max_page_size);
    std::size_t start = 0;
    if (auto c = r.query.find("after"); c != r.query.end()) {
      std::optional<std::size_t> at = decode_cursor(c->second);
      if (!at)
        return Answer{400, error_body("Invalid cursor: " + c->second, "KinnetApiException", 100)};
      start = *at + 1;
    }
    std::size_t end =
        start >= total ? start : std::min(total, start + static_cast<std::size_t>(limit));

    Json data = Json::array();
    for (std::size_t i = start; i < end; ++i) data.push_back(record(i));
    Json paging = Json::object();
    paging["cursors"] = Json::object();
    if (end > start) {
      paging["cursors"]["before"] = encode_cursor(start);
      paging["cursors"]["after"] = encode_cursor(end - 1);
    }
    if (end < total) {
      // The query as sent, with only the cursor replaced, so every other parameter carries over.
      std::string query;
      for (std::string_view item : split(raw_query, '&')) {
        if (item.empty()) continue;
        std::string key = percent_decode(item.substr(0, item.find('=')), true);
        if (key == "after") continue;
        query += std::string(item) + "&";
      }
      query += "after=" + encode_cursor(end - 1);
      paging["next"] =
          next_origin.value_or(base_url()) + "/" + r.version + "/" + r.raw_path + "?" + query;
    }
    return Answer{200, Json{{"data", data}, {"paging", paging}}};
  }

  Answer create(const RecordedRequest& r, const std::string& parent_id, const Node& parent,
                const std::string& edge) {
    const kb::EdgeSpec* known = edge_of(parent.type, edge);
    if (!known || !known->can_create) return Answer{400, unknown_path(edge)};
    const std::string type(known->child_type);
    const bool under_ledger = parent.type == "Ledger";
    const std::string account = parent_id.rfind("act_", 0) == 0 ? parent_id.substr(4) : parent_id;

    Json fields = Json::object();
    for (const auto& [k, v] : r.form)
      if (k != "id") fields[k] = stored_value(v);

    if (type == "AdImage" || type == "AdVideo") {
      const std::string file_part = type == "AdImage" ? "filename" : "source";
      auto part = std::find_if(r.parts.begin(), r.parts.end(), [&](const RecordedRequest::Part& p) {
        return p.name == file_part && !p.filename.empty();
      });
      if (part == r.parts.end())
        return Answer{400,
                      error_body("(#100) The upload is missing its file part '" + file_part + "'.",
                                 "KinnetApiException", 100)};
      if (type == "AdImage") {
        if (!is_image(part->content))
          return Answer{
              400,
              invalid_parameter(
                  "Invalid image file '" + part->filename +
                      "': it must be a JPEG, PNG, GIF, BMP or WebP image.",
                  "Invalid image",
                  "The file '" + part->filename +
                      "' is empty or not an image. Upload a JPEG, PNG, GIF, BMP or WebP file.")};
        std::string hash = content_hash(part->content);
        fields["hash"] = hash;
        fields["url"] = CDN + hash;
        fields["name"] = part->filename;
        if (under_ledger) fields["account_id"] = account;
        insert(type, fields, parent_id, edge);
        return Answer{200,
                      Json{{"images", {{part->filename, {{"hash", hash}, {"url", CDN + hash}}}}}}};
      }
    }
    if (std::optional<Json> refused = refusal(type, fields)) return Answer{400, *refused};
    derive_effective_status(type, fields);
    if (under_ledger) fields["account_id"] = account;
    if (type == "AdCreative") fill_story_texts(fields);
    fill_ancestors(type, fields);
    if (const Dated* d = dated(type)) {
      const std::string now = now_text();
      fields["created_time"] = now;
      if (d->keeps_updated_time) fields["updated_time"] = now;
    }
    std::string id = insert(type, fields, parent_id, edge);
    return Answer{200, Json{{"id", id}}};
  }
};

Simulator::Simulator(std::string token, int port) : impl_(std::make_unique<Impl>()) {
  Impl& im = *impl_;
  im.token = std::move(token);
  // One request per connection: an idle keep-alive connection would hold up stop() for seconds.
  im.server.set_keep_alive_max_count(1);
  // httplib's default also sets SO_REUSEPORT, which lets a second simulator share a busy port.
  im.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
  });
  const std::string any = R"([\s\S]*)";
  httplib::Server::Handler plain = [&im](const httplib::Request& req, httplib::Response& res) {
    im.handle(req, res, nullptr);
  };
  httplib::Server::HandlerWithContentReader reading =
      [&im](const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader) { im.handle(req, res, &reader); };
  im.server.Get(any, plain);
  im.server.Post(any, reading);
  im.server.Post(any, plain);
  im.server.Delete(any, reading);
  im.server.Delete(any, plain);

  // The system's reason is kept: a port in use and a port not allowed call for different cures.
  errno = 0;
  auto cannot_listen = [](const std::string& address) {
    const int reason = errno;
    return std::runtime_error("cannot listen on " + address +
                              (reason ? std::string(": ") + std::strerror(reason) : ""));
  };
  if (port == 0) {
    im.port = im.server.bind_to_any_port("127.0.0.1");
    if (im.port <= 0) throw cannot_listen("127.0.0.1");
  } else {
    if (!im.server.bind_to_port("127.0.0.1", port))
      throw cannot_listen("127.0.0.1:" + std::to_string(port));
    im.port = port;
  }
  im.thread = std::thread([&im] {
    im.server.listen_after_bind();
    std::lock_guard<std::mutex> lock(im.run_mu);
    im.finished = true;
    im.run_cv.notify_all();
  });
  // The socket already queues connections; wait for the accept loop so stop() cannot race it.
  while (!im.server.is_running()) {
    {
      std::lock_guard<std::mutex> lock(im.run_mu);
      if (im.finished) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Simulator::~Simulator() {
  stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string Simulator::base_url() const {
  return impl_->base_url();
}

int Simulator::port() const {
  return impl_->port;
}

void Simulator::wait() {
  std::unique_lock<std::mutex> lock(impl_->run_mu);
  impl_->run_cv.wait(lock, [&] { return impl_->finished; });
}

void Simulator::stop() {
  impl_->stopping = true;
  impl_->server.stop();
}

std::string Simulator::add(const std::string& type, Json fields, const std::string& parent_id,
                           const std::string& edge) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->insert(type, fields, parent_id, edge);
}

std::optional<Json> Simulator::node(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->nodes.find(id);
  if (it == impl_->nodes.end()) return std::nullopt;
  return it->second.fields;
}

std::vector<Json> Simulator::nodes_of(const std::string& type) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<Json> out;
  for (const auto& id : impl_->order) {
    const auto& n = impl_->nodes.at(id);
    if (n.type == type) out.push_back(n.fields);
  }
  return out;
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
    if (edge.empty())
      seed_fault(n, i, "has a \"parent\" but no \"edge\"; " + edges_of(parent_type));
    const kb::EdgeSpec* spec = nullptr;
    for (const auto& e : kb::EDGES)
      if (e.parent_type == parent_type && e.edge == edge) spec = &e;
    if (!spec)
      seed_fault(n, i,
                 "has the edge " + dump(edge) + ", which " + with_article(parent_type) +
                     " does not have; " + edges_of(parent_type));
    if (spec->child_type != type)
      seed_fault(n, i,
                 "has the edge " + dump(edge) + ", which lists " + std::string(spec->child_type) +
                     " nodes, not " + type + " nodes; " + edges_listing(parent_type, type));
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
    const std::string id = impl_->insert(type, fields, text("parent"), text("edge"));
    if (n.contains("insights")) impl_->seeded_insights[id] = n["insights"];
  }
}

void Simulator::add_sandbox() {
  seed(Json::parse(SANDBOX));
}

std::vector<RecordedRequest> Simulator::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->log;
}

void Simulator::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
}

void Simulator::fault(Fault f) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.push_back(std::move(f));
}

void Simulator::error_next(const std::string& method, const std::string& path, Json error,
                           int status, int skip) {
  answer_next(method, path, Json{{"error", std::move(error)}}, status, skip);
}

void Simulator::answer_next(const std::string& method, const std::string& path, Json body,
                            int status, int skip) {
  Fault f;
  f.method = method;
  f.path = path;
  f.skip = skip;
  f.kind = FaultKind::error;
  f.status = status;
  f.body = std::move(body);
  fault(std::move(f));
}

void Simulator::set_max_page_size(int size) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->max_page_size = size;
}

void Simulator::set_generated_edge(const std::string& id, const std::string& edge,
                                   std::size_t count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->generated[{id, edge}] = count;
}

void Simulator::set_time(std::optional<std::int64_t> seconds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fixed_time = seconds;
}

void Simulator::set_request_log(bool keep) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->keep_log = keep;
}

void Simulator::set_next_origin(std::string origin) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->next_origin = std::move(origin);
}

void Simulator::set_insights_raw(const std::string& id, std::string body,
                                 std::string content_type) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->raw_insights[id] = {std::move(body), std::move(content_type)};
}

void Simulator::set_insights(const std::string& id, Json body) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->insights[id] = std::move(body);
}

void Simulator::on_next(const std::string& method, const std::string& path,
                        std::function<void()> action) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->hooks.push_back({method, path, std::move(action)});
}

}  // namespace sim
