#pragma once
// The platform's node classes. A node is an id, the Api it talks through (the default one when none
// is given) and the fields read so far.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/json.hpp"
#include "kinnet_business/listing_page.hpp"

namespace kinnet_business {

using Fields = std::vector<std::string>;

// What a keeper of a listing's pages says of one page: how many elements it kept, and the page it
// names next.
struct PageKept {
  std::size_t elements = 0;
  std::optional<std::string> next;
};

// What a listing has read when its bound stops it: the pages asked for, the records taken in,
// and of the bytes held those of the pages' addresses.
struct ListingRead {
  std::size_t pages = 0;
  std::size_t records = 0;
  std::size_t held = 0;
  std::size_t address_bytes = 0;
};

// What a listing holds, counted against its bound: the page being read, the records read (as
// trees, when it is read whole), the addresses of the pages asked for, and what its reader lays out
// of the records to print. Past `max_bytes` it stops with the failure `stopped` makes of what was
// read.
class HeldBound {
 public:
  HeldBound(std::size_t max_bytes, std::function<KinnetRequestError(const ListingRead&)> stopped);
  // Counts `records` more records taking `bytes`; throws stopped() once what is held passes the
  // bound.
  void hold_records(std::size_t records, std::size_t bytes);
  // The same for `pages` more pages asked for, whose addresses take `bytes`.
  void hold_pages(std::size_t pages, std::size_t bytes);
  // The same for what is laid out to print: `bytes` in all, in place of what was said before.
  void hold_laid_out(std::size_t bytes);
  // The same for the page being read: its text and what it is read into, in place of what was
  // said before; 0 once it is let go.
  void hold_page(std::size_t bytes);
  // A page that has come: one more page asked for, whose address took `address_bytes`, and the
  // page being read now, holding `bytes`.
  void hold_arrived_page(std::size_t address_bytes, std::size_t bytes);
  // What the bound leaves for what is laid out, beside all else held.
  std::size_t room_to_lay_out() const;
  std::size_t held() const { return read_.held; }
  // The most it has held at once.
  std::size_t peak() const { return peak_; }

 private:
  void check();
  std::size_t max_bytes_;
  std::function<KinnetRequestError(const ListingRead&)> stopped_;
  ListingRead read_;
  std::size_t laid_out_ = 0;
  std::size_t page_ = 0;
  std::size_t peak_ = 0;
};

// The memory a tree takes, as near as the standard containers let one count it: its values, the
// text and members they hold, and a heap block's overhead for each of those.
std::size_t tree_bytes(const Json& value);

// A listing edge, read page by page. It yields at most `limit` elements (the request parameter)
// and then asks for no further page; a page that holds no element ends it, and so does a page
// that names a next page already read; it follows a `next` address only on the configured origin.
// However many pages the platform names, it reads them all: what bounds a listing is what its
// reader holds. Every reader goes through next_page(), so that one rule ends every listing.
class Cursor {
 public:
  Cursor(std::shared_ptr<Api> api, std::vector<std::string> path, Json params);
  // Reads the collection to its end, holding whatever it holds. Throws KinnetRequestError when a
  // page cannot be read.
  std::vector<Json> read_all();
  // What a listing read whole makes of each element: the records it prints, appended to `out`
  // (none for an element that holds nothing to print).
  using Take = std::function<void(Json element, std::vector<Json>& out)>;
  // Reads the collection to its end as the records `take` makes of its elements (each element
  // as one record when none is given), counting against `bound` what each page holds while it is
  // read, the records, and the pages asked for with the memory their addresses take (kept to tell
  // a page named twice); the bound stops it when they pass.
  std::vector<Json> read_all(HeldBound& bound, const Take& take = nullptr);
  // Reading page by page, for readers of their own (listings printed without a tree per record).
  // `keep` is given the next page's status and body, the most elements the limit leaves, the
  // origin a refusal names, the token it must mask and the memory the page's address takes from
  // now on, and says what it kept. False at the end.
  using PageKeeper = std::function<PageKept(long status, const std::string& body,
                                            std::size_t at_most, const std::string& where,
                                            const std::string& token, std::size_t address_bytes)>;
  bool next_page(const PageKeeper& keep);

 private:
  // The next page's answer, when there is one to ask for, and what its address takes.
  struct PageAnswer {
    Response answer;
    std::size_t address_bytes;
  };
  std::optional<PageAnswer> request_page();
  // The most elements the limit leaves: none once it has been reached, every one when there is no
  // limit (a limit of 0 or less is no bound of ours).
  std::size_t left() const;
  // Counts the elements kept of a page and takes its `next` address as the page to ask for, or
  // none: the end of a listing is decided here. Whether the listing goes on.
  bool move_past(const PageKept& page);
  std::shared_ptr<Api> api_;
  std::vector<std::string> path_;
  Json params_;
  std::optional<long long> limit_;
  long long yielded_ = 0;
  bool started_ = false;
  std::optional<std::string> next_url_;
  // Notes `url` among the pages asked for; the memory that takes.
  std::size_t visit(std::string url);
  std::unordered_set<std::string> visited_;  // page addresses asked for so far
};

class Node {
 public:
  explicit Node(std::string id = "", std::shared_ptr<Api> api = nullptr);
  virtual ~Node() = default;

  const std::string& get_id() const { return id_; }
  // The fields read so far, as a record (the id included once known).
  const Json& export_all_data() const { return data_; }
  // A field's value, or `fallback` when it was not read.
  Json get(const std::string& key, const Json& fallback = nullptr) const;
  void set(const std::string& key, Json value);

  // GET /{version}/{id}?fields=... ; the fields read are merged into this node. The platform's
  // error beside the record comes back as a warning.
  Warning api_get(const Fields& fields);
  // POST /{version}/{id} with the parameters form-encoded. Both throw KinnetRequestError when the
  // platform answers {"success": false}: the change was not made. An answer that names an id is
  // no error body, whatever "error" member it holds: both hand that back as a warning.
  Warning api_update(const Json& params);
  // DELETE /{version}/{id}
  Warning api_delete();

 protected:
  std::shared_ptr<Api> api() const;
  Cursor list_edge(const std::string& edge, const Fields& fields, const Json& params) const;
  // POST /{version}/{id}/{edge}; returns the answer (holding the new id).
  Json create_on_edge(const std::string& edge, const Json& params) const;
  void set_id(std::string id);
  Json& data() { return data_; }

 private:
  std::string id_;
  std::shared_ptr<Api> api_;
  Json data_ = Json::object();
};

// What a create made, with the platform's error that came beside it.
template <class T>
struct Made {
  T object;
  Warning warning;
};

#define KINNET_FIELD(x) static constexpr const char* x = #x

class Campaign : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(objective);
    KINNET_FIELD(status);
    KINNET_FIELD(effective_status);
    KINNET_FIELD(special_ad_categories);
    KINNET_FIELD(daily_budget);
    KINNET_FIELD(lifetime_budget);
    KINNET_FIELD(bid_strategy);
    KINNET_FIELD(buying_type);
    KINNET_FIELD(spend_cap);
    KINNET_FIELD(start_time);
    KINNET_FIELD(stop_time);
    KINNET_FIELD(is_skadnetwork_attribution);
    KINNET_FIELD(is_tranche_budget_sharing_enabled);
    KINNET_FIELD(smart_promotion_type);
    KINNET_FIELD(pacing_type);
  };
  Cursor get_ad_sets(const Fields& fields, const Json& params) const;
};

class Tranche : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(campaign_id);
    KINNET_FIELD(optimization_goal);
    KINNET_FIELD(billing_event);
    KINNET_FIELD(status);
    KINNET_FIELD(effective_status);
    KINNET_FIELD(daily_budget);
    KINNET_FIELD(lifetime_budget);
    KINNET_FIELD(bid_amount);
    KINNET_FIELD(bid_strategy);
    KINNET_FIELD(pacing_type);
    KINNET_FIELD(start_time);
    KINNET_FIELD(end_time);
    KINNET_FIELD(targeting);
    KINNET_FIELD(is_dynamic_creative);
    KINNET_FIELD(destination_type);
    KINNET_FIELD(attribution_spec);
    KINNET_FIELD(dsa_beneficiary);
    KINNET_FIELD(dsa_payor);
    KINNET_FIELD(promoted_object);
    KINNET_FIELD(is_incremental_attribution_enabled);
  };
  Cursor get_ads(const Fields& fields, const Json& params) const;
};

class Ad : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(status);
    KINNET_FIELD(tranche_id);
    KINNET_FIELD(creative);
    KINNET_FIELD(conversion_domain);
    KINNET_FIELD(ad_schedule_start_time);
    KINNET_FIELD(ad_schedule_end_time);
    KINNET_FIELD(tracking_specs);
  };
};

class AdCreative : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(status);
    KINNET_FIELD(object_story_spec);
    KINNET_FIELD(asset_feed_spec);
    KINNET_FIELD(degrees_of_freedom_spec);
    KINNET_FIELD(url_tags);
    KINNET_FIELD(authorization_category);
    KINNET_FIELD(catalog_slice_id);
    KINNET_FIELD(applink_treatment);
    KINNET_FIELD(contextual_multi_ads);
    KINNET_FIELD(object_story_id);
    KINNET_FIELD(source_lumora_media_id);
    KINNET_FIELD(lumora_permalink_url);
    KINNET_FIELD(lumora_user_id);
  };
};

// An image upload under an ad account: store `filename`, call remote_create(), read `hash`.
class AdImage : public Node {
 public:
  explicit AdImage(std::string parent_id, std::shared_ptr<Api> api = nullptr);
  struct Field {
    KINNET_FIELD(filename);
    KINNET_FIELD(hash);
    KINNET_FIELD(url);
  };
  // Streams the file from disk as the multipart part `filename`; returns the warning beside the
  // image's hash, if any.
  Warning remote_create();

 private:
  std::string parent_id_;
};

// A video upload under an ad account: store `filepath`, call remote_create(), then get_id().
class AdVideo : public Node {
 public:
  explicit AdVideo(std::string parent_id, std::shared_ptr<Api> api = nullptr);
  struct Field {
    KINNET_FIELD(filepath);
    KINNET_FIELD(id);
  };
  // Streams the file from disk as the multipart part `source`; returns the warning beside the
  // video's id, if any.
  Warning remote_create();

 private:
  std::string parent_id_;
};

class CatalogEntry : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(retailer_id);
    KINNET_FIELD(description);
    KINNET_FIELD(url);
    KINNET_FIELD(image_url);
    KINNET_FIELD(brand);
    KINNET_FIELD(category);
    KINNET_FIELD(availability);
    KINNET_FIELD(condition);
    KINNET_FIELD(price);
    KINNET_FIELD(currency);
  };
};

class CatalogSource : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(feed_type);
    KINNET_FIELD(default_currency);
    KINNET_FIELD(country);
    KINNET_FIELD(encoding);
    KINNET_FIELD(file_name);
  };
};

class CatalogSlice : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(filter);
    KINNET_FIELD(retailer_id);
  };
};

class ProductCatalog : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
  };
  Cursor get_products(const Fields& fields, const Json& params) const;
  Made<CatalogEntry> create_product(const Json& params) const;
  Cursor get_catalog_sources(const Fields& fields, const Json& params) const;
  Made<CatalogSource> create_catalog_source(const Json& params) const;
  Cursor get_catalog_slices(const Fields& fields, const Json& params) const;
  Made<CatalogSlice> create_catalog_slice(const Json& params) const;
};

// An ad account (its id carries the act_ prefix).
class Ledger : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(business);
    KINNET_FIELD(account_status);
    KINNET_FIELD(currency);
    KINNET_FIELD(timezone_name);
    KINNET_FIELD(amount_spent);
  };
  Cursor get_campaigns(const Fields& fields, const Json& params) const;
  Made<Campaign> create_campaign(const Json& params) const;
  Cursor get_ad_sets(const Fields& fields, const Json& params) const;
  Made<Tranche> create_ad_set(const Json& params) const;
  Cursor get_ads(const Fields& fields, const Json& params) const;
  Made<Ad> create_ad(const Json& params) const;
  Cursor get_ad_creatives(const Fields& fields, const Json& params) const;
  // Unlike the other creates, an answer without an id is no failure: the creative then has no id
  // and the answer as its data.
  Made<AdCreative> create_ad_creative(const Json& params) const;
  Cursor get_impacting_ad_studies(const Fields& fields, const Json& params) const;
  Cursor get_recommendations(const Fields& fields) const;
};

class Page : public Node {
 public:
  using Node::Node;
  struct Field {
    KINNET_FIELD(id);
    KINNET_FIELD(name);
    KINNET_FIELD(category);
    KINNET_FIELD(access_token);
  };
};

class User : public Node {
 public:
  using Node::Node;
  Cursor get_ad_accounts(const Fields& fields, const Json& params) const;
};

class Business : public Node {
 public:
  using Node::Node;
  Cursor get_owned_pages(const Fields& fields, const Json& params) const;
  Cursor get_client_pages(const Fields& fields, const Json& params) const;
};

#undef KINNET_FIELD

}  // namespace kinnet_business
