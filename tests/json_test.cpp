// The depth-bounded JSON reader: values with their number kinds and key order, the fault and
// message of what it refuses, and linear time however many keys an object holds.
#include "kinnet_business/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kinnet_business/errors.hpp"
#include "kinnet_business/json_dom.hpp"
#include "support.hpp"

namespace {

using kinnet_business::Json;
using kinnet_business::MAX_JSON_DEPTH;
using kinnet_business::parse_json;

using kinnet_business::JsonError;
using kinnet_business::JsonFault;

// The value as dumped, with the kind of every number: u unsigned, i signed, f double.
std::string typed(const Json& v) {
  std::string out;
  switch (v.type()) {
    case Json::value_t::number_unsigned:
      return "u" + v.dump();
    case Json::value_t::number_integer:
      return "i" + v.dump();
    case Json::value_t::number_float:
      return "f" + v.dump();
    case Json::value_t::array:
      for (const auto& e : v) out += (out.empty() ? "" : ",") + typed(e);
      return "[" + out + "]";
    case Json::value_t::object:
      for (const auto& [key, value] : v.items())
        out += (out.empty() ? "" : ",") + Json(key).dump() + ":" + typed(value);
      return "{" + out + "}";
    default:
      return v.dump();
  }
}

std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReader, ReadsValuesAndKeepsEveryNumber) {
  struct Case {
    std::string text;
    std::string value;  // typed()
  };
  const std::vector<Case> cases = {
      {R"({"name":"C1","budget":5000,"tags":["a","b"],"on":true,"off":false,"x":null})",
       R"({"name":"C1","budget":u5000,"tags":["a","b"],"on":true,"off":false,"x":null})"},
      {" \t\r\n[ 1 , { } , [ ] , \"\" ] \n", R"([u1,{},[],""])"},
      {"\"just text\"", "\"just text\""},
      // Integers keep every digit up to 64 bits; fractions and exponents are doubles. An integer
      // that is not negative is unsigned, -0 included (it prints as 0 either way).
      {"[0,-0,1,-1,18446744073709551615,-9223372036854775808,9223372036854775807]",
       "[u0,u0,u1,i-1,u18446744073709551615,i-9223372036854775808,u9223372036854775807]"},
      {"[1.5,-0.0,1e5,1E-5,2.5e+3,1.0,5e-324,1e-400]",
       "[f1.5,f-0.0,f100000.0,f1e-05,f2500.0,f1.0,f5e-324,f0.0]"},
      // Escapes, surrogate pairs, an escaped NUL, and UTF-8 as sent.
      {R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20ac\ud83d\ude00","\u0000"])",
       R"(["\"\\/\b\f\n\r\t","Aé€😀","\u0000"])"},
      {R"(["a é\n— b\u00e9😀 c","é\"é","\\é"])", R"(["a é\n— bé😀 c","é\"é","\\é"])"},
      // A repeated key keeps its first place and takes the later value.
      {R"({"a":1,"b":2,"a":{"c":3},"b":[4]})", R"({"a":{"c":u3},"b":[u4]})"},
  };
  for (const auto& c : cases) {
    // Once as it is, and once inside a list beside a number that underflows to 0.
    for (const std::string& text : {c.text, "[" + c.text + ",1e-400]"}) {
      std::string error;
      const std::optional<Json> got = parse_json(text, error);
      ASSERT_TRUE(got.has_value()) << text << ": " << error;
      EXPECT_EQ(typed(*got), text == c.text ? c.value : "[" + c.value + ",f0.0]") << text;
    }
  }
  // A byte order mark before the value is passed over; anywhere else it is refused.
  std::string error;
  const std::optional<Json> marked = parse_json("\xEF\xBB\xBF{\"a\":[]}", error);
  ASSERT_TRUE(marked.has_value()) << error;
  EXPECT_EQ(typed(*marked), R"({"a":[]})");
  EXPECT_FALSE(parse_json("[\xEF\xBB\xBF"
                          "1]",
                          error)
                   .has_value());
}

// A refused text: what is wrong, and the message, quoting at most a short escaped piece of it.
TEST(JsonReader, RefusesWithTheFaultAndAOneLineMessage) {
  struct Case {
    std::string text;
    JsonFault fault;
    std::string message;
  };
  const std::string at = "parse error at line ";
  const std::string value = ": syntax error while parsing value - ";
  const std::string nul = "unexpected control character U+0000 (NUL)";
  const std::string start = "; expected '[', '{', or a literal";
  const std::string after = "; expected end of input";
  std::string e_acute;
  for (int i = 0; i < 50; ++i) e_acute += "é";
  const std::vector<Case> cases = {
      // A NUL byte is not the end of the text.
      {std::string("{\"a\":1}\0{\"b\":2}", 15), JsonFault::more_after_value,
       at + "1, column 8" + value + nul + after},
      {std::string("[1]\n \0", 6), JsonFault::more_after_value,
       at + "2, column 2" + value + nul + after},
      {std::string("\0{}", 3), JsonFault::syntax, at + "1, column 1" + value + nul + start},
      {std::string("[1,\0]", 5), JsonFault::syntax, at + "1, column 4" + value + nul + start},
      {std::string("\"a\0\"", 4), JsonFault::syntax,
       at + "1, column 3" + value +
           "invalid string: control character U+0000 (NUL) must be escaped to \\u0000; last "
           "read: '\"a<U+0000>'"},
      // Anything else after the value.
      {"[1] x", JsonFault::more_after_value,
       at + "1, column 5" + value + "invalid literal; last read: '1] x'" + after},
      {"1 2", JsonFault::more_after_value,
       at + "1, column 3" + value + "unexpected number literal" + after},
      {"{} {}", JsonFault::more_after_value, at + "1, column 4" + value + "unexpected '{'" + after},
      // Numbers that would not come out as written.
      {"18446744073709551616", JsonFault::number_out_of_range,
       "integer out of 64-bit range parsing '18446744073709551616'"},
      {"[-9223372036854775809]", JsonFault::number_out_of_range,
       "integer out of 64-bit range parsing '-9223372036854775809'"},
      {R"([{"kn_pixel":[123456789012345678901234]}])", JsonFault::number_out_of_range,
       "integer out of 64-bit range parsing '123456789012345678901234'"},
      {"[1e400]", JsonFault::number_out_of_range, "number overflow parsing '1e400'"},
      {R"({"a":-1e400})", JsonFault::number_out_of_range, "number overflow parsing '-1e400'"},
      {"1" + std::string(100000, '0'), JsonFault::number_out_of_range,
       "number overflow parsing '1" + std::string(39, '0') + "...'"},
      {"[1" + std::string(50, '0') + "1]", JsonFault::number_out_of_range,
       "integer out of 64-bit range parsing '1" + std::string(39, '0') + "...'"},
      // Strings that are not UTF-8; quoted bytes and controls are escaped.
      {"\"\xC0\x80\"", JsonFault::not_utf8,
       at + "1, column 2" + value + "invalid string: ill-formed UTF-8 byte; last read: '\"\\xc0'"},
      {"\"\xED\xA0\x80\"", JsonFault::not_utf8,
       at + "1, column 3" + value +
           "invalid string: ill-formed UTF-8 byte; last read: '\"\\xed\\xa0'"},
      {"\"é\x7f\xC2\x85\xE2\x80\xAE\xE2\x80\x8F\xC0\"", JsonFault::not_utf8,
       at + "1, column 13" + value +
           "invalid string: ill-formed UTF-8 byte; last read: "
           "'\"é\\x7f\\u0085\\u202e\\u200f\\xc0'"},
      // Half a surrogate pair alone.
      {R"("\ud800")", JsonFault::lone_surrogate,
       at + "1, column 8" + value +
           "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last "
           "read: '\"\\ud800\"'"},
      {R"("\uDC00x")", JsonFault::lone_surrogate,
       at + "1, column 7" + value +
           "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: "
           "'\"\\uDC00'"},
      // Texts that stop early, a character cut in two included.
      {"", JsonFault::ends_early, at + "1, column 1" + value + "unexpected end of input" + start},
      {"[1,2", JsonFault::ends_early,
       at + "1, column 5: syntax error while parsing array - unexpected end of input; expected "
            "']'"},
      {"tru", JsonFault::ends_early,
       at + "1, column 4" + value + "invalid literal; last read: 'tru'"},
      {R"("\ud800)", JsonFault::ends_early,
       at + "1, column 8" + value +
           "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last "
           "read: '\"\\ud800'"},
      {"\"ab\xE2\x82", JsonFault::ends_early,
       at + "1, column 6" + value +
           "invalid string: ill-formed UTF-8 byte; last read: '\"ab\\xe2\\x82'"},
      // An unterminated string of 9 MB is quoted by its last 40 bytes, cut between characters.
      {"\"" + std::string(9000000, 'a'), JsonFault::ends_early,
       at + "1, column 9000002" + value + "invalid string: missing closing quote; last read: '..." +
           std::string(40, 'a') + "'"},
      {"\"x" + e_acute + "\x01\"", JsonFault::syntax,
       at + "1, column 103" + value +
           "invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last read: "
           "'..." +
           e_acute.substr(0, 32) + "<U+0001>'"},
      // Other syntax errors, worded by the general reader.
      {"[1,]", JsonFault::syntax, at + "1, column 4" + value + "unexpected ']'" + start},
      {"{\"a\"}", JsonFault::syntax,
       at + "1, column 5: syntax error while parsing object separator - unexpected '}'; expected "
            "':'"},
      {"<html>fine</html>", JsonFault::syntax,
       at + "1, column 1" + value + "invalid literal; last read: '<'"},
      {"\"\\x\"", JsonFault::syntax,
       at + "1, column 3" + value +
           "invalid string: forbidden character after backslash; last read: '\"\\x'"},
  };
  for (const auto& c : cases) {
    const std::string label = c.text.substr(0, 60);
    JsonError error;
    EXPECT_FALSE(parse_json(c.text, error).has_value()) << label;
    EXPECT_EQ(error.fault, c.fault) << label;
    EXPECT_EQ(error.message, c.message) << label;
    // The message-only form says the same.
    std::string message;
    EXPECT_FALSE(parse_json(c.text, message).has_value()) << label;
    EXPECT_EQ(message, c.message) << label;
  }
}

// The words an answer that cannot be read is refused with. Complete text that is still not JSON
// says what is wrong and where.
TEST(JsonReader, FaultsInPlainWords) {
  const std::string at = "it is not JSON (parse error at line 1, column ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"id\":\"1\"", "it is not complete JSON"},
      {"[1,", "it is not complete JSON"},
      {"<html>", at + "1: syntax error while parsing value - invalid literal; last read: '<')"},
      {"{\"id\":\"a\tb\"}",
       at + "9: syntax error while parsing value - invalid string: control character U+0009 "
            "(HT) must be escaped to \\u0009 or \\t; last read: '\"a<U+0009>')"},
      {"{\"id\":01}",
       at + "8: syntax error while parsing object - unexpected number literal; expected '}')"},
      {"{\"id\":NaN}",
       at + "7: syntax error while parsing value - invalid literal; last read: '\"id\":N')"},
      {"\"\xC0\"", "it holds text that is not UTF-8"},
      {R"(["\ud800"])",
       "it holds a lone surrogate escape (surrogate U+D800..U+DBFF must be followed by "
       "U+DC00..U+DFFF)"},
      {R"({"id":"a\udc00\ud83d\ude00"})",
       "it holds a lone surrogate escape (surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF)"},
      // Text that reads like the reader's words is quoted, never taken for them.
      {"\"invalid string: surrogate U+\t\"",
       at + "30: syntax error while parsing value - invalid string: control character U+0009 "
            "(HT) must be escaped to \\u0009 or \\t; last read: '\"invalid string: surrogate "
            "U+<U+0009>')"},
      {"\"ill-formed UTF-8\t\"",
       at + "18: syntax error while parsing value - invalid string: control character U+0009 "
            "(HT) must be escaped to \\u0009 or \\t; last read: '\"ill-formed UTF-8<U+0009>')"},
      {"[1e400]", "it holds a number out of range (1e400)"},
      {"[123456789012345678901234]", "it holds a number out of range (123456789012345678901234)"},
      {nested(MAX_JSON_DEPTH + 1), "it is nested deeper than 1000 levels"},
      {std::string("{\"id\":\"1\"}\0{}", 12), "it holds more after the JSON value"},
  };
  for (const auto& [text, reason] : cases) {
    JsonError error;
    EXPECT_FALSE(parse_json(text, error).has_value()) << text;
    EXPECT_EQ(kinnet_business::fault_reason(error), reason) << text;
  }
}

TEST(JsonReader, RepeatedKeysInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k5":"again","k99":[1],"new":0})";
  std::string error;
  const std::optional<Json> got = parse_json(text, error);
  ASSERT_TRUE(got.has_value()) << error;
  EXPECT_EQ(got->dump(), Json::parse(text).dump());
  EXPECT_EQ(got->size(), 101u);
}

TEST(JsonReader, NestingIsBounded) {
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const std::string deep = "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
  const std::vector<Case> cases = {
      {nested(MAX_JSON_DEPTH), ""},
      {"{\"a\":" + nested(MAX_JSON_DEPTH - 1) + "}", ""},
      // A value inside the deepest list, and empty ones beside it.
      {std::string(MAX_JSON_DEPTH, '[') + "1" + std::string(MAX_JSON_DEPTH, ']'), ""},
      {std::string(MAX_JSON_DEPTH, '[') + "1,[]" + std::string(MAX_JSON_DEPTH, ']'), deep},
      {std::string(MAX_JSON_DEPTH - 1, '[') + "{\"a\":1}" + std::string(MAX_JSON_DEPTH - 1, ']'),
       ""},
      {nested(MAX_JSON_DEPTH + 1), deep},
      {"{\"a\":" + nested(MAX_JSON_DEPTH) + ",\"b\":1}", deep},
      {nested(100000), deep},
      // A syntax error after the deep part is still the one reported.
      {nested(MAX_JSON_DEPTH + 1) + "x",
       "parse error at line 1, column 2003: syntax error while parsing value - invalid literal; "
       "last read: '..." +
           std::string(39, ']') + "x'; expected end of input"},
      {std::string(MAX_JSON_DEPTH + 5, '['),
       "parse error at line 1, column 1006: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Json> got = parse_json(c.text, error);
    EXPECT_EQ(got.has_value(), c.error.empty()) << c.text.substr(0, 40);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
}

// Reading an object with n keys once took time in n squared: 200,000 keys took over a minute. Read
// as one object, the keys take about as long as the same keys spread over objects of a hundred
// keys each, where a cost in the square of the keys is 2,000 times less. Each object repeats one of
// its keys.
TEST(JsonReader, ObjectsWithManyKeysReadInLinearTime) {
  // Under the sanitizers still 500 times less work than a cost in the square of the keys.
  constexpr int keys = orvo::testing::SANITIZED ? 50000 : 200000;
  constexpr int per_object = 100;
  const auto object = [](int first, int end) {
    std::string text = "{";
    for (int i = first; i < end; ++i)
      text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + "\"key" + std::to_string(first + 7) + "\":\"last\"}";
  };
  const std::string whole = object(0, keys);
  std::string spread = "[";
  for (int first = 0; first < keys; first += per_object) {
    if (first > 0) spread += ',';
    spread += object(first, first + per_object);
  }
  spread += "]";
  // The same texts with a number that underflows to 0 beside the keys of their last object.
  const auto with_tiny = [](std::string text) {
    text.insert(text.rfind('}'), ",\"tiny\":1e-400");
    return text;
  };
  for (const bool tiny : {false, true}) {
    SCOPED_TRACE(tiny ? "with a number that underflows" : "plain");
    std::string error;
    std::optional<Json> objects;
    const std::string many = tiny ? with_tiny(spread) : spread;
    const double apart =
        orvo::testing::thread_seconds_of([&] { objects = parse_json(many, error); });
    ASSERT_TRUE(objects.has_value()) << error;
    ASSERT_EQ(objects->size(), static_cast<std::size_t>(keys / per_object));
    EXPECT_EQ(objects->back().size(), static_cast<std::size_t>(per_object) + (tiny ? 1 : 0));

    std::optional<Json> got;
    const std::string one = tiny ? with_tiny(whole) : whole;
    const double together = orvo::testing::thread_seconds_of([&] { got = parse_json(one, error); });
    ASSERT_TRUE(got.has_value()) << error;
    EXPECT_EQ(got->size(), static_cast<std::size_t>(keys) + (tiny ? 1 : 0));
    EXPECT_EQ(got->begin().key(), "key0");
    EXPECT_EQ((*got)["key7"], "last");
    EXPECT_EQ(std::next(got->begin(), keys - 1).key(), "key" + std::to_string(keys - 1));
    // Processor time, so that other work on a loaded machine does not count; the margin is wide
    // both ways (one large index misses the cache more than many small ones).
    EXPECT_LT(together, 20 * apart) << together << " s for one object, " << apart << " s apart";
  }
}

// A value costs a tree far more than its text: a tree of more values than the bound is refused,
// whatever its shape, counting every value as written (containers, scalars, members' values). The
// bound in force, and one set small.
TEST(JsonReader, ATreeOfMoreValuesThanItsBoundIsRefused) {
  using kinnet_business::MAX_JSON_VALUES;
  // Texts of exactly `n` values (n >= 3).
  const auto repeated = [](const std::string& open, const std::string& item, std::size_t count,
                           const std::string& close) {
    std::string text = open;
    text.reserve(open.size() + count * (item.size() + 1) + close.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += item;
    }
    return text + close;
  };
  struct Shape {
    std::string name;
    std::function<std::string(std::size_t n)> text;
  };
  const std::vector<Shape> shapes = {
      {"empty lists", [&](std::size_t n) { return repeated("[", "[]", n - 1, "]"); }},
      {"numbers", [&](std::size_t n) { return repeated("[", "0", n - 1, "]"); }},
      {"empty objects in a member",
       [&](std::size_t n) { return repeated("{\"id\":\"c1\",\"name\":[", "{}", n - 3, "]}"); }},
      {"members", [&](std::size_t n) { return repeated("{", "\"k\":null", n - 1, "}"); }},
      {"nested", [&](std::size_t n) { return "[" + repeated("[", "1", n - 3, "]") + ",{}]"; }},
  };
  const auto check = [](const std::string& text, std::size_t n, std::size_t bound) {
    SCOPED_TRACE(std::to_string(n) + " values, " + std::to_string(bound) + " at most");
    JsonError error;
    const std::optional<Json> tree = parse_json(text, error);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    ASSERT_EQ(kinnet_business::read_dom(parser, text, root), simdjson::SUCCESS);
    if (n <= bound) {
      ASSERT_TRUE(tree.has_value()) << error.message;
      EXPECT_EQ(kinnet_business::tree_of(root), *tree);
      return;
    }
    const std::string more = "more than " + std::to_string(bound) + " values";
    EXPECT_FALSE(tree.has_value());
    EXPECT_EQ(error.fault, JsonFault::too_many_values);
    EXPECT_EQ(error.message, more);
    EXPECT_EQ(kinnet_business::fault_reason(error), "it holds " + more);
    std::string message;
    EXPECT_FALSE(parse_json(text, message).has_value());
    EXPECT_EQ(message, more);
    const kinnet_business::KinnetRequestError refused =
        orvo::testing::failure_of([&] { kinnet_business::tree_of(root); });
    EXPECT_EQ(refused.api_error_message(),
              "Could not read the platform's answer: a value in it holds " + more + ".");
    // and the next text reads as usual
    EXPECT_EQ(parse_json("[[],{}]", error), Json::parse("[[],{}]"));
  };
  // Trees of a million values, read three times each, are the Release build's: the sanitised build
  // checks the same count at the small bound below.
  if (!orvo::testing::SANITIZED) {
    for (const std::size_t n : {MAX_JSON_VALUES - 1, MAX_JSON_VALUES, MAX_JSON_VALUES + 1})
      check(shapes.front().text(n), n, MAX_JSON_VALUES);
  }
  constexpr std::size_t BOUND = 40;
  kinnet_business::set_json_value_bound(BOUND);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (const std::size_t n : {BOUND - 1, BOUND, BOUND + 1}) check(shape.text(n), n, BOUND);
  }
  kinnet_business::set_json_value_bound(MAX_JSON_VALUES);
}

}  // namespace
