// The records orvo-sim serves unless seeded.
#include "simulator.hpp"

namespace sim {

namespace {

// What orvo-sim serves unless seeded: the sandbox ad account with a study and recommendations, in a
// business with pages of its own and a client's, each page with a token of its own as on the
// platform, and a product catalog with entries, a feed and a product set, so that every group has
// something to show.
const char* const SANDBOX = R"({"nodes": [
  {"type": "Ledger", "parent": "me", "edge": "ledgers", "fields": {"id": "act_1000",
   "name": "Sandbox account", "account_status": 1, "currency": "USD",
   "timezone_name": "America/Los_Angeles", "amount_spent": "0",
   "business": {"id": "900100200300400", "name": "Sandbox business"}}},
  {"type": "AdStudy", "parent": "act_1000", "edge": "ad_studies", "fields": {
   "id": "700100200300401", "name": "Sandbox lift study", "type": "LIFT",
   "start_time": "2026-01-05T00:00:00+0000", "end_time": "2026-02-02T00:00:00+0000",
   "description": "Does the spring sale lift purchases?"}},
  {"type": "Recommendation", "parent": "act_1000", "edge": "recommendations", "fields": {
   "id": "700100200300501", "recommendations": [
    {"type": "BUDGET_LIMITED", "title": "Raise a limited budget",
     "importance": "HIGH", "recommendation_content": {
      "body": "Ads that stop early for want of budget miss the evening's buyers.",
      "opportunity_score": 0.8}},
    {"type": "CREATIVE_FATIGUE", "title": "Refresh a tired creative",
     "importance": "MEDIUM", "recommendation_content": {
      "body": "People have seen the same image often; try a new one.",
      "opportunity_score": 0.5}}]}},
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

}  // namespace

// Fills the simulator with the fixed sandbox records: the ad account act_1000 with a study and
// recommendations, its business with two owned pages and one client page, and a catalog with three
// entries, a feed and a product set. The account's business id matches the parent of all three
// pages, and each page hangs from the owned_pages or client_pages edge, so page_usable accepts a
// creative for this account that names any of them. A creative finds the account when its
// account_id is 1000, because page_usable looks up "act_" followed by that value. The ad account,
// the business and the pages are types that delete_refusal refuses to delete, so these records
// cannot be deleted through it.
void Simulator::add_sandbox() {
  // The whole sandbox is parsed from the single SANDBOX text and handed to seed in one call, so
  // the nodes reach seed in the order they are written, each with its parent and edge as given.
  // The product set's filter is already a JSON object, which filter_is_json accepts. The feed
  // carries its own created_time, and dated lists CatalogSource as a type with no updated_time.
  seed(Json::parse(SANDBOX));
}

}  // namespace sim
