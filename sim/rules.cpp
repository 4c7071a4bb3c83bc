#include "rules.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "errors.hpp"
#include "json.hpp"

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

// Whether an update changed `key` (a create sets every field).
bool touched(const Json* changes, std::string_view key) {
  return !changes || changes->contains(std::string(key));
}

// The fields a record cannot be made without. As with an ad set's campaign_id, a field is missing
// when it is not given; an empty value is a value, for the rules about values to judge.
struct Required {
  std::string_view type;
  std::string_view field;
  std::string_view what;        // what the field holds, as the refusal says it
  std::string_view user_title;  // as the platform's users are told
  std::string_view user_message;
};

constexpr Required REQUIRED[] = {
    {"Campaign", "name", "the campaign's name", "Missing name", "Give the campaign a name."},
    {"Campaign", "objective", "the campaign's objective", "Missing objective",
     "Say what the campaign is for: give it an objective."},
};

std::optional<Json> required_given(const Store&, const std::string& type, const Json& fields,
                                   const Json* changes) {
  for (const Required& r : REQUIRED) {
    const std::string field(r.field);
    if (r.type != type || !touched(changes, field)) continue;
    if (!fields.value(field, Json()).is_null()) continue;
    return invalid_parameter("Param " + field + " is required: " + std::string(r.what) + ".",
                             std::string(r.user_title), std::string(r.user_message));
  }
  return std::nullopt;
}

// A record that names its parent by a field names one that is there.
std::optional<Json> parents_named(const Store& store, const std::string& type, const Json& fields,
                                  const Json* changes) {
  for (const auto& ref : kb::REFERENCES) {
    if (ref.child_type != type || !touched(changes, ref.field)) continue;
    const std::string field(ref.field);
    const Json id = fields.value(field, Json());
    if (!store.named(id, ref.parent_type)) return no_such(field, id, ref.parent_type);
  }
  return std::nullopt;
}

// A campaign with a budget has no ad set with one of its own, whichever side the second budget
// comes from.
std::optional<Json> one_budget(const Store& store, const std::string& type, const Json& fields,
                               const Json* changes) {
  if (!sets_budget(fields) ||
      !(touched(changes, "daily_budget") || touched(changes, "lifetime_budget") ||
        (type == "Tranche" && touched(changes, "campaign_id"))))
    return std::nullopt;
  if (type == "Tranche") {
    const Json id = fields.value("campaign_id", Json());
    const Node* campaign = store.named(id, "Campaign");
    if (!campaign || !sets_budget(campaign->fields)) return std::nullopt;
    const std::string named = text_of(id);
    return invalid_parameter(
        "More than one budget specified: campaign " + named +
            " has a budget of its own, so an ad set under it cannot have a daily_budget or "
            "lifetime_budget.",
        "More than one budget specified",
        "Campaign " + named +
            " has a campaign budget. Leave the ad set's budget out, or remove the campaign's "
            "budget first.");
  }
  // A campaign being made has no ad sets yet.
  if (type != "Campaign" || !fields.contains("id")) return std::nullopt;
  const std::string campaign = text_of(fields["id"]);
  for (const std::string& id : store.order) {
    const Node& n = store.nodes.at(id);
    if (n.type != "Tranche" || !sets_budget(n.fields)) continue;
    for (const auto& ref : kb::REFERENCES) {
      if (ref.child_type != n.type || ref.parent_type != type) continue;
      const Node* above = store.above(n, ref);
      if (!above || text_of(above->fields.at("id")) != campaign) continue;
      return invalid_parameter(
          "More than one budget specified: ad set " + id + " under campaign " + campaign +
              " has a budget of its own, so the campaign cannot have a daily_budget or "
              "lifetime_budget.",
          "More than one budget specified",
          "Ad set " + id +
              " has a budget of its own. Leave the campaign's budget out, or remove the ad sets' "
              "budgets first.");
    }
  }
  return std::nullopt;
}

// An ad shows a creative of the account.
std::optional<Json> creative_named(const Store& store, const std::string& type, const Json& fields,
                                   const Json* changes) {
  if (type != "Ad" || !touched(changes, "creative")) return std::nullopt;
  const Json creative = fields.value("creative", Json());
  Json id;
  if (creative.is_object())
    id = creative.contains("creative_id") ? creative["creative_id"] : creative.value("id", Json());
  if (!store.named(id, "AdCreative")) return no_such("creative", id, "AdCreative");
  return std::nullopt;
}

// A creative speaks for a page that the account's business owns or serves as a client's. An
// account that names no business (one a test stores bare) may use any page.
std::optional<Json> page_usable(const Store& store, const std::string& type, const Json& fields,
                                const Json* changes) {
  if (type != "AdCreative" || !touched(changes, "object_story_spec")) return std::nullopt;
  const Json story = fields.value("object_story_spec", Json());
  if (!story.is_object() || !story.contains("page_id")) return std::nullopt;
  const Node* account = store.find("act_" + text_of(fields.value("account_id", Json(""))));
  if (!account) return std::nullopt;
  const Json business = account->fields.value("business", Json());
  if (!business.is_object() || !business.contains("id")) return std::nullopt;
  const std::string page = text_of(story["page_id"]);
  const Node* n = store.named(story["page_id"], "Page");
  if (n && n->parent == text_of(business["id"]) &&
      (n->edge == "owned_pages" || n->edge == "client_pages"))
    return std::nullopt;
  return invalid_parameter("Param object_story_spec[page_id] must be a page that the ad account " +
                               account->fields.at("id").get<std::string>() + " may use, not '" +
                               page + "'.",
                           "Invalid page",
                           "The ad account may not use the page '" + page +
                               "'. Use a page of its business, or a client page it serves.");
}

// A product set's filter is a JSON object.
std::optional<Json> filter_is_json(const Store&, const std::string& type, const Json& fields,
                                   const Json* changes) {
  if (type != "CatalogSlice" || !touched(changes, "filter")) return std::nullopt;
  // An empty filter is none.
  auto filter = fields.find("filter");
  if (filter == fields.end() || filter->is_object() || *filter == "") return std::nullopt;
  return invalid_parameter(
      "Param filter must be a JSON object, not '" + text_of(*filter) + "'.", "Invalid filter",
      "The product set's filter is not a JSON object: '" + text_of(*filter) + "'.");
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

Json stored_value(const std::string& key, const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  std::string t = trim(text);
  if (!t.empty() && (t.front() == '{' || t.front() == '['))
    if (std::optional<Json> parsed = read_json(t, key)) return *parsed;
  return text;
}

std::optional<Json> check_fields(const Store& store, const std::string& type, const Json& fields,
                                 const Json* changes) {
  for (auto rule :
       {required_given, parents_named, one_budget, creative_named, page_usable, filter_is_json})
    if (std::optional<Json> refused = rule(store, type, fields, changes)) return refused;
  return std::nullopt;
}

std::optional<Json> delete_refusal(const Node& n) {
  for (const char* kept : {"Ledger", "User", "Business", "Page"})
    if (n.type == kept) return unknown_id(text_of(n.fields.at("id")), "delete");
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
  // The ad set above an ad, and the campaign above either: named by a field, else the parent.
  const Node* adset = nullptr;
  const Node* campaign = nullptr;
  for (const auto& ref : kb::REFERENCES) {
    if (ref.child_type != n.type) continue;
    if (ref.parent_type == "Tranche") adset = store.above(n, ref);
    if (ref.parent_type == "Campaign") campaign = store.above(n, ref);
  }
  if (n.type == "Ad") campaign = store.named(n.fields.value("campaign_id", Json()), "Campaign");
  for (const auto& ref : kb::REFERENCES)
    if (!campaign && adset && ref.child_type == "Tranche") campaign = store.above(*adset, ref);
  std::optional<std::string> pause;
  if (adset && adset->fields.value("status", Json()) == "PAUSED") pause = "ADSET_PAUSED";
  if (campaign && campaign->fields.value("status", Json()) == "PAUSED") pause = "CAMPAIGN_PAUSED";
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
