// The `creative` group: list, get, create, update and delete ad creatives. The media uploads live
// in creative_media, the story spec that update rebuilds in creative_story.
#include "orvo/commands/creative.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/commands/commands.hpp"
#include "orvo/commands/creative_media.hpp"
#include "orvo/commands/creative_story.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"

namespace orvo::commands {

namespace {

using kinnet_business::AdCreative;
using kinnet_business::Json;
using kinnet_business::KinnetRequestError;
using kinnet_business::Ledger;
using F = AdCreative::Field;

// Fields requested by list and get, and by update for the stored creative and its read-back.
const std::vector<std::string> CREATIVE_FIELDS = {
    "name",          "id",         "effective_object_story_id", "status",
    "thumbnail_url", "image_hash", "object_story_spec",         "asset_feed_spec",
    "title",         "body"};
// Table columns of list, get and update; the create paths render without columns.
const std::vector<std::string> CREATIVE_COLUMNS = {"name", "id", "status", "title", "body"};

// Choices for --call-to-action on create and update and for the repeatable --call-to-actions;
// create_dco upper-cases each chosen value before sending.
const std::vector<std::string> CALL_TO_ACTION_TYPES = {
    "APPLY_NOW",  "BOOK_TRAVEL", "BUY_NOW",   "CONTACT_US", "DOWNLOAD", "GET_OFFER", "GET_QUOTE",
    "LEARN_MORE", "NO_BUTTON",   "OPEN_LINK", "SHOP_NOW",   "SIGN_UP",  "SUBSCRIBE", "WATCH_MORE"};

// Most values of each kind that a dynamic creative accepts (inclusive).
constexpr std::size_t DCO_MAX_IMAGES = 10;
constexpr std::size_t DCO_MAX_VIDEOS = 10;
constexpr std::size_t DCO_MAX_TITLES = 5;
constexpr std::size_t DCO_MAX_BODIES = 5;
constexpr std::size_t DCO_MAX_DESCRIPTIONS = 5;
// create_dco compares each list's size with these using >, so exactly the limit passes: five
// titles are accepted, six fail.
constexpr std::size_t DCO_MAX_CTAS = 5;

// Choices for --ad-format; create_dco sends the chosen one as the single entry of "ad_formats".
const std::vector<std::string> AD_FORMATS = {"SINGLE_IMAGE", "SINGLE_VIDEO", "CAROUSEL",
                                             "AUTOMATIC_FORMAT"};
// Choices for --authorization-category; build_common_creative_params upper-cases the value before
// sending it.
const std::vector<std::string> AUTHORIZATION_CATEGORIES = {
    "NONE", "POLITICAL", "POLITICAL_WITH_DIGITALLY_CREATED_MEDIA"};
// Choices for the create --status flag; update registers its own identical list inline.
const std::vector<std::string> CREATIVE_STATUSES = {"ACTIVE", "PAUSED"};
// Lower-case choices for --applink-treatment, registered with any_case set;
// build_common_creative_params lower-cases the value, so WEB_ONLY is sent as web_only.
const std::vector<std::string> APPLINK_TREATMENTS = {"automatic", "deeplink_with_appstore_fallback",
                                                     "deeplink_with_web_fallback", "web_only"};

// Group help for CREATIVE_GROUP; its first line is the summary the `ads` help shows for this
// group.
const char* const CREATIVE_HELP =
    "Manage ad creatives.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads creative list\n"
    "        orvo ads creative get CREATIVE_ID\n"
    "        orvo ads creative create --name \"My Creative\" --image ./banner.jpg \\\n"
    "          --page-id PAGE_ID --body \"Check this out!\" --link-url https://example.com\n"
    "        orvo ads creative update CREATIVE_ID --name \"Updated Name\"\n"
    "        orvo ads creative delete CREATIVE_ID\n";

const char* const LIST_HELP =
    "List ad creatives in the ad account.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads creative list\n"
    "        orvo ads creative list --limit 25\n"
    "        orvo --output json ads creative list\n";

const char* const GET_HELP =
    "Get details for a specific ad creative.\n"
    "\n"
    "    \b\n"
    "    Example:\n"
    "        orvo ads creative get 123456\n"
    "        orvo --output json ads creative get 123456\n";

// Describes the four create modes that create dispatches between; its DCO limits line gives the
// same numbers as the DCO_MAX_ constants.
const char* const CREATE_HELP =
    "Create an ad creative with image/video and ad copy, or a DCO creative.\n"
    "\n"
    "    \b\n"
    "    Standard creative examples:\n"
    "        orvo ads creative create --name \"Summer Sale\" --image ./banner.jpg \\\n"
    "          --page-id 123456 --body \"50% off everything!\" \\\n"
    "          --link-url https://example.com/sale --title \"Summer Sale - Up to 50% Off\" \\\n"
    "          --call-to-action SHOP_NOW\n"
    "    \b\n"
    "        orvo ads creative create --name \"Video Ad\" --video ./promo.mp4 \\\n"
    "          --page-id 123456 --body \"Watch now!\" \\\n"
    "          --link-url https://example.com/new --title \"Introducing Our New Product\" \\\n"
    "          --call-to-action LEARN_MORE\n"
    "\n"
    "    \b\n"
    "    Dynamic Creative Optimization (DCO) examples:\n"
    "        # NOTE: a DCO creative can only run in a Dynamic Creative ad set — create\n"
    "        # the ad set with `orvo ads tranche create ... --dynamic-creative`.\n"
    "        # ad_format is auto-detected from the media (here: SINGLE_IMAGE).\n"
    "        orvo ads creative create --name \"DCO Creative\" --page-id 123456 \\\n"
    "          --link-url https://example.com \\\n"
    "          --images ./img1.jpg --images ./img2.jpg --images ./img3.jpg \\\n"
    "          --titles \"Title A\" --titles \"Title B\" \\\n"
    "          --bodies \"Body 1\" --bodies \"Body 2\" \\\n"
    "          --call-to-actions SHOP_NOW --call-to-actions LEARN_MORE\n"
    "\n"
    "    \b\n"
    "    Boost an existing post (no media upload, no --page-id):\n"
    "        # Existing Kinnet Page post\n"
    "        orvo ads creative create --name \"Boost Post\" \\\n"
    "          --object-story-id 123456_789012\n"
    "        # Existing Lumora post\n"
    "        orvo ads creative create --name \"Boost LM\" \\\n"
    "          --source-lumora-media-id 17900000000000000\n"
    "\n"
    "    \b\n"
    "    Catalog / dynamic product ad (DPA):\n"
    "        orvo ads creative create --name \"Catalog Ad\" --page-id 123456 \\\n"
    "          --catalog-slice-id 555 --link-url https://example.com/shop \\\n"
    "          --body \"Shop our catalog\"\n"
    "\n"
    "    \b\n"
    "    Advanced (raw JSON) — for shapes the shortcut flags don't cover:\n"
    "        # Full Optiva+ enhancement control\n"
    "        orvo ads creative create --name \"OptivaPlus\" --page-id 123456 \\\n"
    "          --asset-feed-spec @feed.json \\\n"
    "          --degrees-of-freedom-spec @dof.json\n"
    "\n"
    "    \b\n"
    "    Modes:\n"
    "      Standard: --image/--video + single --body/--title/etc.\n"
    "      DCO: --images/--titles/--bodies/etc. (Orvo tests combinations).\n"
    "      Existing post: --object-story-id / --source-lumora-media-id /\n"
    "        --lumora-permalink-url (reuses an organic post).\n"
    "      Raw JSON: --object-story-spec / --asset-feed-spec (escape hatch for\n"
    "        carousels, deep links, custom feeds; replaces the shortcut flags).\n"
    "    DCO limits: 10 images/videos, 5 titles, 5 bodies, 5 descriptions, 5 CTAs.\n"
    "\n"
    "    \b\n"
    "    Performance & compliance flags (work with any mode) — when to use each:\n"
    "      --degrees-of-freedom-spec  Raw JSON to opt into Optiva+ creative\n"
    "                                 enhancements (individual creative_features_spec\n"
    "                                 features, each OPT_IN / OPT_OUT).\n"
    "      --contextual-multi-ads     Allow this ad to appear alongside related ads in\n"
    "                                 feed. Use to add reach/liquidity on broad\n"
    "                                 Optiva+ campaigns.\n"
    "      --status                   Stage a creative as PAUSED before any ad uses\n"
    "                                 it; omit to let it default to ACTIVE.\n"
    "      --applink-treatment        Only for deep-linked app-promotion creatives —\n"
    "                                 controls the no-app-installed fallback.\n"
    "      --url-tags                 UTM/tracking params for the destination link.\n"
    "      --authorization-category   Required for political / social-issue ads.\n"
    "      --catalog-slice-id         Catalog product set for dynamic ads (DPA).\n";

const char* const UPDATE_HELP =
    "Update an existing ad creative.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads creative update 123456 --body \"Updated copy\" --title \"New Title\"\n"
    "        orvo ads creative update 123456 --image ./new-banner.jpg\n"
    "\n"
    "    \b\n"
    "    Only the fields you specify will be updated. Note that Orvo's API\n"
    "    has restrictions on which fields can be updated after creation —\n"
    "    some changes may require creating a new creative instead.\n";

const char* const DELETE_HELP =
    "Delete an ad creative.\n"
    "\n"
    "    \b\n"
    "    Examples:\n"
    "        orvo ads creative delete 123456\n"
    "        orvo ads creative delete 123456 --force\n"
    "\n"
    "    \b\n"
    "    You will be prompted to confirm unless --force is used.\n"
    "    Creatives that are in use by active ads cannot be deleted.\n";

// Describes the detection done in create_dco: images alone give SINGLE_IMAGE, videos alone
// SINGLE_VIDEO, and both need the flag.
const char* const AD_FORMAT_HELP =
    "DCO ad format. A DCO asset feed requires exactly one format; the CLI auto-detects it from "
    "your media (SINGLE_IMAGE for --images, SINGLE_VIDEO for --videos), so you normally omit "
    "this. Set it explicitly for CAROUSEL/AUTOMATIC_FORMAT, or when you pass both --images and "
    "--videos.";

// Used by update when none of the name, media, story or status options carries non-empty text.
const char* const NO_FIELDS_TO_UPDATE =
    "No fields to update. Provide at least one of:\n"
    "  --name, --body, --title, --link-url, --description,\n"
    "  --call-to-action, --image, --video, --lumora-user-id, --status";

// Ten by default, unlike the 25 of the catalog commands; sent as "limit" on the creatives request.
struct ListOptions {
  std::int64_t limit = 10;
};

struct GetOptions {
  std::string creative_id;
};

// Holds the options of every create mode at once; create decides which builder runs from the
// options that are non-empty, and the builders reject combinations that do not fit.
struct CreateOptions {
  std::optional<std::string> name;
  std::optional<std::string> image_path;
  std::optional<std::string> video_path;
  std::optional<std::string> page_id;
  std::optional<std::string> ad_body;
  std::optional<std::string> ad_title;
  std::optional<std::string> link_url;
  std::optional<std::string> ad_description;
  std::optional<std::string> call_to_action;
  std::optional<std::string> lumora_user_id;
  // The DCO lists keep the order in which their flags were repeated, and create_dco uploads or
  // sends their entries in that order.
  std::vector<std::string> dco_images;
  std::vector<std::string> dco_titles;
  std::vector<std::string> dco_bodies;
  std::vector<std::string> dco_descriptions;
  std::vector<std::string> dco_ctas;
  std::vector<std::string> dco_videos;
  // Only consulted by the DCO builder; when left out, the format is derived from which media lists
  // are non-empty.
  std::optional<std::string> ad_format;
  std::optional<std::string> object_story_id;
  std::optional<std::string> source_lumora_media_id;
  std::optional<std::string> lumora_permalink_url;
  std::optional<std::string> catalog_slice_id;
  std::optional<std::string> url_tags;
  std::optional<std::string> authorization_category;
  // Unset when neither --contextual-multi-ads nor --no-contextual-multi-ads is given, so the field
  // is not sent; true maps to OPT_IN and false to OPT_OUT.
  std::optional<bool> contextual_multi_ads;
  std::optional<std::string> status;
  std::optional<std::string> applink_treatment;
  // These three hold JSON text or @path; load_creative_json_arg turns each into an object and
  // rejects anything else.
  std::optional<std::string> object_story_spec_json;
  std::optional<std::string> asset_feed_spec_json;
  std::optional<std::string> dof_spec_json;
};

// Name, media and status sit at the top level, while the story texts are grouped so update can
// test them together with story.any() and hand them to rebuild_story_spec.
struct UpdateOptions {
  std::string creative_id;
  std::optional<std::string> name;
  std::optional<std::string> image_path;
  std::optional<std::string> video_path;
  StoryTexts story;
  std::optional<std::string> status;
};

struct DeleteOptions {
  std::string creative_id;
  bool force = false;
};

// The path as a path object writes it: repeated separators, "." components and a trailing
// separator dropped ("" and "./" name ".").
std::string normalised_path(const std::string& text) {
  // Built piece by piece from the '/'-separated parts, skipping empty parts and "."; for example
  // "./specs//feed.json/" gives "specs/feed.json".
  std::string out;
  for (const std::string& piece : split(text, '/')) {
    if (piece.empty() || piece == ".") continue;
    out += (out.empty() ? "" : "/") + piece;
  }
  // A leading separator produced an empty first part that was skipped, so it is put back here; "/"
  // alone gives "/" and "/a/./b" gives "/a/b".
  if (!text.empty() && text.front() == '/') return "/" + out;
  return out.empty() ? "." : out;
}

// The settings that every create mode shares, in the order the platform receives them.
Json build_common_creative_params(const CreateOptions& o, const std::optional<Json>& dof_spec) {
  // Each setting goes in only when it was given with non-empty text, so an empty --url-tags is not
  // sent.
  Json params = Json::object();
  if (nonempty(o.url_tags)) params[F::url_tags] = *o.url_tags;
  if (nonempty(o.authorization_category))
    params[F::authorization_category] = upper(*o.authorization_category);
  if (nonempty(o.catalog_slice_id)) params[F::catalog_slice_id] = *o.catalog_slice_id;
  // The degrees-of-freedom spec arrives already parsed by create, which loaded it from JSON text
  // or an @file.
  if (dof_spec) params[F::degrees_of_freedom_spec] = *dof_spec;
  // Upper-cased like the authorization category; PAUSED is sent as PAUSED.
  if (nonempty(o.status)) params[F::status] = upper(*o.status);
  if (nonempty(o.applink_treatment)) params[F::applink_treatment] = lower(*o.applink_treatment);
  // Tests whether the optional bool is set rather than its value, so --no-contextual-multi-ads
  // still sends OPT_OUT.
  if (o.contextual_multi_ads) {
    params[F::contextual_multi_ads] = {
        {"enroll_status", *o.contextual_multi_ads ? "OPT_IN" : "OPT_OUT"}};
  }
  return params;
}

// Copies every top-level key of `more` into params, replacing any entry with the same key; a
// nested object is replaced whole, not merged.
void merge(Json& params, const Json& more) {
  for (const auto& [key, value] : more.items()) params[key] = value;
}

// Sends the one create request and shows the new creative; `kind` is "creative" or "DCO creative".
void create_and_show(Context& ctx, const Ledger& ledger, const Json& params,
                     const std::string& kind, const std::string& name) {
  // Default-constructed here, assigned inside the run_change lambda and read by show_created
  // afterwards.
  kinnet_business::Made<AdCreative> created;
  // No extra arguments go to list_command here, unlike the catalog groups, which pass
  // --catalog-id.
  run_change(
      ctx, [&] { created = ledger.create_ad_creative(params); }, list_command(ctx),
      /*with_user_message=*/true);
  show_created(ctx, created, kind, name, std::nullopt);
}

// Checks run in this order, existing-post flags first, then the DCO shortcuts, then the story-spec
// conflicts, and each ends in a usage failure.
void create_raw_dispatch(Context& ctx, const std::string& account_id, const CreateOptions& o,
                         bool is_existing, bool is_dco, bool has_shortcut_content,
                         const Json& common_params) {
  if (is_existing) {
    fail_usage(ctx,
               "Raw spec flags (--object-story-spec / --asset-feed-spec) cannot be combined with "
               "existing-post flags.");
  }
  if (is_dco) {
    fail_usage(
        ctx,
        "--asset-feed-spec replaces the --images/--titles/--bodies/... shortcuts; don't combine "
        "them.");
  }
  // Only --object-story-spec conflicts with the shortcuts and --page-id; --asset-feed-spec on its
  // own may be paired with --page-id.
  if (nonempty(o.object_story_spec_json) && (has_shortcut_content || nonempty(o.page_id))) {
    fail_usage(ctx,
               "--object-story-spec is the complete story spec; omit the "
               "--page-id/--image/--video/--body/--title/--link-url/--description/--call-to-action "
               "shortcuts (set them inside the JSON instead).");
  }
  const std::string name = o.name.value_or("");
  Json params = {{F::name, name}};
  merge(params, common_params);
  // The story spec comes from the raw JSON when it is given; otherwise a spec holding just the
  // identity is built so that a raw asset feed still has a page or account, e.g. --asset-feed-spec
  // @f.json --page-id 12 gives {"page_id":"12"}.
  if (nonempty(o.object_story_spec_json)) {
    params[F::object_story_spec] =
        load_creative_json_arg(ctx, *o.object_story_spec_json, "--object-story-spec");
  } else if (nonempty(o.page_id) || nonempty(o.lumora_user_id)) {
    Json identity = Json::object();
    if (nonempty(o.page_id)) identity["page_id"] = *o.page_id;
    if (nonempty(o.lumora_user_id)) identity["lumora_user_id"] = *o.lumora_user_id;
    params[F::object_story_spec] = identity;
  }
  if (nonempty(o.asset_feed_spec_json)) {
    params[F::asset_feed_spec] =
        load_creative_json_arg(ctx, *o.asset_feed_spec_json, "--asset-feed-spec");
  }
  // The account is looked up only after every check and all JSON loading have run.
  const Ledger ledger = api::get_ad_account(account_id);
  create_and_show(ctx, ledger, params, "creative", name);
}

// Builds the name plus the common settings, then adds each existing-post ID that was given.
void create_from_existing(Context& ctx, const std::string& account_id, const CreateOptions& o,
                          const Json& common_params) {
  const Ledger ledger = api::get_ad_account(account_id);
  const std::string name = o.name.value_or("");
  Json params = {{F::name, name}};
  merge(params, common_params);
  if (nonempty(o.object_story_id)) params[F::object_story_id] = *o.object_story_id;
  if (nonempty(o.source_lumora_media_id))
    params[F::source_lumora_media_id] = *o.source_lumora_media_id;
  if (nonempty(o.lumora_permalink_url)) params[F::lumora_permalink_url] = *o.lumora_permalink_url;
  // Here the account ID sits at the top level of the request, whereas the other builders put it
  // inside object_story_spec.
  if (nonempty(o.lumora_user_id)) params[F::lumora_user_id] = *o.lumora_user_id;
  create_and_show(ctx, ledger, params, "creative", name);
}

// Validates first, then uploads the media, then picks one story shape: video_data when a video was
// uploaded, link_data when there is a link, otherwise photo_data.
void create_standard(Context& ctx, const std::string& account_id, const CreateOptions& o,
                     const Json& common_params) {
  if (!nonempty(o.page_id)) fail_usage(ctx, "--page-id is required for image/video creatives.");
  if (nonempty(o.image_path) && nonempty(o.video_path))
    fail_usage(ctx, "Provide --image or --video, not both.");
  // Example: a command with only --page-id and --name fails here, while --body alone is enough for
  // a text-only creative.
  if (!nonempty(o.image_path) && !nonempty(o.video_path) && !nonempty(o.ad_body))
    fail_usage(ctx, "Provide at least --image, --video, or --body for the creative.");

  const Ledger ledger = api::get_ad_account(account_id);
  // Builds the error callback handed to upload_media: it ignores the file name and reports the
  // request error with the given prefix through api_error_report.
  const auto failure = [](const char* prefix) {
    return [prefix](const KinnetRequestError& e, const std::string&) {
      return api_error_report(e, /*with_user_message=*/true, prefix);
    };
  };
  std::string image_hash;
  std::string video_id;
  // Uploads run before the spec is built because the spec needs the returned image hash or video
  // ID.
  if (nonempty(o.image_path))
    image_hash =
        upload_media(ctx, ledger, *o.image_path, Media::image, failure("Image upload failed"));
  if (nonempty(o.video_path))
    video_id =
        upload_media(ctx, ledger, *o.video_path, Media::video, failure("Video upload failed"));

  const std::string link = o.link_url.value_or("");
  // Every shape starts from the page ID that the first check required.
  Json spec = {{"page_id", *o.page_id}};
  // The video shape wins over the link shape: with --video and --link-url the link goes inside
  // video_data as link_url, not into link_data.
  if (!video_id.empty()) {
    Json video = {{"video_id", video_id}};
    if (nonempty(o.ad_body)) video["message"] = *o.ad_body;
    if (nonempty(o.ad_title)) video["title"] = *o.ad_title;
    if (nonempty(o.ad_description)) video["description"] = *o.ad_description;
    if (!link.empty()) video["link_url"] = link;
    // The third argument tells call_to_action_object whether a link exists; in the link_data
    // branch it is always true.
    if (nonempty(o.call_to_action))
      video["call_to_action"] = call_to_action_object(*o.call_to_action, link, !link.empty());
    spec["video_data"] = video;
  } else if (!link.empty()) {
    Json link_data = {{"link", link}};
    if (nonempty(o.ad_body)) link_data["message"] = *o.ad_body;
    if (nonempty(o.ad_title)) link_data["name"] = *o.ad_title;
    if (nonempty(o.ad_description)) link_data["description"] = *o.ad_description;
    // An uploaded image combined with a link lands here as image_hash inside link_data.
    if (!image_hash.empty()) link_data["image_hash"] = image_hash;
    if (nonempty(o.call_to_action))
      link_data["call_to_action"] = call_to_action_object(*o.call_to_action, link, true);
    spec["link_data"] = link_data;
  } else {
    // Reached with no video and no link: only the image hash and the body, as caption, are sent;
    // title, description and call to action are dropped.
    Json photo = Json::object();
    if (!image_hash.empty()) photo["image_hash"] = image_hash;
    if (nonempty(o.ad_body)) photo["caption"] = *o.ad_body;
    spec["photo_data"] = photo;
  }
  if (nonempty(o.lumora_user_id)) spec["lumora_user_id"] = *o.lumora_user_id;

  const std::string name = o.name.value_or("");
  // Name and story spec come first, then the common settings are merged over them.
  Json params = {{F::name, name}, {F::object_story_spec, spec}};
  merge(params, common_params);
  create_and_show(ctx, ledger, params, "creative", name);
}

// {"KEY": value} for every value, in order.
Json wrapped(const std::vector<std::string>& values, const char* key) {
  Json list = Json::array();
  for (const auto& v : values) list.push_back({{key, v}});
  return list;
}

// Checks the required flags and the limits, fixes the ad format, uploads every file, then
// assembles an asset feed next to a story spec that carries only the identity.
void create_dco(Context& ctx, const std::string& account_id, const CreateOptions& o,
                const Json& common_params) {
  if (!nonempty(o.page_id)) fail_usage(ctx, "--page-id is required for DCO creatives.");
  if (!nonempty(o.link_url)) fail_usage(ctx, "--link-url is required for DCO creatives.");
  // References to the option lists, not copies, each paired with its limit and the words used in
  // the message.
  const struct {
    const std::vector<std::string>& values;
    std::size_t most;
    const char* what;
  } limits[] = {
      {o.dco_images, DCO_MAX_IMAGES, " images (got "},
      {o.dco_videos, DCO_MAX_VIDEOS, " videos (got "},
      {o.dco_titles, DCO_MAX_TITLES, " titles (got "},
      {o.dco_bodies, DCO_MAX_BODIES, " body texts (got "},
      {o.dco_descriptions, DCO_MAX_DESCRIPTIONS, " descriptions (got "},
      {o.dco_ctas, DCO_MAX_CTAS, " CTAs (got "},
  };
  for (const auto& limit : limits) {
    if (limit.values.size() > limit.most) {
      // Example: six --titles give "DCO supports up to 5 titles (got 6)."
      fail_usage(ctx, "DCO supports up to " + std::to_string(limit.most) + limit.what +
                          std::to_string(limit.values.size()) + ").");
    }
  }
  // Tested after the limits, so texts or CTAs without any media still fail here.
  if (o.dco_images.empty() && o.dco_videos.empty())
    fail_usage(ctx, "DCO requires at least one --images or --videos asset.");
  std::string ad_format;
  // Example: three --images and no --ad-format give SINGLE_IMAGE, one --video gives SINGLE_VIDEO,
  // and an explicit --ad-format carousel is sent upper-cased as CAROUSEL.
  if (nonempty(o.ad_format)) {
    ad_format = upper(*o.ad_format);
  } else if (!o.dco_images.empty() && !o.dco_videos.empty()) {
    fail_usage(
        ctx,
        "DCO with both --images and --videos needs an explicit --ad-format (e.g. SINGLE_VIDEO "
        "or AUTOMATIC_FORMAT) — an asset feed allows only one ad format.");
  } else {
    ad_format = o.dco_videos.empty() ? "SINGLE_IMAGE" : "SINGLE_VIDEO";
  }

  const Ledger ledger = api::get_ad_account(account_id);
  // Unlike the standard builder, this callback names the failing file, passing both the file name
  // and the error message through escape_controls.
  const auto failure = [](const char* prefix) {
    return [prefix](const KinnetRequestError& e, const std::string& file_name) {
      return prefix + escape_controls(file_name, false) + ": " +
             escape_controls(e.api_error_message(), false);
    };
  };
  // The feed always lists exactly one format.
  Json feed = {{"ad_formats", Json::array({ad_format})}};
  // Every image before every video, one file at a time, whatever the command-line order.
  if (!o.dco_images.empty()) {
    Json images = Json::array();
    for (const auto& path : o.dco_images) {
      // Each image is uploaded in turn, and its returned hash is stored under "hash".
      images.push_back({{"hash", upload_media(ctx, ledger, path, Media::image,
                                              failure("Image upload failed for "))}});
    }
    feed["images"] = images;
  }
  if (!o.dco_videos.empty()) {
    Json videos = Json::array();
    for (const auto& path : o.dco_videos) {
      videos.push_back({{"video_id", upload_media(ctx, ledger, path, Media::video,
                                                  failure("Video upload failed for "))}});
    }
    feed["videos"] = videos;
  }
  if (!o.dco_titles.empty()) feed["titles"] = wrapped(o.dco_titles, "text");
  if (!o.dco_bodies.empty()) feed["bodies"] = wrapped(o.dco_bodies, "text");
  // Texts are wrapped as {"text": ...} objects through wrapped, in their given order.
  if (!o.dco_descriptions.empty()) feed["descriptions"] = wrapped(o.dco_descriptions, "text");
  if (!o.dco_ctas.empty()) {
    Json types = Json::array();
    // Each CTA is upper-cased before it is sent.
    for (const auto& cta : o.dco_ctas) types.push_back(upper(cta));
    feed["call_to_action_types"] = types;
  }
  // The one --link-url becomes the only entry of link_urls.
  feed["link_urls"] = Json::array({{{"website_url", *o.link_url}}});

  // The story spec carries only the identity; all creative content is in the asset feed.
  Json spec = {{"page_id", *o.page_id}};
  if (nonempty(o.lumora_user_id)) spec["lumora_user_id"] = *o.lumora_user_id;

  const std::string name = o.name.value_or("");
  Json params = {{F::name, name}, {F::object_story_spec, spec}, {F::asset_feed_spec, feed}};
  merge(params, common_params);
  // The label "DCO creative" sets this result apart from the other modes' "creative".
  create_and_show(ctx, ledger, params, "DCO creative", name);
}

void list(Context& ctx, const ListOptions& o) {
  // The ad account is resolved before the request callable is made, so the lambda reads an ID that
  // is already known.
  const std::string account_id = require_ad_account(ctx);
  render_listing(
      ctx,
      [&] {
        return api::get_ad_account(account_id)
            .get_ad_creatives(CREATIVE_FIELDS, Json{{"limit", o.limit}});
      },
      CREATIVE_COLUMNS, NARROW_WITH_LIMIT);
}

void get(Context& ctx, const GetOptions& o) {
  // get takes the creative ID as given and needs no ad account, unlike list.
  AdCreative creative(o.creative_id);
  render_node(ctx, creative, CREATIVE_FIELDS, CREATIVE_COLUMNS);
}

// Resolves the account, loads the degrees-of-freedom spec and the common settings, then dispatches
// with the precedence raw JSON, existing post, DCO, standard.
void create(Context& ctx, const CreateOptions& o) {
  const std::string account_id = require_ad_account(ctx);
  std::optional<Json> dof_spec;
  // Loaded before dispatch, so a --degrees-of-freedom-spec that is not a JSON object is reported
  // before any mode check or upload.
  if (nonempty(o.dof_spec_json))
    dof_spec = load_creative_json_arg(ctx, *o.dof_spec_json, "--degrees-of-freedom-spec");
  const Json common_params = build_common_creative_params(o, dof_spec);

  const bool is_existing = nonempty(o.object_story_id) || nonempty(o.source_lumora_media_id) ||
                           nonempty(o.lumora_permalink_url);
  // Any single DCO list makes the command DCO, even --titles alone, which create_dco then rejects
  // for lack of media.
  const bool is_dco = !o.dco_images.empty() || !o.dco_titles.empty() || !o.dco_bodies.empty() ||
                      !o.dco_descriptions.empty() || !o.dco_ctas.empty() || !o.dco_videos.empty();
  // Either raw flag with text selects raw mode, whatever else is given.
  const bool is_raw = nonempty(o.object_story_spec_json) || nonempty(o.asset_feed_spec_json);

  if (is_raw) {
    // --page-id and --lumora-user-id are left out here: the raw dispatch checks --page-id on its
    // own and accepts --lumora-user-id as identity.
    const bool has_shortcut_content = nonempty(o.image_path) || nonempty(o.video_path) ||
                                      nonempty(o.ad_body) || nonempty(o.ad_title) ||
                                      nonempty(o.link_url) || nonempty(o.ad_description) ||
                                      nonempty(o.call_to_action);
    create_raw_dispatch(ctx, account_id, o, is_existing, is_dco, has_shortcut_content,
                        common_params);
  } else if (is_existing) {
    // Raw mode is tested first, so this conflict message only appears when no raw JSON flag is
    // set.
    if (is_dco) {
      fail_usage(ctx,
                 "Existing-post flags (--object-story-id, --source-lumora-media-id, "
                 "--lumora-permalink-url) cannot be combined with DCO flags.");
    }
    create_from_existing(ctx, account_id, o, common_params);
  } else if (is_dco) {
    create_dco(ctx, account_id, o, common_params);
  } else {
    create_standard(ctx, account_id, o, common_params);
  }
}

void update(Context& ctx, const UpdateOptions& o) {
  // The account is required even though the creative is addressed by ID, because media uploads go
  // through the account.
  const std::string account_id = require_ad_account(ctx);
  if (nonempty(o.image_path) && nonempty(o.video_path))
    fail_usage(ctx, "Provide --image or --video, not both.");
  // The image and video flags are tested by their text here, before anything is uploaded.
  if (!nonempty(o.name) && !nonempty(o.image_path) && !nonempty(o.video_path) && !o.story.any() &&
      !nonempty(o.status))
    fail_usage(ctx, NO_FIELDS_TO_UPDATE);

  AdCreative stored_creative(o.creative_id);
  // The stored creative is read before anything is uploaded, so its story spec can be carried over
  // into the rebuilt one.
  const Json stored = read_node(ctx, stored_creative, CREATIVE_FIELDS);
  const auto spec = stored.find(F::object_story_spec);
  // A stored spec that is not a mapping has nothing to carry over.
  const Json existing_spec = spec != stored.end() && spec->is_object() ? *spec : Json::object();
  // Used here only for the uploads; the update itself goes through the creative handle.
  const Ledger ad_account = api::get_ad_account(account_id);

  Json params = Json::object();
  if (nonempty(o.name)) params[F::name] = *o.name;
  if (nonempty(o.status)) params[F::status] = upper(*o.status);
  // The message is the prefix plus the escaped error message; the file name is not used.
  const auto failure = [](const char* prefix) {
    return [prefix](const KinnetRequestError& e, const std::string&) {
      return prefix + escape_controls(e.api_error_message(), false);
    };
  };
  std::string image_hash;
  std::string video_id;
  // Uploads happen only after the stored creative was read, and before the spec is rebuilt with
  // their results.
  if (nonempty(o.image_path))
    image_hash = upload_media(ctx, ad_account, *o.image_path, Media::image,
                              failure("Image upload failed: "));
  if (nonempty(o.video_path))
    video_id = upload_media(ctx, ad_account, *o.video_path, Media::video,
                            failure("Video upload failed: "));
  // The story spec is rebuilt from the stored one only when media or story texts changed; a name
  // or status change alone leaves it out of the request.
  if (!image_hash.empty() || !video_id.empty() || o.story.any()) {
    params[F::object_story_spec] = rebuild_story_spec(existing_spec, o.story, image_hash, video_id);
  }
  // Guards the case in which none of the steps above added a key.
  if (params.empty()) fail_usage(ctx, "No changes to apply.");

  // A second handle on the same ID, used for the write and for its read-back with CREATIVE_FIELDS.
  AdCreative creative(o.creative_id);
  update_node(ctx, creative, params, "Updated creative '" + o.creative_id + "'.", CREATIVE_FIELDS,
              CREATIVE_COLUMNS, ReadBackFailure::show_sent, /*with_user_message=*/true);
}

void remove(Context& ctx, const DeleteOptions& o) {
  AdCreative creative(o.creative_id);
  // Passes the name and id fields and name_or_id with the label "creative"; o.force controls the
  // confirmation prompt.
  delete_node(ctx, creative, "creative", {F::name, F::id}, name_or_id, "", o.force);
}

}  // namespace

// Defined outside the anonymous namespace, unlike the rest of the file; an argument starting with
// '@' names a file whose path is normalised first, and anything else is JSON text, e.g.
// "@./specs//dof.json" becomes "@specs/dof.json".
Json load_creative_json_arg(const Context& ctx, const std::string& value, const std::string& flag) {
  const bool from_file = !value.empty() && value.front() == '@';
  Json parsed =
      load_json_arg(ctx, from_file ? "@" + normalised_path(value.substr(1)) : value, flag);
  // Arrays, strings and numbers are rejected, so every raw spec that reaches a request is a JSON
  // object.
  if (!parsed.is_object()) fail_usage(ctx, flag + ": expected a JSON object (e.g. '{...}').");
  return parsed;
}

namespace {

// Each block gives one subcommand its own shared options object, captured by value in the callback
// so it lives as long as the command and is filled by the parser before the callback runs.
void add_commands(CLI::App& grp) {
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App& cmd = cli::command(grp, "list", LIST_HELP, [o](Context& ctx) { list(ctx, *o); });
    cli::integer(cmd, "-l,--limit", o->limit, "Maximum number of creatives to return.");
  }
  {
    auto o = std::make_shared<GetOptions>();
    CLI::App& cmd = cli::command(grp, "get", GET_HELP, [o](Context& ctx) { get(ctx, *o); });
    cli::argument(cmd, "CREATIVE_ID", o->creative_id);
  }
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App& cmd =
        cli::command(grp, "create", CREATE_HELP, [o](Context& ctx) { create(ctx, *o); });
    // The only required create flag; every other requirement depends on the mode and is checked in
    // the builders.
    cli::text(cmd, "--name", o->name, "Name for the ad creative.")->required();
    cli::existing_file(cmd, "--image", o->image_path,
                       "Path to an image file (jpg, png, gif, bmp, webp).");
    cli::existing_file(cmd, "--video", o->video_path,
                       "Path to a video file (mp4, mov, avi, mkv, wmv).");
    cli::text(cmd, "--page-id", o->page_id,
              "Kinnet Page ID for the ad's identity (required for new image/video/DCO "
              "creatives). List available pages with `orvo ads page list`.");
    cli::text(cmd, "--body", o->ad_body,
              "Primary text / ad copy shown above the media. Use on every standard creative; for "
              "a media-less text creative this is the only content.");
    cli::text(cmd, "--title", o->ad_title,
              "Headline shown below the media. Use for link and video ads; it is ignored for "
              "photo (page-post) creatives.");
    cli::text(cmd, "--link-url", o->link_url,
              "Destination URL when the ad is clicked. Providing it switches the creative to "
              "link-ad format (clickable card with a CTA button).");
    cli::text(cmd, "--description", o->ad_description,
              "Link description shown below the headline. Use to add a secondary line of "
              "supporting copy on link/video ads.");
    cli::choice(cmd, "--call-to-action", o->call_to_action, CALL_TO_ACTION_TYPES,
                "Call-to-action button type. Use whenever --link-url is set so the ad shows an "
                "actionable button (e.g. SHOP_NOW for sales, LEARN_MORE for traffic, SIGN_UP for "
                "leads).");
    cli::text(cmd, "--lumora-user-id", o->lumora_user_id,
              "Lumora account ID used as the ad identity. Use when the ad should run on Lumora "
              "placements under your LM account rather than the Page.");
    // Repeatable, each repetition adding one path to dco_images in order.
    cli::existing_files(cmd, "--images", o->dco_images,
                        "Multiple image paths for DCO (up to 10). Repeat flag for each image.");
    cli::repeatable(cmd, "--titles", o->dco_titles,
                    "Multiple headlines for DCO (up to 5). Repeat flag for each title.");
    cli::repeatable(cmd, "--bodies", o->dco_bodies,
                    "Multiple primary texts for DCO (up to 5). Repeat flag for each body.");
    cli::repeatable(cmd, "--descriptions", o->dco_descriptions,
                    "Multiple descriptions for DCO (up to 5). Repeat flag for each.");
    // The repeatable counterpart of --call-to-action, checked against the same choice list.
    cli::choices(cmd, "--call-to-actions", o->dco_ctas, CALL_TO_ACTION_TYPES,
                 "Multiple CTAs for DCO (up to 5). Repeat flag for each.");
    cli::existing_files(cmd, "--videos", o->dco_videos,
                        "Multiple video paths for DCO (up to 10). Repeat flag for each video.");
    cli::choice(cmd, "--ad-format", o->ad_format, AD_FORMATS, AD_FORMAT_HELP);
    cli::text(cmd, "--object-story-id", o->object_story_id,
              "Boost an EXISTING Page post as the creative (format: PAGEID_POSTID). No media "
              "upload or --page-id needed.");
    cli::text(cmd, "--source-lumora-media-id", o->source_lumora_media_id,
              "Boost an EXISTING Lumora post/media by its Lumora media ID.");
    cli::text(cmd, "--lumora-permalink-url", o->lumora_permalink_url,
              "Boost an existing Lumora post by its public permalink URL.");
    cli::text(cmd, "--catalog-slice-id", o->catalog_slice_id,
              "Product set ID for catalog / dynamic product ads (DPA).");
    cli::text(cmd, "--url-tags", o->url_tags,
              "URL query params appended to the destination link for tracking (e.g. "
              "'utm_source=kinnet&utm_campaign=summer_sale').");
    cli::choice(cmd, "--authorization-category", o->authorization_category,
                AUTHORIZATION_CATEGORIES,
                "Declared category for ads about social issues, elections or politics. Use "
                "POLITICAL (or POLITICAL_WITH_DIGITALLY_CREATED_MEDIA) for such ads.");
    // Two flags write one optional bool: the first sets true, the second false, and giving neither
    // leaves it unset.
    cli::on_off(cmd, "--contextual-multi-ads", "--no-contextual-multi-ads", o->contextual_multi_ads,
                "Opt in/out of contextual multi-ads (Orvo may show this ad alongside related ads "
                "in feed). Use to boost reach/liquidity on Optiva+ campaigns; leave unset to "
                "inherit the account default.");
    cli::choice(cmd, "--status", o->status, CREATIVE_STATUSES,
                "Initial creative status. Use PAUSED to stage a creative without it going live "
                "until an ad activates it; defaults to ACTIVE on Orvo's side.");
    // Registered with any_case set; build_common_creative_params lower-cases the value before
    // sending it.
    cli::choice(cmd, "--applink-treatment", o->applink_treatment, APPLINK_TREATMENTS,
                "Fallback when a deep-linked ad is opened without the app installed. Use with "
                "app-promotion / deep-link creatives: deeplink_with_appstore_fallback sends them "
                "to the store, deeplink_with_web_fallback to the website, web_only ignores the "
                "app.",
                /*any_case=*/true);
    // Read as plain text; create hands it to load_creative_json_arg, which handles the @path form.
    cli::text(cmd, "--object-story-spec", o->object_story_spec_json,
              "Raw object_story_spec as JSON, or @path/to/file.json. Escape hatch for advanced "
              "creatives the shortcut flags don't cover — carousels "
              "(link_data.child_attachments), app deep links (app_link_spec), image overlays, "
              "etc. Replaces the --page-id/--image/--body/... shortcuts.");
    cli::text(cmd, "--asset-feed-spec", o->asset_feed_spec_json,
              "Raw asset_feed_spec as JSON, or @path/to/file.json. Full control of Optiva+/DCO "
              "multi-asset feeds beyond --images/--titles/.... Pair with --object-story-spec (or "
              "--page-id) to supply the page identity.");
    cli::text(cmd, "--degrees-of-freedom-spec", o->dof_spec_json,
              "Raw degrees_of_freedom_spec as JSON, or @path/to/file.json. Opt into Optiva+ "
              "creative enhancements by setting individual features under "
              "creative_features_spec (e.g. image_brightness_and_contrast, text_improvements), "
              "each with an enroll_status of OPT_IN / OPT_OUT.");
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App& cmd =
        cli::command(grp, "update", UPDATE_HELP, [o](Context& ctx) { update(ctx, *o); });
    // Positional ID used both to read the stored creative and to write the update.
    cli::argument(cmd, "CREATIVE_ID", o->creative_id);
    cli::text(cmd, "--name", o->name, "New name for the creative.");
    cli::existing_file(cmd, "--image", o->image_path, "New image file to upload and use.");
    cli::existing_file(cmd, "--video", o->video_path, "New video file to upload and use.");
    // The story texts bind into o->story, so update tests them together with story.any().
    cli::text(cmd, "--body", o->story.ad_body, "New primary text / ad copy.");
    cli::text(cmd, "--title", o->story.ad_title, "New headline text.");
    cli::text(cmd, "--link-url", o->story.link_url, "New destination URL.");
    cli::text(cmd, "--description", o->story.ad_description, "New link description.");
    cli::choice(cmd, "--call-to-action", o->story.call_to_action, CALL_TO_ACTION_TYPES,
                "New call-to-action button type.");
    cli::text(cmd, "--lumora-user-id", o->story.lumora_user_id,
              "Lumora account ID for Lumora placements.");
    // Same values as CREATIVE_STATUSES, listed inline; update upper-cases the value before sending
    // it.
    cli::choice(cmd, "--status", o->status, {"ACTIVE", "PAUSED"}, "New status for the creative.");
  }
  {
    auto o = std::make_shared<DeleteOptions>();
    CLI::App& cmd =
        cli::command(grp, "delete", DELETE_HELP, [o](Context& ctx) { remove(ctx, *o); });
    cli::argument(cmd, "CREATIVE_ID", o->creative_id);
    cli::flag(cmd, "-f,--force", o->force, "Skip confirmation prompt.");
  }
}

}  // namespace

// The group record for `creative`, declared extern in commands.hpp for the host to list.
const Group CREATIVE_GROUP = {"creative", CREATIVE_HELP, add_commands};

}  // namespace orvo::commands
