// What the held floors share: the pages of a listing fetched with libcurl in one process and read
// by simdjson, text held until the end in 2 MiB blocks on huge pages, then written, and orvo's own
// scan of plain text. Built as orvo is (-O3), with src/ on the include path.
// Usage of a floor: FLOOR "Authorization: ..." FIRST_URL LIMIT [COLUMNS]
#include <curl/curl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Header only, and nothing of orvo beyond it.
#include "orvo/byte_runs.hpp"

namespace floor_pages {

// Reads the listing's pages in turn, following each page's next address, and gives each of its
// records to `record` until `limit` are read. False when a page fails or does not read.
template <class Record>
bool read_listing(int argc, char** argv, Record&& record) {
  if (argc < 4) return false;
  const long long limit = std::atoll(argv[3]);
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, argv[1]);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* page) {
        static_cast<std::string*>(page)->append(data, size * count);
        return size * count;
      });
  std::string page;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
  simdjson::dom::parser parser;
  std::string url = argv[2];
  long long read = 0;
  while (read < limit) {
    page.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (curl_easy_perform(curl) != CURLE_OK) return false;
    // The reader wants readable bytes past the text; one copy only when the page lacks them.
    const bool room = page.capacity() - page.size() >= simdjson::SIMDJSON_PADDING;
    simdjson::dom::element doc;
    if (parser.parse(page.data(), page.size(), !room).get(doc) != simdjson::SUCCESS) return false;
    simdjson::dom::array data;
    if (doc["data"].get_array().get(data) != simdjson::SUCCESS) return false;
    for (const simdjson::dom::element r : data) {
      if (read++ == limit) break;
      record(r);
    }
    std::string_view next;
    if (doc.at_pointer("/paging/next").get_string().get(next) != simdjson::SUCCESS) break;
    url.assign(next);
    if (page.capacity() < page.size() + simdjson::SIMDJSON_PADDING)
      page.reserve(page.size() + simdjson::SIMDJSON_PADDING);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return true;
}

// Copies `n` bytes: a few inline, as two words that may overlap.
inline void copy(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Writes all of [p, p + n) to standard output.
inline bool write_all(const char* p, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(1, p + done, n - done);
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Text held until the end, written in place into 2 MiB blocks that ask for huge pages.
class Held {
 public:
  static constexpr std::size_t BLOCK = std::size_t{2} << 20;
  // Room for `n` more bytes at at(); a block ends early rather than split what follows.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) add(n);
    return at_;
  }
  char*& at() { return at_; }
  void put(const char* p, std::size_t n) {
    copy(room(n), p, n);
    at_ += n;
  }
  // The text of each block, once the last is written.
  const std::vector<std::pair<char*, std::size_t>>& blocks() {
    close_block();
    return blocks_;
  }
  // Writes every block to standard output.
  bool write_out() {
    close_block();
    for (const auto& [p, n] : blocks_) {
      if (!write_all(p, n)) return false;
    }
    return true;
  }

 private:
  void close_block() {
    if (start_ != nullptr) blocks_.push_back({start_, static_cast<std::size_t>(at_ - start_)});
    start_ = at_ = end_ = nullptr;
  }
  void add(std::size_t n) {
    close_block();
    const std::size_t size = n > BLOCK ? (n + BLOCK - 1) / BLOCK * BLOCK : BLOCK;
    start_ = at_ = static_cast<char*>(std::aligned_alloc(BLOCK, size));
    if (start_ == nullptr) std::abort();
    ::madvise(start_, size, MADV_HUGEPAGE);
    end_ = start_ + size;
  }
  std::vector<std::pair<char*, std::size_t>> blocks_;
  char* start_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// The code point of the UTF-8 sequence at `p` (before `end`) and its length; length 0 when the
// bytes there are not UTF-8.
inline std::pair<std::uint32_t, std::size_t> utf8_at(const unsigned char* p,
                                                     const unsigned char* end) {
  const unsigned c = p[0];
  std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (c >= 0xF5) len = 0;
  if (len == 0 || static_cast<std::size_t>(end - p) < len) return {0, 0};
  std::uint32_t cp = c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return {0, 0};
  return {cp, len};
}

// Code points above ASCII that a terminal acts on: they are shown escaped.
inline bool acts_on_terminal(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The length of the run at the start of [p, end) with no byte below 0x20, none from 0x7f, and,
// with `json`, no quote or backslash: orvo's own scan, a word at a time.
[[gnu::always_inline]] inline std::size_t plain_run(const unsigned char* p,
                                                    const unsigned char* end, bool json) {
  return orvo::printable_run(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), json);
}

inline char* u_escape(char* to, std::uint32_t cp) {
  static const char hex[] = "0123456789abcdef";
  *to++ = '\\';
  *to++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *to++ = hex[(cp >> shift) & 0xF];
  return to;
}

}  // namespace floor_pages
