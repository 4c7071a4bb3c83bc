#include "kinnet_business/json.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kinnet_business/errors.hpp"
#include "kinnet_business/json_dom.hpp"
#include "kinnet_business/utf8.hpp"

namespace kinnet_business {

static_assert(JSON_READ_PAST >= simdjson::SIMDJSON_PADDING,
              "a body sized for the reader must hold the bytes it reads past the text");

namespace {

// ---- members of an object, in linear time ----

// Objects up to this size are searched for a repeated key; larger ones get an index, so an object
// with a hundred thousand keys reads in linear time.
constexpr std::size_t SEARCHED_MEMBERS = 16;

// Where the members of one object being read go. A repeated key keeps its first place and takes
// the later value, as the reader always did.
class Members {
 public:
  explicit Members(Json& object, std::size_t expected = 0)
      : members_(object.get_ref<Json::object_t&>()) {
    members_.reserve(expected);
  }

  // The slot for `key`'s value.
  Json& slot(std::string&& key) {
    // The ordered map's own insert searches every member again: its vector is used directly.
    Container& members = members_;
    if (!index_) {
      for (auto& m : members) {
        if (m.first == key) return m.second;
      }
      if (members.size() >= SEARCHED_MEMBERS) {
        index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < members.size(); ++i) index_->emplace(members[i].first, i);
      }
    } else if (auto found = index_->find(key); found != index_->end()) {
      return members[found->second].second;
    }
    if (index_) index_->emplace(key, members.size());
    if (members.size() == members.capacity()) grow(members);
    members.emplace_back(std::move(key), nullptr);
    return members.back().second;
  }

 private:
  using Container = Json::object_t::Container;

  // The vector's own growth copies every member, values and all, since a member's key is const
  // and cannot be moved: a page's whole "data" list would be copied when "paging" follows it.
  // Here the keys are copied and the values moved.
  static void grow(Container& members) {
    Container grown;
    grown.reserve(std::max<std::size_t>(4, members.capacity() * 2));
    for (auto& m : members) grown.emplace_back(m.first, std::move(m.second));
    members.swap(grown);
  }
  Container& members_;
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

// ---- trees from simdjson's DOM ----

// How many containers deep a value is: 0 for a scalar, an empty list 1.
std::size_t containers_deep(simdjson::dom::element e) {
  std::size_t deepest = 0;
  simdjson::dom::object object;
  simdjson::dom::array array;
  if (e.get_object().get(object) == simdjson::SUCCESS) {
    for (const simdjson::dom::key_value_pair member : object)
      deepest = std::max(deepest, containers_deep(member.value));
  } else if (e.get_array().get(array) == simdjson::SUCCESS) {
    for (const simdjson::dom::element element : array)
      deepest = std::max(deepest, containers_deep(element));
  } else {
    return 0;
  }
  return deepest + 1;
}

// Whether `e` holds at most `budget` values, itself included; what it holds is taken from
// `budget`. It stops at the first value past the budget, so a refusal costs no more than the bound.
bool within(simdjson::dom::element e, std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  simdjson::dom::object object;
  simdjson::dom::array array;
  if (e.get_object().get(object) == simdjson::SUCCESS) {
    for (const simdjson::dom::key_value_pair member : object) {
      if (!within(member.value, budget)) return false;
    }
  } else if (e.get_array().get(array) == simdjson::SUCCESS) {
    for (const simdjson::dom::element element : array) {
      if (!within(element, budget)) return false;
    }
  }
  return true;
}

std::atomic<std::size_t> value_bound{MAX_JSON_VALUES};

bool within_bound(simdjson::dom::element e) {
  std::size_t budget = json_value_bound();
  return within(e, budget);
}

JsonError too_many_values() {
  JsonError error;
  error.fault = JsonFault::too_many_values;
  error.message = "more than " + std::to_string(json_value_bound()) + " values";
  return error;
}

// A JSON integer that is not negative is unsigned in a tree, as nlohmann's own reader makes it.
void build(simdjson::dom::element e, Json& out) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::OBJECT: {
      simdjson::dom::object object;
      [[maybe_unused]] const auto error = e.get_object().get(object);
      out = Json::object();
      Members members(out, object.size());
      for (const simdjson::dom::key_value_pair member : object)
        build(member.value, members.slot(std::string(member.key)));
      return;
    }
    case element_type::ARRAY: {
      simdjson::dom::array array;
      [[maybe_unused]] const auto error = e.get_array().get(array);
      out = Json::array();
      auto& elements = out.get_ref<Json::array_t&>();
      elements.reserve(array.size());
      for (const simdjson::dom::element element : array) build(element, elements.emplace_back());
      return;
    }
    case element_type::STRING:
      out = std::string(e.get_string().value_unsafe());
      return;
    case element_type::INT64: {
      const std::int64_t v = e.get_int64().value_unsafe();
      if (v >= 0) {
        out = static_cast<std::uint64_t>(v);
      } else {
        out = v;
      }
      return;
    }
    case element_type::UINT64:
      out = e.get_uint64().value_unsafe();
      return;
    case element_type::DOUBLE:
      out = e.get_double().value_unsafe();
      return;
    case element_type::BOOL:
      out = e.get_bool().value_unsafe();
      return;
    case element_type::NULL_VALUE:
      out = nullptr;
      return;
  }
}

// ---- quoted pieces of the text ----

// Controls, and the code points a terminal acts on instead of showing (C1 controls, direction
// marks and overrides, line and paragraph separators).
bool control(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string escaped(std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : utf8_length(s.data() + i, s.data() + s.size());
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (len == 0 || cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
      ++i;
      continue;
    }
    if (control(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(cp >> shift) & 0xF];
    } else {
      out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

std::string excerpt(std::string_view s, bool keep_end) {
  if (s.size() <= EXCERPT_BYTES) return escaped(s);
  constexpr std::size_t MARK = 8;  // "<U+0000>"
  if (keep_end) {
    std::size_t from = s.size() - EXCERPT_BYTES;
    for (int k = 0; k < 3 && from < s.size() && utf8_continuation(s[from]); ++k) ++from;
    const std::size_t mark = s.rfind("<U+", from);
    if (mark != std::string_view::npos && mark < from && from - mark < MARK &&
        mark + MARK <= s.size())
      from = mark + MARK;
    return "..." + escaped(s.substr(from));
  }
  std::size_t to = EXCERPT_BYTES;
  for (int k = 0; k < 3 && to > 0 && utf8_continuation(s[to]); ++k) --to;
  const std::size_t mark = s.rfind("<U+", to);
  if (mark != std::string_view::npos && to - mark < MARK) to = mark;
  return escaped(s.substr(0, to)) + "...";
}

namespace {

// ---- the words of a refusal ----

// simdjson tells what kind of fault it met but not where, so a refused text is read once more by
// nlohmann's reader, which words it with the line, the column and the piece of text it stopped
// in. It builds nothing. It also refuses what that reader takes but ours does not: nesting deeper
// than MAX_JSON_DEPTH (it reads on without counting, so that a syntax error further on is still
// the one reported) and integers beyond 64 bits, which it would turn into doubles.
class Describer {
 public:
  explicit Describer(const QuotedPiece& quote) : quote_(quote) {}
  bool null() { return put(); }
  bool boolean(bool) { return put(); }
  bool number_integer(Json::number_integer_t) { return put(); }
  bool number_unsigned(Json::number_unsigned_t) { return put(); }
  bool number_float(Json::number_float_t, const std::string& written) {
    if (written.find_first_of(".eE") == std::string::npos) {
      number_ = shown(written, false);
      error_ = "integer out of 64-bit range parsing '" + number_ + "'";
      fault_ = JsonFault::number_out_of_range;
      return false;
    }
    return put();
  }
  bool string(std::string&) { return put(); }
  bool binary(Json::binary_t&) { return put(); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string&) { return true; }

  bool parse_error(std::size_t position, const std::string& last_read, const Json::exception& e) {
    error_ = e.what();
    position_ = position;
    last_read_ = last_read;
    overflow_ = e.id == 406;
    if (overflow_) {
      fault_ = JsonFault::number_out_of_range;
      number_ = shown(last_read, false);
    }
    return false;
  }

  bool too_deep_ = false;
  bool complete_ = false;  // the whole value has been read
  std::optional<std::string> error_;
  JsonFault fault_ = JsonFault::none;
  std::string number_;        // the number refused, as quoted
  std::size_t position_ = 0;  // bytes read, the end of input counting as one, at a syntax error
  std::string last_read_;     // the token the reader stopped in, as it quotes it
  bool overflow_ = false;     // the reader's own refusal of a number beyond a double

  // A piece of the text as a refusal quotes it.
  std::string shown(std::string_view piece, bool keep_end) const {
    return excerpt(quote_ ? quote_(piece) : std::string(piece), keep_end);
  }

 private:
  const QuotedPiece& quote_;
  std::size_t depth_ = 0;

  bool put() {
    complete_ = depth_ == 0;
    return true;
  }
  bool open() {
    if (depth_ >= MAX_JSON_DEPTH) too_deep_ = true;
    ++depth_;
    return true;
  }
  bool close() {
    if (depth_ > 0) --depth_;
    complete_ = depth_ == 0;
    return true;
  }
};

// The reader's description without its "[json.exception.parse_error.N] " prefix, on one line,
// with the piece of text it quotes (`quoted`, "last read" or the number) as `describer` shows it.
std::string description_of(std::string text, const std::string& quoted,
                           const Describer& describer) {
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  for (const std::string marker : {"; last read: '", "number overflow parsing '"}) {
    const auto at = text.find(marker);
    if (at == std::string::npos) continue;
    const auto from = at + marker.size();
    if (text.compare(from, quoted.size(), quoted) == 0 && text.size() > from + quoted.size() &&
        text[from + quoted.size()] == '\'') {
      text.replace(from, quoted.size(), describer.shown(quoted, marker.front() == ';'));
      break;
    }
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// Where byte `at` of `text` is, as the reader words positions.
std::string place_of(const std::string& text, std::size_t at) {
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const auto line_start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
  return "parse error at line " + std::to_string(line + 1) + ", column " + std::to_string(column);
}

constexpr const char* END_OF_INPUT = "unexpected end of input";
constexpr const char* NUL = "unexpected control character U+0000 (NUL)";
constexpr const char* BOM = "\xEF\xBB\xBF";
// Opens the reader's words for a \u escape of half a surrogate pair alone.
constexpr const char* SURROGATE = "invalid string: surrogate U+";
// Opens the message of a refusal that only simdjson words (none is known).
constexpr const char* UNWORDED = "refused by the reader: ";

// The reader's own words in its description: what precedes the piece of the text it quotes,
// which may hold anything.
std::string_view words_of(const std::string& description) {
  return std::string_view(description).substr(0, description.find("; last read: '"));
}

}  // namespace

JsonError unreadable_json(const std::string& text, simdjson::error_code code,
                          const QuotedPiece& quote) {
  Describer describer(quote);
  try {
    Json::sax_parse(text, &describer);
  } catch (const Json::exception& e) {
    describer.error_ = e.what();
  }
  JsonError error;
  if (describer.fault_ == JsonFault::number_out_of_range) {
    // Integers beyond 64 bits, and numbers beyond a double ("1e400").
    error.fault = JsonFault::number_out_of_range;
    error.number = describer.number_;
    error.message = describer.overflow_
                        ? description_of(*describer.error_, describer.last_read_, describer)
                        : *describer.error_;
  } else if (describer.error_) {
    error.message = description_of(*describer.error_, describer.last_read_, describer);
    if (describer.complete_) {
      error.fault = JsonFault::more_after_value;
    } else if (describer.position_ > text.size()) {
      error.fault = JsonFault::ends_early;
    } else if (describer.position_ > 0 && text[describer.position_ - 1] == '\0' &&
               error.message.find(END_OF_INPUT) != std::string::npos) {
      // The reader takes a NUL byte for the end of the text: it is one byte too many.
      error.fault = JsonFault::syntax;
      error.message.replace(error.message.find(END_OF_INPUT), std::strlen(END_OF_INPUT), NUL);
    } else if (words_of(error.message).find("ill-formed UTF-8") != std::string_view::npos) {
      error.fault = JsonFault::not_utf8;
    } else if (const auto rule = words_of(error.message).find(SURROGATE);
               rule != std::string_view::npos) {
      error.fault = JsonFault::lone_surrogate;
      error.surrogate_rule = words_of(error.message).substr(rule + std::strlen("invalid string: "));
    } else {
      error.fault = JsonFault::syntax;
    }
  } else if (const auto nul = text.find('\0'); nul != std::string::npos) {
    // Read in full up to a NUL byte, which the reader took for the end of the text.
    error.fault = JsonFault::more_after_value;
    error.message = place_of(text, nul) + ": syntax error while parsing value - " + NUL +
                    "; expected end of input";
  } else if (describer.too_deep_ || code == simdjson::DEPTH_ERROR) {
    error.fault = JsonFault::too_deep;
    // Appended piece by piece: g++ -O3 misreads `"literal" + std::string` here as out of bounds.
    error.message.assign("nested deeper than ");
    error.message.append(std::to_string(MAX_JSON_DEPTH));
    error.message.append(" levels");
  } else {
    // Both readers should agree; should they not, simdjson's own words.
    error.fault = JsonFault::syntax;
    error.message.assign(UNWORDED).append(simdjson::error_message(code));
  }
  return error;
}

simdjson::error_code read_dom(simdjson::dom::parser& parser, const std::string& text,
                              simdjson::dom::element& root) {
  const auto parse = [&](std::size_t depth) {
    simdjson::error_code code = simdjson::SUCCESS;
    if (parser.max_depth() != depth || parser.capacity() < text.size())
      code = parser.allocate(text.size(), depth);
    if (code == simdjson::SUCCESS) {
      // A byte order mark before the value is passed over, as nlohmann's reader always did.
      code = text.compare(0, 3, BOM) == 0 ? parser.parse(text.data() + 3, text.size() - 3).get(root)
                                          : parser.parse(text).get(root);
    }
    if (code == simdjson::MEMALLOC) throw std::bad_alloc();
    return code;
  };
  const simdjson::error_code code = parse(MAX_JSON_DEPTH);
  if (code != simdjson::DEPTH_ERROR) return code;
  // simdjson counts a level for the value inside the deepest container, unless that container is
  // empty: a text as deep as allowed is read again with a level more and measured.
  if (parse(MAX_JSON_DEPTH + 1) != simdjson::SUCCESS) return simdjson::DEPTH_ERROR;
  return containers_deep(root) <= MAX_JSON_DEPTH ? simdjson::SUCCESS : simdjson::DEPTH_ERROR;
}

std::size_t json_value_bound() {
  return value_bound.load(std::memory_order_relaxed);
}

void set_json_value_bound(std::size_t values) {
  value_bound.store(values, std::memory_order_relaxed);
}

void check_value_bound(simdjson::dom::element value) {
  if (!within_bound(value))
    throw KinnetRequestError("Could not read the platform's answer: a value in it holds " +
                                 too_many_values().message + ".",
                             nullptr, nullptr);
}

Json tree_of(simdjson::dom::element value) {
  check_value_bound(value);
  Json tree;
  build(value, tree);
  return tree;
}

std::optional<Json> parse_json(const std::string& text, JsonError& error,
                               const QuotedPiece& quote) {
  return parse_json(text, error, quote, nullptr);
}

std::optional<Json> parse_json(const std::string& text, JsonError& error, const QuotedPiece& quote,
                               const std::function<void(simdjson::dom::element)>& on_root) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const simdjson::error_code code = read_dom(parser, text, root);
  if (code != simdjson::SUCCESS) {
    error = unreadable_json(text, code, quote);
    return std::nullopt;
  }
  // Every value takes a byte of text at least: a short text needs no count.
  if (text.size() > json_value_bound() && !within_bound(root)) {
    error = too_many_values();
    return std::nullopt;
  }
  if (on_root) on_root(root);
  std::optional<Json> value(std::in_place);
  build(root, *value);
  return value;
}

std::optional<Json> parse_json(const std::string& text, std::string& error) {
  JsonError e;
  std::optional<Json> value = parse_json(text, e);
  if (!value) error = std::move(e.message);
  return value;
}

std::string fault_reason(const JsonError& error) {
  switch (error.fault) {
    case JsonFault::not_utf8:
      return "it holds text that is not UTF-8";
    case JsonFault::lone_surrogate:
      return "it holds a lone surrogate escape (" + error.surrogate_rule + ")";
    case JsonFault::number_out_of_range:
      return "it holds a number out of range (" + error.number + ")";
    case JsonFault::too_deep:
      return "it is nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
    case JsonFault::more_after_value:
      return "it holds more after the JSON value";
    case JsonFault::too_many_values:
      return "it holds " + error.message;
    case JsonFault::syntax:
      // Complete text that is still not JSON (a raw tab in a string, 01, NaN): what is wrong.
      return "it is not JSON (" + error.message + ")";
    case JsonFault::none:
    case JsonFault::ends_early:
      break;
  }
  return "it is not complete JSON";
}

bool truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<long long>() != 0;
  if (value.is_number_unsigned()) return value.get<unsigned long long>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

bool truthy(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      return false;
    case simdjson::dom::element_type::BOOL:
      return value.get_bool().value_unsafe();
    case simdjson::dom::element_type::INT64:
      return value.get_int64().value_unsafe() != 0;
    case simdjson::dom::element_type::UINT64:
      return value.get_uint64().value_unsafe() != 0;
    case simdjson::dom::element_type::DOUBLE:
      return value.get_double().value_unsafe() != 0.0;
    case simdjson::dom::element_type::STRING:
      return !value.get_string().value_unsafe().empty();
    case simdjson::dom::element_type::ARRAY:
      return value.get_array().value_unsafe().size() != 0;
    case simdjson::dom::element_type::OBJECT:
      return value.get_object().value_unsafe().size() != 0;
  }
  return true;
}

void merge_members(Json& target, Json&& source) {
  Members members(target);
  for (auto& [key, value] : source.get_ref<Json::object_t&>()) {
    members.slot(std::string(key)) = std::move(value);
  }
}

}  // namespace kinnet_business
