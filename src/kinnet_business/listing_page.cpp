#include "kinnet_business/listing_page.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kinnet_business/api.hpp"
#include "kinnet_business/json_dom.hpp"

namespace kinnet_business {

namespace {

KinnetRequestError no_data_list() {
  return KinnetRequestError(
      "Could not read the platform's answer: a listing page holds no \"data\" list.", nullptr,
      nullptr);
}

// A record is an object of fields: anything else in the list would print as a blank row, or as
// it is in JSON.
KinnetRequestError not_a_record() {
  return KinnetRequestError(
      "Could not read the platform's answer: a listing page holds an element that is not an "
      "object.",
      nullptr, nullptr);
}

}  // namespace

std::size_t dom_bytes(std::size_t text_bytes) {
  // As simdjson's parser allocates for a text of this size, and its stacks of open containers; a
  // heap block's header and rounding for each block.
  const std::size_t n = text_bytes;
  const std::size_t tape = SIMDJSON_ROUNDUP_N(n + 3, 64) * sizeof(std::uint64_t);
  const std::size_t strings = SIMDJSON_ROUNDUP_N(5 * n / 3 + simdjson::SIMDJSON_PADDING, 64);
  const std::size_t structure = (SIMDJSON_ROUNDUP_N(n, 64) + 2 + 7) * sizeof(std::uint32_t);
  const std::size_t copy = n + simdjson::SIMDJSON_PADDING;
  const std::size_t stacks = (MAX_JSON_DEPTH + 2) * 16;
  return tape + strings + structure + copy + stacks + 6 * 16;
}

ListingPage read_listing_page(Json page) {
  if (!page.is_object() || !page.contains("data") || !page["data"].is_array()) throw no_data_list();
  ListingPage out;
  // Moved, not copied: a page of a long listing holds hundreds of records.
  out.data = std::move(page["data"].get_ref<Json::array_t&>());
  for (const Json& element : out.data) {
    if (!element.is_object()) throw not_a_record();
  }
  auto paging = page.find("paging");
  if (paging == page.end() || !paging->is_object()) return out;
  auto next = paging->find("next");
  if (next == paging->end() || !next->is_string() || next->get<std::string>().empty()) return out;
  out.next = next->get<std::string>();
  return out;
}

struct DomPage::State {
  simdjson::dom::parser parser;
  std::vector<simdjson::dom::element> elements;
};

DomPage::DomPage() : state_(std::make_unique<State>()) {}

DomPage::~DomPage() = default;

std::size_t DomPage::size() const {
  return state_->elements.size();
}

const simdjson::dom::element& DomPage::operator[](std::size_t i) const {
  return state_->elements[i];
}

std::size_t DomPage::bytes_to_read(std::size_t text_bytes) const {
  return dom_bytes(std::max(state_->parser.capacity(), text_bytes));
}

void DomPage::release() {
  state_ = std::make_unique<State>();
  next_.reset();
}

void DomPage::read(long status, const std::string& body, std::size_t at_most,
                   const std::string& where, const std::string& token,
                   const std::function<void(std::size_t bytes)>& holding) {
  state_->elements.clear();
  next_.reset();
  simdjson::dom::element root;
  // Refused as the Api refuses the answer to any read: one that cannot be read, an error body.
  read_answer_dom(state_->parser, status, body, where, token, root);
  simdjson::dom::element data;
  simdjson::dom::object page;
  simdjson::dom::array elements;
  if (root.get_object().get(page) != simdjson::SUCCESS || !last_member(page, "data", data) ||
      data.get_array().get(elements) != simdjson::SUCCESS)
    throw no_data_list();
  // The elements past `at_most` are looked at too: the page is refused as a whole, as the
  // tree's reader refuses it. Counted first, so that the list of those kept is allocated once.
  std::size_t count = 0;
  for (const simdjson::dom::element element : elements) {
    if (!element.is_object()) throw not_a_record();
    ++count;
  }
  const std::size_t kept = std::min(count, at_most);
  if (holding)
    holding(std::max(state_->elements.capacity(), kept) * sizeof(simdjson::dom::element));
  state_->elements.reserve(kept);
  for (const simdjson::dom::element element : elements) {
    if (state_->elements.size() == kept) break;
    state_->elements.push_back(element);
  }
  simdjson::dom::element paging;
  simdjson::dom::object paging_members;
  simdjson::dom::element next;
  std::string_view text;
  if (last_member(page, "paging", paging) &&
      paging.get_object().get(paging_members) == simdjson::SUCCESS &&
      last_member(paging_members, "next", next) &&
      next.get_string().get(text) == simdjson::SUCCESS && !text.empty())
    next_.emplace(text);
}

}  // namespace kinnet_business
