// The story spec that `creative update` rebuilds: one content part, chosen by the changes and the
// stored spec, with each value either given anew or carried over from the stored part.
#include "orvo/commands/creative_story.hpp"

#include <optional>
#include <string>

#include "kinnet_business/json.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"
#include "orvo/values.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::Json;

// A stored member of a mapping, or `fallback` when the mapping lacks it.
Json stored(const Json& part, const char* key, const Json& fallback = nullptr) {
  if (!part.is_object()) return fallback;
  auto it = part.find(key);
  return it != part.end() ? *it : fallback;
}

// The stored content part under `key` as a mapping (anything else reads as an empty one).
Json stored_part(const Json& spec, const char* key) {
  Json part = stored(spec, key);
  return part.is_object() ? part : Json::object();
}

// KEY = `fresh` when non-empty, else the stored value when non-empty; absent otherwise.
void fresh_or_stored(Json& out, const char* key, const std::optional<std::string>& fresh,
                     const Json& part) {
  if (nonempty(fresh)) {
    out[key] = *fresh;
  } else if (truthy(stored(part, key))) {
    out[key] = part.at(key);
  }
}

// KEY = `given` when the option was given (empty text too), else the stored value when non-empty.
void given_or_stored(Json& out, const char* key, const std::optional<std::string>& given,
                     const Json& part, const char* stored_key) {
  if (given) {
    out[key] = *given;
  } else if (truthy(stored(part, stored_key))) {
    out[key] = part.at(stored_key);
  }
}

// `fresh` when non-empty, else the stored value, else empty text.
Json fresh_else_stored(const std::optional<std::string>& fresh, const Json& part, const char* key) {
  return nonempty(fresh) ? Json(*fresh) : stored(part, key, "");
}

}  // namespace

Json call_to_action_object(const std::string& type, const Json& link, bool with_value) {
  Json cta = {{"type", upper(type)}};
  if (with_value) cta["value"] = {{"link", link}};
  return cta;
}

bool StoryTexts::any() const {
  return nonempty(ad_body) || nonempty(ad_title) || nonempty(link_url) ||
         nonempty(ad_description) || nonempty(call_to_action) || nonempty(lumora_user_id);
}

Json rebuild_story_spec(const Json& existing_spec, const StoryTexts& texts,
                        const std::string& image_hash, const std::string& video_id) {
  const std::optional<std::string> new_image =
      image_hash.empty() ? std::nullopt : std::optional<std::string>(image_hash);
  Json spec = {{"page_id", stored(existing_spec, "page_id", "")}};
  if (nonempty(texts.lumora_user_id)) {
    spec["lumora_user_id"] = *texts.lumora_user_id;
  } else if (existing_spec.contains("lumora_user_id")) {
    spec["lumora_user_id"] = existing_spec.at("lumora_user_id");
  }

  if (!video_id.empty()) {
    // A new video: nothing of another kind of part, nor the stored call-to-action, carries over.
    const Json existing_video = stored_part(existing_spec, "video_data");
    const Json link = fresh_else_stored(texts.link_url, existing_video, "link_url");
    Json video = {{"video_id", video_id},
                  {"message", fresh_else_stored(texts.ad_body, existing_video, "message")},
                  {"title", fresh_else_stored(texts.ad_title, existing_video, "title")}};
    fresh_or_stored(video, "description", texts.ad_description, existing_video);
    if (truthy(link)) video["link_url"] = link;
    if (nonempty(texts.call_to_action))
      video["call_to_action"] = call_to_action_object(*texts.call_to_action, link, truthy(link));
    spec["video_data"] = video;
  } else if (existing_spec.contains("link_data") || nonempty(texts.link_url)) {
    const Json existing_link = stored_part(existing_spec, "link_data");
    const Json link = fresh_else_stored(texts.link_url, existing_link, "link");
    Json link_data = {{"link", link}};
    given_or_stored(link_data, "message", texts.ad_body, existing_link, "message");
    given_or_stored(link_data, "name", texts.ad_title, existing_link, "name");
    given_or_stored(link_data, "description", texts.ad_description, existing_link, "description");
    fresh_or_stored(link_data, "image_hash", new_image, existing_link);
    if (nonempty(texts.call_to_action)) {
      link_data["call_to_action"] = call_to_action_object(*texts.call_to_action, link, true);
    } else {
      fresh_or_stored(link_data, "call_to_action", std::nullopt, existing_link);
    }
    spec["link_data"] = link_data;
  } else if (existing_spec.contains("video_data")) {
    const Json existing_video = stored_part(existing_spec, "video_data");
    const Json link = stored(existing_video, "link_url");
    Json video = {{"video_id", stored(existing_video, "video_id", "")}};
    given_or_stored(video, "message", texts.ad_body, existing_video, "message");
    given_or_stored(video, "title", texts.ad_title, existing_video, "title");
    given_or_stored(video, "description", texts.ad_description, existing_video, "description");
    if (truthy(link)) video["link_url"] = link;
    fresh_or_stored(video, "image_hash", new_image, existing_video);
    if (nonempty(texts.call_to_action)) {
      video["call_to_action"] = call_to_action_object(*texts.call_to_action, link, truthy(link));
    } else {
      fresh_or_stored(video, "call_to_action", std::nullopt, existing_video);
    }
    spec["video_data"] = video;
  } else {
    // A photo takes no headline, description or call-to-action.
    const Json existing_photo = stored_part(existing_spec, "photo_data");
    Json photo = Json::object();
    fresh_or_stored(photo, "image_hash", new_image, existing_photo);
    given_or_stored(photo, "caption", texts.ad_body, existing_photo, "caption");
    spec["photo_data"] = photo;
  }
  return spec;
}

}  // namespace orvo::commands
