#pragma once
// The platform's rules about records: what it refuses, what it shows beyond what is stored
// (effective status, a creative's texts) and what it fills in. A new refusal is one function here,
// called by check_fields.
#include <optional>
#include <string>
#include <string_view>

#include "store.hpp"

namespace sim {

// Like the platform: JSON objects, lists and booleans are kept parsed, numbers and the rest as
// text.
// `key` names the field in a refusal of a value nested too deep.
Json stored_value(const std::string& key, const std::string& text);

// Why the platform would refuse a record of `type` holding `fields`, if it would: a field it
// requires missing, a record it names that is not there or not of the right kind, a second
// budget (a campaign's and an ad set's), a page the account may not use, a product set's filter
// that is not JSON. A create passes its fields; an update passes the stored record with its
// changes merged in, and the changes as `changes`: only the rules that read a changed field are
// applied, so that a record stored as it was before a rule still takes an update of its other
// fields.
std::optional<Json> check_fields(const Store& store, const std::string& type, const Json& fields,
                                 const Json* changes = nullptr);

// Why the platform would refuse to delete `n`, if it would: an ad account, a user, a business or
// a page cannot be deleted.
std::optional<Json> delete_refusal(const Node& n);

// The platform shows a record's status as its effective_status, unless the record carries its
// own (an ad of a paused campaign: CAMPAIGN_PAUSED).
void derive_effective_status(const std::string& type, Json& fields);

// What the platform shows of a record beyond what is stored: a creative is ACTIVE unless made
// otherwise, and an active ad set or ad shows a pause above it, the campaign's first.
Json shown(const Store& store, const Node& n);

// A creative's `title` and `body` follow the story it was last given, as on the platform.
void fill_story_texts(Json& fields);

// The records the platform dates: `created_time` when made, and `updated_time` on every change
// where it keeps one.
struct Dated {
  std::string_view type;
  bool keeps_updated_time;
};
const Dated* dated(const std::string& type);

// Whether the bytes start as a JPEG, PNG, GIF, BMP or WebP image does.
bool is_image(std::string_view content);

}  // namespace sim
