// The depth-bounded JSON reader: the same values, number kinds, key order and messages as
// nlohmann's own reader, and linear time however many keys an object holds.
#include "kinnet_business/json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using kinnet_business::Json;
using kinnet_business::MAX_JSON_DEPTH;
using kinnet_business::parse_json;

// The value's shape with the exact kind of every number (1, 1u and 1.0 differ here).
std::string kinds(const Json& v) {
  std::string out = std::to_string(static_cast<int>(v.type()));
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      out += '{';
      out += key;
      out += ':';
      out += kinds(value);
      out += '}';
    }
  } else if (v.is_array()) {
    for (const auto& e : v) {
      out += '[';
      out += kinds(e);
      out += ']';
    }
  }
  return out;
}

// What nlohmann's own reader makes of `text`: the value, or its message without the tag.
struct Reference {
  std::optional<Json> value;
  std::string error;
};

Reference reference(const std::string& text) {
  try {
    return {Json::parse(text), ""};
  } catch (const Json::exception& e) {
    std::string what = e.what();
    return {std::nullopt, what.substr(what.find("] ") + 2)};
  }
}

std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReader, ReadsAsTheGeneralReaderDoes) {
  const std::vector<std::string> texts = {
      // values and layout
      R"({"name":"C1","id":"1","budget":5000,"tags":["a","b"],"on":true,"off":false,"x":null})",
      " \t\r\n[ 1 , { } , [ ] , \"\" ] \n", "\"just text\"", "0", "true", "null",
      // numbers: unsigned, signed, beyond 64 bits, fractions, exponents, underflow
      "[0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808]",
      "[-9223372036854775809,1.5,-0.0,1e5,1E-5,2.5e+3,1e-400,5e-324,123456789012345678901234]",
      // strings: escapes, surrogate pairs, UTF-8 as sent
      R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20ac\ud83d\ude00","\u0000","é — 😀"])",
      // UTF-8 between plain text and escapes, and ill-formed UTF-8 after well-formed text
      R"(["a é\n— b\u00e9😀 c","é\"é","\\é"])", "\"ab é \xC0\x80\"", "\"é — \xE2\x82 x\"",
      // a repeated key keeps its first place and takes the later value
      R"({"a":1,"b":2,"a":{"c":3},"b":[4]})",
      // errors, worded by the general reader
      "", " ", "{", "[1,]", "{\"a\"}", "{\"a\":}", "{,}", "tru", "nul", "01", "1.", "-", "1e", "+1",
      ".5", "\"\\x\"", "\"a\x01\"", "\"open", "[1] x", "1 2", "\"\\uD800\"", "\"\\uDC00x\"",
      "\"\\uD800\\u0041\"", "\"\\u12G4\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"", "[1e400]", "{\"a\":-1e400}",
      std::string("[1,\0]", 5)};
  for (const auto& text : texts) {
    std::string error;
    const std::optional<Json> got = parse_json(text, error);
    const Reference want = reference(text);
    if (want.value) {
      ASSERT_TRUE(got.has_value()) << text << ": " << error;
      EXPECT_EQ(got->dump(), want.value->dump()) << text;
      EXPECT_EQ(kinds(*got), kinds(*want.value)) << text;
    } else {
      EXPECT_FALSE(got.has_value()) << text;
      EXPECT_EQ(error, want.error) << text;
    }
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
      {nested(MAX_JSON_DEPTH + 1), deep},
      {"{\"a\":" + nested(MAX_JSON_DEPTH) + ",\"b\":1}", deep},
      {nested(100000), deep},
      // A syntax error after the deep part is still the one reported.
      {nested(MAX_JSON_DEPTH + 1) + "x", reference(nested(MAX_JSON_DEPTH + 1) + "x").error},
      {std::string(MAX_JSON_DEPTH + 5, '['), reference(std::string(MAX_JSON_DEPTH + 5, '[')).error},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Json> got = parse_json(c.text, error);
    EXPECT_EQ(got.has_value(), c.error.empty()) << c.text.substr(0, 40);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
  }
}

// Reading an object with n keys once took time in n squared: 200,000 keys took over a minute.
TEST(JsonReader, ObjectsWithManyKeysReadInLinearTime) {
  constexpr int keys = 200000;
  std::string plain = "{";
  for (int i = 0; i < keys; ++i)
    plain += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  plain += "\"key7\":\"last\"}";
  // The same object where a number sends the reading down the general reader's path.
  std::string general = plain;
  general.insert(general.size() - 1, ",\"tiny\":1e-400");
  for (const std::string* text : {&plain, &general}) {
    auto reading = std::async(std::launch::async, [text] {
      std::string error;
      return parse_json(*text, error);
    });
    // A generous bound: linear reading takes well under a second, even sanitised.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::optional<Json> got = reading.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), static_cast<std::size_t>(keys) + (text == &general ? 1 : 0));
    EXPECT_EQ(got->begin().key(), "key0");
    EXPECT_EQ((*got)["key7"], "last");
    EXPECT_EQ(std::next(got->begin(), keys - 1).key(), "key" + std::to_string(keys - 1));
  }
}

}  // namespace
