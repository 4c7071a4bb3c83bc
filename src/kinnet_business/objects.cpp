#include "kinnet_business/objects.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "kinnet_business/edges.hpp"
#include "kinnet_business/encoding.hpp"
#include "kinnet_business/judgement.hpp"

namespace kinnet_business {

namespace {

// Every edge a node class uses must be in the wire table the simulator reads too.
constexpr bool in_edge_table(std::string_view parent, std::string_view edge, bool listing) {
  for (const auto& e : EDGES) {
    if (e.parent_type == parent && e.edge == edge && (listing ? e.can_list : e.can_create))
      return true;
  }
  return false;
}

std::string join_fields(const Fields& fields) {
  std::string out;
  for (const auto& f : fields) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out;
}

std::shared_ptr<Api> resolve(const std::shared_ptr<Api>& api) {
  if (api) return api;
  std::shared_ptr<Api> fallback = Api::default_api();
  if (!fallback)
    throw std::logic_error("No API object: pass one to the node or set the default API first.");
  return fallback;
}

KinnetRequestError unreadable(const std::string& what) {
  return KinnetRequestError("Could not read the platform's answer: " + what, nullptr, nullptr);
}

std::string id_text(const Json& id) {
  return id.is_string() ? id.get<std::string>() : encode_param_value(id);
}

// What a create does with an answer that names no new id.
enum class MissingId { refuse, keep_answer };

// The object a create request made, holding the answered id and the answer as its data, with the
// warning beside it. Most
// edges refuse an answer without an id, as their callers read the new object back by it;
// `keep_answer` makes it the data of an object without an id instead: the object was made, and
// a caller that saw a failure would retry and make it twice.
template <class T>
Made<T> created(Reply answer, const std::shared_ptr<Api>& api, MissingId missing) {
  const bool kept = missing == MissingId::keep_answer && !answer.id && !answer.unusable_id &&
                    answer.value.is_object();
  if (!kept && !answer.id)
    throw answered_without("the answer to a create request holds no id", answer.warning);
  Made<T> made{T(answer.id.value_or(""), api), std::move(answer.warning)};
  for (auto& [key, value] : answer.value.items()) made.object.set(key, std::move(value));
  return made;
}

// The name an upload gives the file, the one the platform files it under: the path's last
// component with '"' and control characters percent-encoded, as libcurl would encode '"', CR and
// LF, so that it goes on the wire as it is, and no line shows a control character of it. A byte
// that is not part of valid UTF-8 is encoded too (a Latin-1 name, say): the platform's answer
// could not repeat it, and the image would never be found under its name.
std::string upload_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return percent_encode_where(
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1),
      [](unsigned char c) { return c == '"' || c < 0x20 || c == 0x7F; });
}

std::string file_field(const Node& node, const char* key, const char* type) {
  Json value = node.get(key);
  if (!value.is_string() || value.get<std::string>().empty())
    throw std::logic_error(std::string(type) + "::remote_create needs the " + key +
                           " field set to the file's path.");
  return value.get<std::string>();
}

// What the heap takes beside the bytes asked for, in each block: glibc's header and rounding.
constexpr std::size_t HEAP_BLOCK = 16;

// A string's text when it does not fit in the string itself.
std::size_t text_bytes(const std::string& s) {
  return s.capacity() > 15 ? s.capacity() + 1 + HEAP_BLOCK : 0;
}

}  // namespace

// ---- Bounds ----

HeldBound::HeldBound(std::size_t max_bytes,
                     std::function<KinnetRequestError(const ListingRead&)> stopped)
    : max_bytes_(max_bytes), stopped_(std::move(stopped)) {}

void HeldBound::hold_records(std::size_t records, std::size_t bytes) {
  read_.records += records;
  read_.held += bytes;
  check();
}

void HeldBound::hold_pages(std::size_t pages, std::size_t bytes) {
  read_.pages += pages;
  read_.held += bytes;
  read_.address_bytes += bytes;
  check();
}

void HeldBound::hold_laid_out(std::size_t bytes) {
  read_.held = read_.held - laid_out_ + bytes;
  laid_out_ = bytes;
  check();
}

void HeldBound::hold_page(std::size_t bytes) {
  read_.held = read_.held - page_ + bytes;
  page_ = bytes;
  check();
}

void HeldBound::hold_arrived_page(std::size_t address_bytes, std::size_t bytes) {
  hold_pages(1, address_bytes);
  hold_page(bytes);
}

std::size_t HeldBound::room_to_lay_out() const {
  const std::size_t beside = read_.held - laid_out_;
  return max_bytes_ > beside ? max_bytes_ - beside : 0;
}

void HeldBound::check() {
  peak_ = std::max(peak_, read_.held);
  if (read_.held > max_bytes_) throw stopped_(read_);
}

std::size_t tree_bytes(const Json& value) {
  // A string, list or object lies in a heap block of its own, which the value points at.
  std::size_t bytes = sizeof(Json);
  switch (value.type()) {
    case Json::value_t::string: {
      const auto& text = value.get_ref<const Json::string_t&>();
      return bytes + sizeof(Json::string_t) + HEAP_BLOCK + text_bytes(text);
    }
    case Json::value_t::array: {
      const auto& list = value.get_ref<const Json::array_t&>();
      bytes += sizeof(Json::array_t) + HEAP_BLOCK;
      if (list.capacity() != 0)
        bytes += (list.capacity() - list.size()) * sizeof(Json) + HEAP_BLOCK;
      for (const Json& element : list) bytes += tree_bytes(element);
      return bytes;
    }
    case Json::value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      using Member = Json::object_t::value_type;
      bytes += sizeof(Json::object_t) + HEAP_BLOCK;
      if (members.capacity() != 0)
        bytes += members.capacity() * sizeof(Member) - members.size() * sizeof(Json) + HEAP_BLOCK;
      for (const auto& [key, member] : members) bytes += text_bytes(key) + tree_bytes(member);
      return bytes;
    }
    case Json::value_t::binary:
      return bytes + sizeof(Json::binary_t) + HEAP_BLOCK + value.get_binary().capacity() +
             HEAP_BLOCK;
    default:
      return bytes;
  }
}

// ---- Cursor ----

Cursor::Cursor(std::shared_ptr<Api> api, std::vector<std::string> path, Json params)
    : api_(std::move(api)), path_(std::move(path)), params_(std::move(params)) {
  if (!params_.is_object()) params_ = Json::object();
  auto limit = params_.find("limit");
  if (limit != params_.end() && limit->is_number_integer()) limit_ = limit->get<long long>();
}

std::vector<Json> Cursor::read_all() {
  HeldBound unbounded(SIZE_MAX, [](const ListingRead&) -> KinnetRequestError {
    throw std::logic_error("an unbounded listing passed its bound");
  });
  return read_all(unbounded);
}

std::vector<Json> Cursor::read_all(HeldBound& bound, const Take& take) {
  std::vector<Json> out;
  std::size_t slots = 0;  // what has been counted of the list's slots
  const PageKeeper keep = [&](long status, const std::string& body, std::size_t at_most,
                              const std::string& where, const std::string& token,
                              std::size_t address_bytes) {
    // The page's text and the DOM it is read into, then its tree, each while it is held.
    const std::size_t text = body.capacity();
    bound.hold_arrived_page(address_bytes, text + dom_bytes(body.size()));
    ListingPage page = read_listing_page(decode_answer(status, body, where, token));
    std::size_t page_bytes = text + page.data.capacity() * sizeof(Json);
    for (const Json& element : page.data) page_bytes += tree_bytes(element) - sizeof(Json);
    bound.hold_page(page_bytes);
    const std::size_t elements = std::min(page.data.size(), at_most);
    for (std::size_t i = 0; i < elements; ++i) {
      const std::size_t had = out.size();
      page_bytes -= tree_bytes(page.data[i]) - sizeof(Json);
      if (take) {
        take(std::move(page.data[i]), out);
      } else {
        out.push_back(std::move(page.data[i]));
      }
      // The records' own slots are counted with the list's.
      std::size_t bytes = (out.capacity() - slots) * sizeof(Json);
      for (std::size_t r = had; r < out.size(); ++r) bytes += tree_bytes(out[r]) - sizeof(Json);
      slots = out.capacity();
      bound.hold_page(page_bytes);
      bound.hold_records(out.size() - had, bytes);
    }
    return PageKept{elements, std::move(page.next)};
  };
  while (next_page(keep)) {
  }
  bound.hold_page(0);
  return out;
}

bool Cursor::next_page(const PageKeeper& keep) {
  std::optional<PageAnswer> asked = request_page();
  if (!asked) return false;
  return move_past(keep(asked->answer.status(), asked->answer.body(), left(), api_->answer_origin(),
                        api_->settings().access_token, asked->address_bytes));
}

std::size_t Cursor::left() const {
  if (!limit_ || *limit_ <= 0) return static_cast<std::size_t>(-1);
  return yielded_ < *limit_ ? static_cast<std::size_t>(*limit_ - yielded_) : 0;
}

bool Cursor::move_past(const PageKept& page) {
  yielded_ += static_cast<long long>(std::min(page.elements, left()));
  next_url_.reset();
  // A page that holds no element ends the listing, whatever it names as the next one: else a
  // platform naming page after empty page would be asked until the bound stopped it. Once the
  // limit is reached further pages would only be read and thrown away; and a page that points
  // back at one already read would loop forever.
  if (page.elements == 0 || left() == 0 || !page.next || visited_.count(*page.next) != 0)
    return false;
  next_url_ = page.next;
  return true;
}

std::optional<Cursor::PageAnswer> Cursor::request_page() {
  if (!started_) {
    api_ = resolve(api_);
    started_ = true;
    const std::size_t bytes = visit(api_->url_for(path_, params_));
    return PageAnswer{api_->get_text(path_, params_), bytes};
  }
  if (!next_url_) return std::nullopt;
  std::string url = std::move(*next_url_);
  next_url_.reset();
  Response answer = api_->get_url_text(url);
  return PageAnswer{std::move(answer), visit(std::move(url))};
}

std::size_t Cursor::visit(std::string url) {
  // A node of the set: the string, the link to the next node and the hash; and a bucket.
  const std::size_t bytes =
      sizeof(std::string) + 2 * sizeof(void*) + HEAP_BLOCK + sizeof(void*) + text_bytes(url);
  visited_.insert(std::move(url));
  return bytes;
}

// ---- Node ----

Node::Node(std::string id, std::shared_ptr<Api> api) : id_(std::move(id)), api_(std::move(api)) {
  if (!id_.empty()) data_["id"] = id_;
}

Json Node::get(const std::string& key, const Json& fallback) const {
  auto it = data_.find(key);
  return it == data_.end() ? fallback : *it;
}

void Node::set(const std::string& key, Json value) {
  if (key == "id") id_ = value.is_null() ? std::string() : id_text(value);
  data_[key] = std::move(value);
}

Warning Node::api_get(const Fields& fields) {
  Json params = Json::object();
  if (!fields.empty()) params["fields"] = join_fields(fields);
  Reply answer = api()->get({id_}, params);
  if (!answer.value.is_object()) throw unreadable("a node's answer is not a JSON object.");
  // The id asked for stays the node's id whatever form the answer gives it.
  merge_members(data_, std::move(answer.value));
  return std::move(answer.warning);
}

Warning Node::api_update(const Json& params) {
  // The Api refuses an answer of {"success": false}.
  return api()->post_form({id_}, params, Api::Change::existing).warning;
}

Warning Node::api_delete() {
  return api()->del({id_}).warning;
}

std::shared_ptr<Api> Node::api() const {
  return resolve(api_);
}

Cursor Node::list_edge(const std::string& edge, const Fields& fields, const Json& params) const {
  // fields first, as the wire protocol shows it, then the caller's parameters in order.
  Json query = Json::object();
  if (!fields.empty()) query["fields"] = join_fields(fields);
  if (params.is_object()) {
    for (const auto& [key, value] : params.items()) {
      if (key == "fields" && !fields.empty()) continue;
      query[key] = value;
    }
  }
  return Cursor(api_, {id_, edge}, std::move(query));
}

Json Node::create_on_edge(const std::string& edge, const Json& params) const {
  return api()->post_form({id_, edge}, params, Api::Change::create).value;
}

void Node::set_id(std::string id) {
  id_ = std::move(id);
  data_["id"] = id_;
}

// ---- Uploads ----

AdImage::AdImage(std::string parent_id, std::shared_ptr<Api> api)
    : Node("", std::move(api)), parent_id_(std::move(parent_id)) {}

Warning AdImage::remote_create() {
  const std::string path = file_field(*this, Field::filename, "AdImage");
  // {"images": {"<file name>": {"hash": ..., "url": ...}}}
  const std::string name = upload_name(path);
  Reply reply =
      api()->post_multipart({parent_id_, "adimages"}, {{"filename", path, true, name}}, name);
  if (reply.uploaded_image.is_null())
    throw answered_without("the answer to an image upload holds no image hash", reply.warning);
  for (auto& [key, value] : reply.uploaded_image.items()) set(key, std::move(value));
  return std::move(reply.warning);
}

AdVideo::AdVideo(std::string parent_id, std::shared_ptr<Api> api)
    : Node("", std::move(api)), parent_id_(std::move(parent_id)) {}

Warning AdVideo::remote_create() {
  const std::string path = file_field(*this, Field::filepath, "AdVideo");
  Reply answer =
      api()->post_multipart({parent_id_, "advideos"}, {{"source", path, true, upload_name(path)}});
  if (!answer.id)
    throw answered_without("the answer to a video upload holds no id", answer.warning);
  set_id(*answer.id);
  return std::move(answer.warning);
}

// ---- Edges ----

#define KINNET_LIST(Class, method, edge)                                       \
  Cursor Class::method(const Fields& fields, const Json& params) const {       \
    static_assert(in_edge_table(#Class, edge, true), "edge missing in EDGES"); \
    return list_edge(edge, fields, params);                                    \
  }

#define KINNET_CREATE(Class, method, Child, edge, missing)                                   \
  Made<Child> Class::method(const Json& params) const {                                      \
    static_assert(in_edge_table(#Class, edge, false), "edge missing in EDGES");              \
    std::shared_ptr<Api> through = api();                                                    \
    return created<Child>(through->post_form({get_id(), edge}, params, Api::Change::create), \
                          through, missing);                                                 \
  }

KINNET_LIST(Campaign, get_ad_sets, "adsets")
KINNET_LIST(Tranche, get_ads, "ads")

KINNET_LIST(ProductCatalog, get_products, "products")
KINNET_CREATE(ProductCatalog, create_product, CatalogEntry, "products", MissingId::refuse)
KINNET_LIST(ProductCatalog, get_catalog_sources, "catalog_sources")
KINNET_CREATE(ProductCatalog, create_catalog_source, CatalogSource, "catalog_sources",
              MissingId::refuse)
KINNET_LIST(ProductCatalog, get_catalog_slices, "catalog_slices")
KINNET_CREATE(ProductCatalog, create_catalog_slice, CatalogSlice, "catalog_slices",
              MissingId::refuse)

KINNET_LIST(Ledger, get_campaigns, "campaigns")
KINNET_CREATE(Ledger, create_campaign, Campaign, "campaigns", MissingId::refuse)
KINNET_LIST(Ledger, get_ad_sets, "adsets")
KINNET_CREATE(Ledger, create_ad_set, Tranche, "adsets", MissingId::refuse)
KINNET_LIST(Ledger, get_ads, "ads")
KINNET_CREATE(Ledger, create_ad, Ad, "ads", MissingId::refuse)
KINNET_LIST(Ledger, get_ad_creatives, "adcreatives")
KINNET_CREATE(Ledger, create_ad_creative, AdCreative, "adcreatives", MissingId::keep_answer)
KINNET_LIST(Ledger, get_impacting_ad_studies, "ad_studies")

Cursor Ledger::get_recommendations(const Fields& fields) const {
  static_assert(in_edge_table("Ledger", "recommendations", true), "edge missing in EDGES");
  return list_edge("recommendations", fields, Json::object());
}

KINNET_LIST(User, get_ad_accounts, "ledgers")
KINNET_LIST(Business, get_owned_pages, "owned_pages")
KINNET_LIST(Business, get_client_pages, "client_pages")

#undef KINNET_LIST
#undef KINNET_CREATE

}  // namespace kinnet_business
