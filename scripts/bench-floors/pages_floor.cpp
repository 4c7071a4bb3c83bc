// The floor of a listing: the same pages fetched in one process, each read by simdjson (the
// quickest JSON reader Debian has, one allocation a page) and its bytes written out.
#include <curl/curl.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
static size_t keep(char* data, size_t size, size_t count, void* page) {
  static_cast<std::string*>(page)->append(data, size * count);
  return size * count;
}
int main(int argc, char** argv) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, argv[1]);
  simdjson::dom::parser parser;
  std::string page;
  for (int i = 2; i < argc; ++i) {
    page.clear();
    curl_easy_setopt(curl, CURLOPT_URL, argv[i]);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
    if (curl_easy_perform(curl) != CURLE_OK) return 1;
    simdjson::dom::element doc;
    if (parser.parse(page).get(doc) != simdjson::SUCCESS) return 1;
    if (!doc["data"].is_array()) return 1;
    std::fwrite(page.data(), 1, page.size(), stdout);
  }
  return 0;
}
