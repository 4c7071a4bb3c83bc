// The HTTP side of the simulator: a request read and logged, the faults tests plant, and each
// route's answer from the store.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "errors.hpp"
#include "impl.hpp"
#include "insights.hpp"
#include "rules.hpp"

namespace sim {

namespace {

namespace kb = kinnet_business;

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* CDN = "https://cdn.orvo.example/images/";
// Used when a listing asks no limit, or one that is not a number or not positive.
constexpr std::int64_t DEFAULT_PAGE = 25;

// Stable and dependency-free: two FNV-1a passes give a 32-digit hex hash, as long as an md5, in
// one pass over the bytes as they arrive.
struct Hasher {
  // Both lanes are 64-bit FNV-1a with the same prime; b's start value is a's with its halves
  // swapped, so the two lanes differ from the first byte.
  std::uint64_t a = 0xcbf29ce484222325ULL;
  std::uint64_t b = 0x84222325cbf29ce4ULL;
  void add(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      a = (a ^ c) * 0x100000001b3ULL;
      b = (b ^ c) * 0x100000001b3ULL;
    }
  }
  std::string hex() const {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buf;
  }
};

// Enough of a file's first bytes to tell its format.
constexpr std::size_t HEAD_BYTES = 16;

// The url-safe base64 alphabet, so a cursor needs no escaping in a query.
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cursors are opaque to clients; ours encode the element's position (url-safe, no padding).
std::string encode_cursor(std::size_t index) {
  // Base64 of "sim:INDEX", six bits at a time from the high end; bits shifted out of acc's 32 were
  // already emitted. For example index 0 gives "sim:0", five bytes or 40 bits: six full letters
  // and four leftover bits padded with zeros, "c2ltOjA".
  std::string raw = "sim:" + std::to_string(index);
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(B64[(acc >> bits) & 0x3f]);
    }
  }
  if (bits > 0) out.push_back(B64[(acc << (6 - bits)) & 0x3f]);
  return out;
}

// Six bits per letter, a byte each time eight are gathered; leftover bits under eight are dropped,
// so "c2ltOjA" gives the five bytes "sim:0" and index 0.
std::optional<std::size_t> decode_cursor(const std::string& cursor) {
  std::string raw;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : cursor) {
    const char* at = std::strchr(B64, c);
    // strchr matches the string's terminating NUL, so '\0' is refused here by hand; '=' padding
    // and other letters outside the alphabet are refused too.
    if (c == '\0' || at == nullptr) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(at - B64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      raw.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // The text must be "sim:" followed by at least one digit, and nothing but digits.
  if (raw.rfind("sim:", 0) != 0 || raw.size() == 4) return std::nullopt;
  std::size_t index = 0;
  for (char c : raw.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

// The asked-for fields of a record; those of `shown` stand in for the stored ones.
Json select(const Json& fields, const std::map<std::string, std::string>& query,
            const Json& shown = Json()) {
  // The fields parameter is split on commas, each name trimmed and empties dropped: " id, ,status"
  // asks for id and status; with no names asked, only name is given. Keys come out in the asked
  // order, as Json is ordered, with id added last when not asked; fields.at throws when the stored
  // record has no id.
  std::vector<std::string> wanted;
  auto q = query.find("fields");
  if (q != query.end())
    for (std::string_view f : split(q->second, ',')) {
      std::string name = trim(f);
      if (!name.empty()) wanted.push_back(name);
    }
  if (wanted.empty()) wanted.push_back("name");
  Json out = Json::object();
  for (const auto& name : wanted) {
    if (shown.contains(name))
      out[name] = shown[name];
    else if (fields.contains(name))
      out[name] = fields[name];
  }
  if (!out.contains("id")) out["id"] = fields.at("id");
  return out;
}

}  // namespace

// A fixed time, when set, replaces the clock, so insights reports, which take their day from this,
// repeat from run to run.
std::int64_t Simulator::Impl::now_seconds() const {
  if (fixed_time) return *fixed_time;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every request's answer passes through here: a Refused carries its own status and body, any other
// exception becomes a 500 with code 1 and type SimulatorError.
void Simulator::Impl::handle(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader* reader) {
  Answer a;
  try {
    a = answer(req, reader);
  } catch (const Refused& e) {
    a = Answer{e.status, e.body};
  } catch (const std::exception& e) {
    a = Answer{500, error_body(std::string("simulator failure: ") + e.what(), 1, "SimulatorError")};
  }
  if (a.stall) {
    // Bounded, so that a client that waits longer is not held for ever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait ends early when stopping is set, so a stalled request does not hold up shutdown.
    while (!stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (a.drop || a.stall) {
    // Promise more than is ever sent, then abort: the client sees a cut-off transfer.
    res.status = 200;
    // The declared length of 4096 bytes is never met: four bytes are written, then returning false
    // aborts the transfer.
    res.set_content_provider(4096, JSON_TYPE,
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("{\"da", 4);
                               return false;
                             });
    return;
  }
  res.status = a.status;
  if (a.raw)
    res.set_content(*a.raw, a.content_type);
  else
    res.set_content(dump(a.body), JSON_TYPE);
}

// The target splits at '?' into path and raw query, and the path's first segment is the version;
// r.path decodes each later segment on its own and joins them with '/', so an encoded slash
// becomes a separator there, while raw_path keeps it encoded for serve to split.
RecordedRequest Simulator::Impl::record(const httplib::Request& req,
                                        const httplib::ContentReader* reader,
                                        std::string& raw_query, Body& body) {
  RecordedRequest r;
  r.method = req.method;
  std::string_view target = req.target;
  std::size_t qmark = target.find('?');
  std::string_view raw = target.substr(0, qmark);
  raw_query = qmark == std::string_view::npos ? "" : std::string(target.substr(qmark + 1));
  if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  std::size_t slash = raw.find('/');
  r.version = percent_decode(raw.substr(0, slash), false);
  if (slash != std::string_view::npos) {
    r.raw_path = std::string(raw.substr(slash + 1));
    std::vector<std::string> segs;
    for (std::string_view seg : split(r.raw_path, '/')) segs.push_back(percent_decode(seg, false));
    for (std::size_t i = 0; i < segs.size(); ++i) r.path += (i ? "/" : "") + segs[i];
  }
  r.query_items = parse_pairs(raw_query);
  // emplace keeps the first value of a repeated query key in r.query; query_items keeps every pair
  // in order.
  for (const auto& [k, v] : r.query_items) r.query.emplace(k, v);
  for (const auto& [k, v] : req.headers) r.headers[lower(k)] = v;

  const std::string content_type = lower(req.get_header_value("Content-Type"));
  const bool form_encoded =
      content_type.empty() || content_type.rfind("application/x-www-form-urlencoded", 0) == 0;
  body = Body::read;
  // What is past a bound is read on and dropped, so that the client hears the refusal.
  std::size_t form_bytes = 0;
  // Counts bytes across calls and sets body to too_large once past MAX_FORM_BODY; from then on, or
  // once any other bound has set body, it returns false so nothing more is kept.
  auto within = [&](std::size_t n) {
    form_bytes += n;
    if (body == Body::read && form_bytes > MAX_FORM_BODY) body = Body::too_large;
    return body == Body::read;
  };
  // A form's fields are counted as it comes, before a field is parsed: past the bound, holding
  // them would cost many times the form's bytes.
  std::size_t fields = 0;
  // A form of n fields holds n-1 '&', so the count starts at 1 with the first bytes and adds each
  // '&' as chunks arrive: "a=1&b=2" counts 2, however it is split into chunks.
  auto count_fields = [&](std::string_view data) {
    if (data.empty()) return;
    if (fields == 0) fields = 1;
    fields += static_cast<std::size_t>(std::count(data.begin(), data.end(), '&'));
    if (body == Body::read && fields > MAX_FORM_FIELDS) body = Body::too_many_fields;
  };
  bool complete = true;
  if (reader && req.is_multipart_form_data()) {
    std::optional<Hasher> hasher;
    const bool keep = keep_log;
    auto finish = [&] {
      if (hasher) r.parts.back().hash = hasher->hex();
      hasher.reset();
    };
    complete = (*reader)(
        [&](const httplib::MultipartFormData& part) {
          finish();
          if (body != Body::read) return true;
          // MAX_PARTS parts are taken; the header of one more marks the body too_many_parts.
          if (r.parts.size() == MAX_PARTS) {
            body = Body::too_many_parts;
            return true;
          }
          RecordedRequest::Part p;
          p.name = part.name;
          p.filename = part.filename;
          p.content_type = part.content_type;
          r.parts.push_back(std::move(p));
          if (!part.filename.empty()) hasher.emplace();
          return true;
        },
        [&](const char* data, std::size_t n) {
          if (r.parts.empty() || body != Body::read) return true;
          RecordedRequest::Part& p = r.parts.back();
          if (hasher) {
            // A file passes through: its hash, length and first bytes are all an upload needs.
            hasher->add(data, n);
            p.size += n;
            // Keeps the first HEAD_BYTES of a file across chunks: with 10 bytes held and a
            // 100-byte chunk, 6 are appended; once 16 are held, none.
            p.head.append(data, std::min(n, HEAD_BYTES - std::min(HEAD_BYTES, p.head.size())));
            // File bytes never count against MAX_FORM_BODY; they are held whole only when the log
            // is kept.
            if (keep) p.content.append(data, n);
          } else if (within(n)) {
            p.content.append(data, n);
            p.size += n;
          }
          return true;
        });
    // The last file part has no following header, so its hash is set here.
    finish();
  } else if (reader) {
    std::string text;
    complete = (*reader)([&](const char* data, std::size_t n) {
      if (form_encoded) count_fields(std::string_view(data, n));
      if (within(n)) {
        text.append(data, n);
      } else if (!text.empty()) {
        // Past the bound the text held so far is released, swapping with an empty string to free
        // its memory, not just its length.
        std::string().swap(text);
      }
      return true;
    });
    if (form_encoded && body == Body::read) r.form = parse_pairs(text);
  } else if (!req.files.empty()) {
    for (const auto& [name, part] : req.files) {
      RecordedRequest::Part p;
      p.name = part.name;
      p.filename = part.filename;
      p.content_type = part.content_type;
      p.content = part.content;
      p.size = part.content.size();
      if (!p.filename.empty()) {
        Hasher hasher;
        hasher.add(part.content.data(), part.content.size());
        p.hash = hasher.hex();
        p.head = part.content.substr(0, HEAD_BYTES);
      }
      r.parts.push_back(std::move(p));
    }
  } else if (form_encoded) {
    count_fields(req.body);
    within(req.body.size());
    if (body == Body::read) r.form = parse_pairs(req.body);
  }
  // A body cut short is reported as malformed, whatever bound was hit before it.
  if (!complete) body = Body::malformed;
  if (body != Body::read) r.parts.clear();
  // Text parts of a multipart body are form fields like any other.
  for (const auto& p : r.parts)
    if (p.filename.empty()) r.form.emplace_back(p.name, p.content);
  return r;
}

Simulator::Impl::Answer Simulator::Impl::answer(const httplib::Request& req,
                                                const httplib::ContentReader* reader) {
  Body body = Body::read;
  std::string raw_query;
  // record runs before mu is taken, so reading one request's body does not block any other
  // request.
  RecordedRequest r = record(req, reader, raw_query, body);
  // Its refusal is written in place of any answer, and nothing of it is kept.
  if (request_cut_off()) return Answer{};
  std::lock_guard<std::mutex> lock(mu);
  log.push_back(r);
  // Only the first hook matching method and path runs, and it is removed before it runs, so it
  // fires once; it runs while mu is held.
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->method == r.method && it->path == r.path) {
      std::function<void()> action = std::move(it->action);
      hooks.erase(it);
      action();
      break;
    }
  }

  if (std::optional<Fault> f = take_fault(r)) {
    // The store handles such a request as usual; the fault replaces only its answer.
    if (f->carried_out) {
      try {
        serve(r, raw_query, body);
      } catch (const Refused&) {
        // The fault's answer stands in for the refusal as for any other.
      }
    }
    switch (f->kind) {
      case FaultKind::error:
        return Answer{f->status, f->body};
      case FaultKind::raw_body: {
        Answer a(f->status, Json());
        a.raw = f->raw;
        a.content_type = f->content_type;
        return a;
      }
      case FaultKind::drop: {
        Answer a;
        a.drop = true;
        return a;
      }
      case FaultKind::stall: {
        Answer a;
        a.stall = true;
        return a;
      }
    }
  }
  return serve(r, raw_query, body);
}

// The first fault for this method and path whose skip has reached zero is taken and removed;
// otherwise each fault for them has its skip lowered by one. With skip 2, the first two matching
// requests take it to 1 and 0, and the third gets the fault.
std::optional<Fault> Simulator::Impl::take_fault(const RecordedRequest& r) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->method == r.method && it->path == r.path && it->skip <= 0) {
      Fault f = std::move(*it);
      faults.erase(it);
      return f;
    }
  }
  for (auto& f : faults)
    if (f.method == r.method && f.path == r.path) --f.skip;
  return std::nullopt;
}

// Only "Bearer " in that exact case counts; an empty configured token accepts any token that is
// not empty, another accepts only itself.
bool Simulator::Impl::authorized(const RecordedRequest& r) const {
  auto h = r.headers.find("authorization");
  if (h == r.headers.end()) return false;
  const std::string prefix = "Bearer ";
  if (h->second.rfind(prefix, 0) != 0) return false;
  std::string given = h->second.substr(prefix.size());
  return token.empty() ? !given.empty() : given == token;
}

Simulator::Impl::Answer Simulator::Impl::serve(const RecordedRequest& r,
                                               const std::string& raw_query, Body body) {
  // With keep_log off the log is emptied at each served request, the entry answer just pushed
  // included.
  if (!keep_log) log.clear();
  if (r.method != "GET") store.member_cache.clear();
  // The token is checked before the body's bounds, so an unauthorized request gets 401 even when
  // its body was refused.
  if (!authorized(r))
    return Answer{401, error_body("Invalid OAuth access token.", 190, "OAuthException")};
  if (body == Body::malformed) return Answer{400, error_body("Malformed request body.")};
  if (body == Body::too_large) return Answer{413, form_too_large(MAX_FORM_BODY)};
  if (body == Body::too_many_fields)
    return Answer{413,
                  refusal("The request's form holds more than " + std::to_string(MAX_FORM_FIELDS) +
                          " fields, more than the platform takes.")};
  if (body == Body::too_many_parts)
    return Answer{413, refusal("The request's body holds more than " + std::to_string(MAX_PARTS) +
                               " parts, more than the platform takes.")};

  std::vector<std::string> segs;
  if (!r.raw_path.empty())
    for (std::string_view seg : split(r.raw_path, '/')) segs.push_back(percent_decode(seg, false));
  if (segs.empty()) return Answer{400, unknown_path(r.path)};
  const std::string& id = segs[0];
  // GET ID/insights goes to report whatever ID is, before the store is consulted.
  if (segs.size() == 2 && segs[1] == kb::INSIGHTS_EDGE && r.method == "GET")
    return report(r, raw_query, id);
  if (segs.size() == 2 && r.method == "GET") {
    // A generated listing answers for its id and edge even when the id is not stored; its records
    // are numbered ids from "1".
    if (auto made = generated.find({id, segs[1]}); made != generated.end())
      return page_of(r, raw_query, made->second, [](std::size_t i) {
        return Json{{"id", std::to_string(i + 1)}};
      });
  }
  auto node = store.nodes.find(id);
  // An image is known by its hash, never by an id of its own.
  if (node != store.nodes.end() && node->second.type == "AdImage")
    return Answer{400, unknown_id(id)};
  // An id that is not stored is still accepted for GET ID/EDGE, where list looks for records kept
  // under it.
  if (node == store.nodes.end() && !(segs.size() == 2 && r.method == "GET"))
    return Answer{400, unknown_id(id)};
  if (segs.size() > 2) {
    std::string rest = segs[1];
    for (std::size_t i = 2; i < segs.size(); ++i) rest += "/" + segs[i];
    return Answer{400, unknown_path(rest)};
  }

  if (r.method == "GET" && segs.size() == 1)
    return Answer{200, select(node->second.fields, r.query, shown(store, node->second))};
  if (r.method == "GET")
    return list(r, raw_query, id, node == store.nodes.end() ? nullptr : &node->second, segs[1]);
  if (r.method == "POST" && segs.size() == 1) return update(node->second, r);
  if (r.method == "POST") return create(r, id, node->second, segs[1]);
  if (r.method == "DELETE" && segs.size() == 1) {
    if (std::optional<Json> refused = delete_refusal(node->second)) return Answer{400, *refused};
    store.remove(id);
    return Answer{200, Json{{"success", true}}};
  }
  return Answer{400, unknown_path(segs[1])};
}

Simulator::Impl::Answer Simulator::Impl::report(const RecordedRequest& r,
                                                const std::string& raw_query,
                                                const std::string& id) {
  // A raw answer set for the id wins, then a stored report, and only then is a report made; a made
  // one is refused for an id not in the store.
  if (auto raw = raw_insights.find(id); raw != raw_insights.end()) {
    Answer a(200, Json());
    a.raw = raw->second.first;
    a.content_type = raw->second.second;
    return a;
  }
  if (auto it = insights.find(id); it != insights.end()) return Answer{200, it->second};
  if (!store.nodes.count(id)) return Answer{400, unknown_id(id)};
  auto seeded = seeded_insights.find(id);
  Report report = insights_report(
      id, r.query, now_seconds(),
      [&](const std::string& i) -> std::optional<ReportNode> {
        const Node* n = store.find(i);
        if (!n) return std::nullopt;
        return ReportNode{n->type, n->parent, n->fields};
      },
      seeded == seeded_insights.end() ? nullptr : &seeded->second);
  if (report.error) return Answer{400, *report.error};
  return page_of(r, raw_query, report.rows.size(), [&](std::size_t i) { return report.rows[i]; });
}

Simulator::Impl::Answer Simulator::Impl::list(const RecordedRequest& r,
                                              const std::string& raw_query, const std::string& id,
                                              const Node* parent, const std::string& edge) {
  std::vector<const Node*> all;
  if (parent) {
    // Under a stored node the edge must be one its type can list.
    const kb::EdgeSpec* known = edge_of(parent->type, edge);
    if (!known || !known->can_list) return Answer{400, unknown_path(edge)};
    all = store.members(id, parent->type, edge);
  } else {
    // Children stored under an id that is not a node of its own.
    all = store.members(id, "", edge);
    if (all.empty()) return Answer{400, unknown_id(id)};
  }
  return page_of(r, raw_query, all.size(), [&](std::size_t i) {
    return select(all[i]->fields, r.query, shown(store, *all[i]));
  });
}

Simulator::Impl::Answer Simulator::Impl::page_of(const RecordedRequest& r,
                                                 const std::string& raw_query, std::size_t total,
                                                 const std::function<Json(std::size_t)>& record) {
  // std::stoll takes a leading number, so "10abc" gives 10; text with none gives DEFAULT_PAGE, as
  // does a limit of 0 or below; max_page_size then caps it.
  std::int64_t limit = DEFAULT_PAGE;
  if (auto l = r.query.find("limit"); l != r.query.end()) {
    try {
      limit = std::stoll(l->second);
    } catch (const std::exception&) {
      limit = DEFAULT_PAGE;
    }
    if (limit <= 0) limit = DEFAULT_PAGE;
  }
  if (max_page_size) limit = std::min(limit, *max_page_size);
  std::size_t start = 0;
  if (auto c = r.query.find("after"); c != r.query.end()) {
    std::optional<std::size_t> at = decode_cursor(c->second);
    if (!at) return Answer{400, error_body("Invalid cursor: " + c->second)};
    // A cursor names the last record of a page, so the next page starts one after it.
    start = *at + 1;
  }
  // For example, 60 records at limit 25: the first page holds 0 to 24 and its after cursor names
  // 24; the next holds 25 to 49; the third holds 50 to 59 and has no next link. A start at or past
  // total gives an empty page.
  std::size_t end =
      start >= total ? start : std::min(total, start + static_cast<std::size_t>(limit));

  Json data = Json::array();
  for (std::size_t i = start; i < end; ++i) data.push_back(record(i));
  Json paging = Json::object();
  paging["cursors"] = Json::object();
  if (end > start) {
    paging["cursors"]["before"] = encode_cursor(start);
    paging["cursors"]["after"] = encode_cursor(end - 1);
  }
  if (end < total) {
    // The query as sent, with only the cursor replaced, so every other parameter carries over.
    std::string query;
    for (std::string_view item : split(raw_query, '&')) {
      if (item.empty()) continue;
      std::string key = percent_decode(item.substr(0, item.find('=')), true);
      if (key == "after") continue;
      // Items are copied as sent, still encoded; every after is dropped, whatever its spelling,
      // since keys are compared decoded.
      query += std::string(item) + "&";
    }
    query += "after=" + encode_cursor(end - 1);
    paging["next"] =
        next_origin.value_or(base_url()) + "/" + r.version + "/" + r.raw_path + "?" + query;
  }
  return Answer{200, Json{{"data", data}, {"paging", paging}}};
}

Simulator::Impl::Answer Simulator::Impl::upload(const RecordedRequest& r,
                                                const std::string& parent_id,
                                                const std::string& type, const std::string& edge,
                                                Json fields) {
  // An image's file comes in the part named "filename", a video's in "source"; the part must carry
  // a file name.
  const std::string file_part = type == "AdImage" ? "filename" : "source";
  auto part = std::find_if(r.parts.begin(), r.parts.end(), [&](const RecordedRequest::Part& p) {
    return p.name == file_part && !p.filename.empty();
  });
  if (part == r.parts.end())
    return Answer{400, refusal("The upload is missing its file part '" + file_part + "'.")};
  // A video is stored without looking at its bytes, and answers with its new id.
  if (type == "AdVideo") {
    store.fill_ancestors(type, fields);
    return Answer{200, Json{{"id", store.insert(type, fields, parent_id, edge)}}};
  }
  if (!is_image(part->head))
    return Answer{
        400, invalid_parameter(
                 "Invalid image file '" + part->filename +
                     "': it must be a JPEG, PNG, GIF, BMP or WebP image.",
                 "Invalid image",
                 "The file '" + part->filename +
                     "' is empty or not an image. Upload a JPEG, PNG, GIF, BMP or WebP file.")};
  // The image's hash is stored with the node and makes its url, and the answer keys the image by
  // file name, not by id.
  const std::string hash = part->hash;
  fields["hash"] = hash;
  fields["url"] = CDN + hash;
  fields["name"] = part->filename;
  store.insert(type, fields, parent_id, edge);
  return Answer{200, Json{{"images", {{part->filename, {{"hash", hash}, {"url", CDN + hash}}}}}}};
}

Simulator::Impl::Answer Simulator::Impl::create(const RecordedRequest& r,
                                                const std::string& parent_id, const Node& parent,
                                                const std::string& edge) {
  const kb::EdgeSpec* known = edge_of(parent.type, edge);
  if (!known || !known->can_create) return Answer{400, unknown_path(edge)};
  const std::string type(known->child_type);

  Json fields = Json::object();
  for (const auto& [k, v] : r.form)
    if (k != "id") fields[k] = stored_value(k, v);
  auto own_account = [&](Json& f) {
    // An account's children carry its id without "act_": under "act_1000" account_id is "1000".
    if (parent.type == "Ledger")
      f["account_id"] = parent_id.rfind("act_", 0) == 0 ? parent_id.substr(4) : parent_id;
  };
  // Uploads skip the field checks and dates that other records go through.
  if (type == "AdImage" || type == "AdVideo") {
    own_account(fields);
    return upload(r, parent_id, type, edge, fields);
  }
  // Effective status is derived before the checks, which so see it; ancestors are filled only once
  // the fields pass.
  derive_effective_status(type, fields);
  own_account(fields);
  if (std::optional<Json> refused = check_fields(store, type, fields)) return Answer{400, *refused};
  if (type == "AdCreative") fill_story_texts(fields);
  store.fill_ancestors(type, fields);
  if (const Dated* d = dated(type)) {
    const std::string now = now_text();
    fields["created_time"] = now;
    if (d->keeps_updated_time) fields["updated_time"] = now;
  }
  return Answer{200, Json{{"id", store.insert(type, fields, parent_id, edge)}}};
}

// Changes are applied to a copy and checked with the changes named, so a refused update leaves the
// node as it was.
Simulator::Impl::Answer Simulator::Impl::update(Node& n, const RecordedRequest& r) {
  Json changes = Json::object();
  for (const auto& [k, v] : r.form)
    if (k != "id") changes[k] = stored_value(k, v);
  Json fields = n.fields;
  for (const auto& [k, v] : changes.items()) {
    fields[k] = v;
    if (k == "status") fields.erase("effective_status");
  }
  if (std::optional<Json> refused = check_fields(store, n.type, fields, &changes))
    return Answer{400, *refused};
  derive_effective_status(n.type, fields);
  if (n.type == "AdCreative" && changes.contains("object_story_spec")) fill_story_texts(fields);
  if (const Dated* d = dated(n.type); d && d->keeps_updated_time)
    fields["updated_time"] = now_text();
  n.fields = std::move(fields);
  return Answer{200, Json{{"success", true}}};
}

}  // namespace sim
