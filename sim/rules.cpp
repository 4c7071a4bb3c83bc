#include "rules.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "errors.hpp"

namespace sim {

namespace kb = kinnet_business;

namespace {

// The kinds of record another one can name, as the platform calls them to its users.
std::string kind_name(std::string_view type) {
  if (type == "Campaign") return "campaign";
  if (type == "Tranche") return "ad set";
  if (type == "AdCreative") return "ad creative";
  return std::string(type);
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

Json no_such(const std::string& field, const Json& id, std::string_view wanted) {
  const std::string kind = kind_name(wanted);
  if (id.is_null())
    return invalid_parameter("Param " + field + " is required: the id of an existing " + kind + ".",
                             "Missing " + kind, "Say which " + kind + " this belongs to.");
  const std::string given = text_of(id);
  return invalid_parameter(
      "Param " + field + " must be the id of an existing " + kind + ", not '" + given + "'.",
      "Invalid " + kind, "No " + kind + " has the id '" + given + "'.");
}

// A record that names its parent by a field names one that is there; an ad set under a campaign
// with a budget has none of its own.
std::optional<Json> parents_named(const Store& store, const std::string& type, const Json& fields) {
  for (const auto& ref : kb::REFERENCES) {
    if (ref.child_type != type) continue;
    const std::string field(ref.field);
    Json id = fields.value(field, Json());
    const Node* parent = store.named(id, ref.parent_type);
    if (!parent) return no_such(field, id, ref.parent_type);
    if (type == "Tranche" && sets_budget(fields) && sets_budget(parent->fields)) {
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
  return std::nullopt;
}

// An ad shows a creative of the account.
std::optional<Json> creative_named(const Store& store, const std::string& type,
                                   const Json& fields) {
  if (type != "Ad") return std::nullopt;
  const Json creative = fields.value("creative", Json());
  Json id;
  if (creative.is_object())
    id = creative.contains("creative_id") ? creative["creative_id"] : creative.value("id", Json());
  if (!store.named(id, "AdCreative")) return no_such("creative", id, "AdCreative");
  return std::nullopt;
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

constexpr Dated DATED[] = {
    {"Campaign", true},
    {"Tranche", true},
    {"Ad", true},
    {"CatalogSource", false},
};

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

}  // namespace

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

std::optional<Json> check_fields(const Store& store, const std::string& type, const Json& fields) {
  for (auto rule : {parents_named, creative_named})
    if (std::optional<Json> refused = rule(store, type, fields)) return refused;
  return std::nullopt;
}

void derive_effective_status(const std::string& type, Json& fields) {
  if (tracks_status(type) && fields.contains("status") && !fields.contains("effective_status"))
    fields["effective_status"] = fields["status"];
}

Json shown(const Store& store, const Node& n) {
  Json out = Json::object();
  if (n.type == "AdCreative" && !n.fields.contains("status")) out["status"] = "ACTIVE";
  auto effective = n.fields.find("effective_status");
  if (effective == n.fields.end() || *effective != "ACTIVE") return out;
  std::optional<std::string> pause;
  for (const Node* at = &n; at;) {
    const Node* up = nullptr;
    for (const auto& ref : kb::REFERENCES)
      if (ref.child_type == at->type) up = store.above(*at, ref);
    if (up && up->fields.value("status", Json()) == "PAUSED")
      pause = up->type == "Campaign" ? "CAMPAIGN_PAUSED" : "ADSET_PAUSED";
    at = up;
  }
  if (pause) out["effective_status"] = *pause;
  return out;
}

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

const Dated* dated(const std::string& type) {
  for (const auto& d : DATED)
    if (d.type == type) return &d;
  return nullptr;
}

bool is_image(std::string_view content) {
  return std::any_of(std::begin(IMAGE_FORMATS), std::end(IMAGE_FORMATS), [&](const auto& format) {
    return std::all_of(std::begin(format), std::end(format), [&](const ImageFormat& m) {
      return content.size() >= m.at + m.magic.size() &&
             content.substr(m.at, m.magic.size()) == m.magic;
    });
  });
}

}  // namespace sim
