#pragma once
// The one writer of records as JSON: the layout of a dump with an indent of 2, its text safe on a
// terminal. Trees and listing pages read into simdjson's DOM are written by the same code: each
// tells the writer what its values are through a small adapter.
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "kinnet_business/json.hpp"
#include "orvo/out_text.hpp"
#include "orvo/text.hpp"

namespace orvo {

// What a value is, as the writer needs to know it.
enum class ValueKind {
  object,
  array,
  string,
  boolean,
  null,
  integer,
  unsigned_integer,
  real,
  other
};

// The adapter for trees. An adapter gives, for a value `v`: kind(v); for an object
// members(v, f), calling f(key, value) for each member in the order the record shows them (a
// repeated key once, at its first place, with the later value); for an array elements(v, f);
// empty(v) for both; text(v), boolean(v), integer(v), unsigned_integer(v), real(v); and
// other(v), the tree of a value of any other kind.
struct TreeValues {
  using Value = kinnet_business::Json;
  static ValueKind kind(const Value& v) {
    switch (v.type()) {
      case Value::value_t::object:
        return ValueKind::object;
      case Value::value_t::array:
        return ValueKind::array;
      case Value::value_t::string:
        return ValueKind::string;
      case Value::value_t::boolean:
        return ValueKind::boolean;
      case Value::value_t::null:
        return ValueKind::null;
      case Value::value_t::number_integer:
        return ValueKind::integer;
      case Value::value_t::number_unsigned:
        return ValueKind::unsigned_integer;
      case Value::value_t::number_float:
        return ValueKind::real;
      default:
        return ValueKind::other;
    }
  }
  template <class F>
  static void members(const Value& v, F&& f) {
    for (const auto& member : v.get_ref<const Value::object_t&>()) f(member.first, member.second);
  }
  template <class F>
  static void elements(const Value& v, F&& f) {
    for (const Value& element : v.get_ref<const Value::array_t&>()) f(element);
  }
  static bool empty(const Value& v) { return v.empty(); }
  static std::string_view text(const Value& v) { return v.get_ref<const std::string&>(); }
  static bool boolean(const Value& v) { return v.get<bool>(); }
  static long long integer(const Value& v) { return v.get<Value::number_integer_t>(); }
  static unsigned long long unsigned_integer(const Value& v) {
    return v.get<Value::number_unsigned_t>();
  }
  static double real(const Value& v) { return v.get<double>(); }
  static const Value& other(const Value& v) { return v; }
};

namespace pretty_detail {

// The length from which a string is appended straight (a writer's append_straight).
inline constexpr std::size_t LONG_STRING = 4096;

// A number that is neither, and any value the writer does not lay out itself, as the library
// dumps it: `indent` blanks in, escaped for a terminal.
void append_dumped(OutText& out, const kinnet_business::Json& value, std::size_t indent);
// A long string, or one that is not UTF-8: out of line, as both are rare and the second builds a
// tree.
template <class Out>
[[gnu::noinline]] void append_rare_string(Out& out, std::string_view s) {
  // A long string that needs no escape is not copied twice on its way into held text.
  if (s.size() >= LONG_STRING && all_printable(s, true)) {
    out.push_back('"');
    out.append_straight(s);
    out.push_back('"');
    return;
  }
  if (!append_json_string(out, s)) append_dumped(out, kinnet_business::Json(std::string(s)), 0);
}
// A string as a dump writes it; text that is not UTF-8 with its bad bytes replaced, as a dump does.
// Inline: a record's keys and values are nearly all short strings.
template <class Out>
[[gnu::always_inline]] inline void append_string(Out& out, std::string_view s) {
  if (s.size() >= LONG_STRING || !append_json_string(out, s)) append_rare_string(out, s);
}

}  // namespace pretty_detail

// Appends `v` as a dump with an indent of 2 writes it `indent` blanks in, passed through
// escape_json_controls, to a writer of text (StreamText, HeldTextWriter).
template <class Values, class Out>
void append_pretty(Out& out, const typename Values::Value& v, std::size_t indent) {
  const ValueKind kind = Values::kind(v);
  switch (kind) {
    case ValueKind::object:
    case ValueKind::array: {
      const bool object = kind == ValueKind::object;
      if (Values::empty(v)) {
        out.append(object ? "{}" : "[]", 2);
        return;
      }
      // A line break and the blanks of the next item: one append each.
      const auto line = [&out, inner = indent + 2](const char* start) {
        out.begin_line();
        out.append(start, 2);
        out.fill(inner, ' ');
      };
      const char* start = object ? "{\n" : "[\n";
      if (object) {
        // Each member written inline, not through a call: a listing is mostly its records' members.
        Values::members(
            v, [&](std::string_view key, const typename Values::Value& value)
                   __attribute__((always_inline)) {
                     line(start);
                     start = ",\n";
                     pretty_detail::append_string(out, key);
                     out.append(": ", 2);
                     // A string value, the most common, without a call of its own.
                     if (Values::kind(value) == ValueKind::string) {
                       pretty_detail::append_string(out, Values::text(value));
                     } else {
                       append_pretty<Values>(out, value, indent + 2);
                     }
                   });
      } else {
        Values::elements(v, [&](const typename Values::Value& element) {
          line(start);
          start = ",\n";
          append_pretty<Values>(out, element, indent + 2);
        });
      }
      out.push_back('\n');
      out.fill(indent, ' ');
      out.push_back(object ? '}' : ']');
      return;
    }
    case ValueKind::string:
      pretty_detail::append_string(out, Values::text(v));
      return;
    case ValueKind::boolean:
      if (Values::boolean(v)) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      return;
    case ValueKind::null:
      out.append("null", 4);
      return;
    case ValueKind::integer:
    case ValueKind::unsigned_integer: {
      // Written in place: at most 20 digits and a sign.
      char* const digits = out.reserve(24);
      out.commit(kind == ValueKind::integer
                     ? std::to_chars(digits, digits + 24, Values::integer(v)).ptr
                     : std::to_chars(digits, digits + 24, Values::unsigned_integer(v)).ptr);
      return;
    }
    case ValueKind::real:
      pretty_detail::append_dumped(out, kinnet_business::Json(Values::real(v)), indent);
      return;
    case ValueKind::other:
      pretty_detail::append_dumped(out, Values::other(v), indent);
      return;
  }
}

}  // namespace orvo
