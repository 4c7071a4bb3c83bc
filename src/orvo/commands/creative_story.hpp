#pragma once
// The creative group's story spec: the call-to-action part, and the spec that `creative update`
// rebuilds from the stored one.
#include <optional>
#include <string>

#include "kinnet_business/json.hpp"

namespace orvo::commands {

// {"type": TYPE} and, when asked, "value": {"link": LINK}.
kinnet_business::Json call_to_action_object(const std::string& type,
                                            const kinnet_business::Json& link, bool with_value);

// The story texts that `creative update` takes, as given on its command line.
struct StoryTexts {
  std::optional<std::string> ad_body;
  std::optional<std::string> ad_title;
  std::optional<std::string> link_url;
  std::optional<std::string> ad_description;
  std::optional<std::string> call_to_action;
  std::optional<std::string> lumora_user_id;

  // Whether any of them changes the story (an empty text changes nothing).
  bool any() const;
};

// The story spec that replaces `existing_spec` (the stored one, a mapping): the stored page, and
// the one content part that the changes and the stored spec select, its values taken from `texts`
// where given and carried over from the stored part otherwise. `image_hash` and `video_id` name a
// file just uploaded, or are empty.
kinnet_business::Json rebuild_story_spec(const kinnet_business::Json& existing_spec,
                                         const StoryTexts& texts, const std::string& image_hash,
                                         const std::string& video_id);

}  // namespace orvo::commands
