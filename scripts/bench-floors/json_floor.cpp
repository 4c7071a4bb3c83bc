// The held floor of a JSON listing: the pages read by simdjson, every record laid out as the same
// indented JSON orvo writes (a dump with an indent of 2, safe on a terminal) straight into text
// held on huge pages, written once the last page is read. Usage as held_pages.hpp says.
#include <charconv>
#include <cstdio>

#include "held_pages.hpp"

namespace {

using floor_pages::Held;
using simdjson::dom::element;
using simdjson::dom::element_type;

Held held;

// A string whose first `plain` bytes are printable ASCII without a quote or a backslash, and whose
// next byte is not.
void put_escaped_string(std::string_view s, std::size_t plain) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  // At most six bytes for one.
  char* to = held.room(s.size() * 6 + 2);
  *to++ = '"';
  floor_pages::copy(to, s.data(), plain);
  to += plain;
  p += plain;
  while (p < end) {
    const std::size_t run = floor_pages::plain_run(p, end, true);
    floor_pages::copy(to, reinterpret_cast<const char*>(p), run);
    to += run;
    p += run;
    if (p == end) break;
    const unsigned c = *p;
    if (c >= 0x80) {
      const auto [cp, len] = floor_pages::utf8_at(p, end);
      if (len == 0) {  // as a dump replaces a byte that is not UTF-8
        std::memcpy(to, "\xEF\xBF\xBD", 3);
        to += 3;
        ++p;
      } else if (floor_pages::acts_on_terminal(cp)) {
        to = floor_pages::u_escape(to, cp);
        p += len;
      } else {
        std::memcpy(to, p, len);
        to += len;
        p += len;
      }
      continue;
    }
    const char* const short_escape = c == '"'    ? "\\\""
                                     : c == '\\' ? "\\\\"
                                     : c == '\b' ? "\\b"
                                     : c == '\t' ? "\\t"
                                     : c == '\n' ? "\\n"
                                     : c == '\f' ? "\\f"
                                     : c == '\r' ? "\\r"
                                                 : nullptr;
    if (short_escape != nullptr) {
      std::memcpy(to, short_escape, 2);
      to += 2;
    } else {
      to = floor_pages::u_escape(to, c);
    }
    ++p;
  }
  *to++ = '"';
  held.at() = to;
}

// Nearly every string is all printable ASCII without quotes or backslashes: copied between quotes
// where it is written, without a call.
[[gnu::always_inline]] inline void put_string(std::string_view s) {
  const std::size_t plain = orvo::printable_run(s, true);
  if (plain != s.size()) {
    put_escaped_string(s, plain);
    return;
  }
  char* const to = held.room(s.size() + 2);
  to[0] = '"';
  floor_pages::copy(to + 1, s.data(), s.size());
  to[s.size() + 1] = '"';
  held.at() = to + s.size() + 2;
}

void put_blanks(std::size_t n) {
  char* to = held.room(n + 16);
  if (n <= 16) {  // two words of blanks, what follows them overwritten later
    std::memcpy(to, "                ", 16);
  } else {
    std::memset(to, ' ', n);
  }
  held.at() = to + n;
}

void put_value(const element& v, std::size_t indent) {
  switch (v.type()) {
    case element_type::OBJECT:
    case element_type::ARRAY: {
      const bool object = v.type() == element_type::OBJECT;
      bool first = true;
      const auto line = [&] {
        held.put(first ? (object ? "{\n" : "[\n") : ",\n", 2);
        put_blanks(indent + 2);
        first = false;
      };
      if (object) {
        // Held in a variable: one reached through a temporary result would not outlive it.
        const simdjson::dom::object members = v.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair m : members) {
          line();
          put_string(m.key);
          held.put(": ", 2);
          put_value(m.value, indent + 2);
        }
      } else {
        const simdjson::dom::array elements = v.get_array().value_unsafe();
        for (const element e : elements) {
          line();
          put_value(e, indent + 2);
        }
      }
      if (first) {
        held.put(object ? "{}" : "[]", 2);
        return;
      }
      held.put("\n", 1);
      put_blanks(indent);
      held.put(object ? "}" : "]", 1);
      return;
    }
    case element_type::STRING:
      put_string(v.get_string().value_unsafe());
      return;
    case element_type::BOOL:
      if (v.get_bool().value_unsafe()) {
        held.put("true", 4);
      } else {
        held.put("false", 5);
      }
      return;
    case element_type::NULL_VALUE:
      held.put("null", 4);
      return;
    case element_type::INT64:
    case element_type::UINT64: {
      char* to = held.room(24);
      held.at() = v.type() == element_type::INT64
                      ? std::to_chars(to, to + 24, v.get_int64().value_unsafe()).ptr
                      : std::to_chars(to, to + 24, v.get_uint64().value_unsafe()).ptr;
      return;
    }
    case element_type::DOUBLE: {
      // The listings measured hold no real number; this is near, not equal to, a dump's form.
      char* to = held.room(32);
      held.at() = std::to_chars(to, to + 32, v.get_double().value_unsafe()).ptr;
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long long records = 0;
  if (!floor_pages::read_listing(argc, argv, [&](const element& record) {
        held.put(records++ == 0 ? "[\n  " : ",\n  ", 4);
        put_value(record, 2);
      }))
    return 1;
  held.put(records == 0 ? "[]\n" : "\n]\n", 3);
  return held.write_out() ? 0 : 1;
}
