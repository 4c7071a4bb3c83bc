#include "orvo/output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "kinnet_business/json.hpp"
#include "orvo/text.hpp"
#include "orvo/values.hpp"
#include "support.hpp"

namespace {

using orvo::Json;
using orvo::testing::lines_of;

struct Captured {
  std::istringstream in;
  std::ostringstream out, err;
  orvo::Io io{in, out, err, [](const std::string&) { return std::optional<std::string>(); }};
  orvo::Context ctx;
  Captured() { ctx.io = &io; }
};

TEST(OutputTable, ColumnsChooseOrderAndMissingFieldsStayEmpty) {
  Captured c;
  std::vector<Json> records = {
      Json{{"id", "1"}, {"name", "Alpha"}, {"extra", "not shown"}},
      Json{{"id", "22"}},  // the platform leaves unset fields out
  };
  orvo::render(c.ctx, records, "table", {"name", "id"});
  EXPECT_EQ(c.out.str(),
            "name   id\n"
            "-----  --\n"
            "Alpha  1\n"
            "       22\n");
  EXPECT_EQ(c.err.str(), "");
}

TEST(OutputTable, WithoutColumnsShowsEveryFieldInOrderOfFirstAppearance) {
  Captured c;
  orvo::render(c.ctx, {Json{{"b", 1}, {"a", true}}, Json{{"c", nullptr}, {"a", false}}}, "table");
  auto lines = lines_of(c.out.str());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "b  a      c");
  EXPECT_EQ(lines[2], "1  true");
  EXPECT_EQ(lines[3], "   false");
}

TEST(OutputTable, NestedValuesPrintAsCompactJsonAndControlCharactersAreEscaped) {
  Captured c;
  Json targeting = {{"geo_locations", {{"countries", {"US", "CA"}}}}};
  orvo::render(c.ctx, {Json{{"name", "evil\x1b[2J\nname"}, {"targeting", targeting}}}, "table");
  const std::string out = c.out.str();
  EXPECT_NE(out.find(R"({"geo_locations":{"countries":["US","CA"]}})"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("evil\\x1b[2J\\nname"), std::string::npos);
}

TEST(OutputTable, WidthsCountCharactersNotBytes) {
  Captured c;
  orvo::render(c.ctx, {Json{{"name", "a—b"}, {"id", "1"}}, Json{{"name", "abcd"}, {"id", "2"}}},
               "table", {"name", "id"});
  auto lines = lines_of(c.out.str());
  EXPECT_EQ(lines[2], "a—b   1");
  EXPECT_EQ(lines[3], "abcd  2");
}

// Columns line up on a terminal: widths are the columns of the text as shown (escaped), as glibc's
// wcwidth gives them per character, with an emoji sequence as one picture; the rule under the
// header is as wide as its column.
TEST(OutputTable, WidthsAreTerminalColumnsPerCharacterAsShown) {
  struct Case {
    std::string what;
    std::string name;
    std::size_t columns;
  };
  const std::vector<Case> cases = {
      {"CJK", "中文名字", 8},
      {"fullwidth Latin", "ＡＢＣ", 6},
      {"Hangul syllables", "한글", 4},
      {"Hangul from its jamo", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},
      {"Devanagari vowel signs", "किताब", 5},
      {"Devanagari conjunct", "क्षमा", 4},
      {"Bengali vowel signs and anusvara", "বাংলা", 5},
      {"Tamil vowel sign and virama", "தமிழ்", 4},
      {"Thai tone mark and sara am", "น้ำตาล", 5},
      {"Myanmar vowel signs", "မြန်မာ", 5},
      {"halfwidth katakana voiced marks", "ｶﾞｲﾄﾞﾌﾞｯｸ", 9},
      {"combining acute", "Cafe\xcc\x81", 4},
      {"two combining marks", "e\xcc\x81\xcc\x82x", 2},
      {"zero-width space",
       "a\xe2\x80\x8b"
       "b",
       2},
      {"emoji", "ok 😀", 5},
      {"family (ZWJ sequence)", "👨\xe2\x80\x8d👩\xe2\x80\x8d👧", 2},
      {"flag", "🇺🇸", 2},
      {"skin tone", "👍🏽", 2},
      {"emoji form of a text symbol", "\xe2\x9d\xa4\xef\xb8\x8f", 2},
      {"text symbol", "\xe2\x9d\xa4", 1},
      {"keycap", "1\xef\xb8\x8f\xe2\x83\xa3", 2},
      {"em dash and Latin", "Zoë — 中", 8},
      {"direction mark, measured escaped", "a\xe2\x80\x8e", 7},
      {"invalid byte, measured escaped", "\xff", 4},
      {"plain ASCII", "abcdefghij", 10},
      // Where utf8proc's tables and glibc's differ, glibc's columns.
      {"Arabic number sign before its digits",
       "\xd8\x80"
       "12",
       3},
      {"Hangul tone mark", "\xea\xb0\x80\xe3\x80\xae", 4},
      {"circled number on a black square", "\xe3\x89\x88", 2},
      {"Yijing hexagram", "a\xe4\xb7\x80", 3},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    Captured c;
    orvo::render(c.ctx, {Json{{"name", t.name}, {"id", "1"}}, Json{{"name", "n"}, {"id", "22"}}},
                 "table", {"name", "id"});
    const std::size_t w = std::max<std::size_t>(t.columns, 4);
    // Each line is the first cell padded to the column, then the id; built by appending, since
    // g++ -O3 misreads a literal prepended to a std::string as out of bounds.
    const auto row = [w](const std::string& first, std::size_t columns, const char* id) {
      std::string line = first;
      line.append(w - columns + 2, ' ');
      line += id;
      return line;
    };
    EXPECT_EQ(lines_of(c.out.str()), (std::vector<std::string>{
                                         row("name", 4, "id"),
                                         row(std::string(w, '-'), w, "--"),
                                         row(orvo::escape_controls(t.name, false), t.columns, "1"),
                                         row("n", 1, "22"),
                                     }));
  }
}

// The code points whose columns utf8proc's tables and glibc's wcwidth (2.36) disagree on take
// glibc's: each alone, and followed by a digit it may join in one cluster, counted per code point
// as wcswidth counts them. Checked against this machine's glibc where its C.UTF-8 locale is.
TEST(OutputTable, WidthsWhereUtf8procDiffersFromGlibcAreGlibcs) {
  struct Range {
    char32_t first;
    char32_t last;
    std::size_t columns;
  };
  const std::vector<Range> ranges = {
      // Prepended concatenation marks: format characters glibc gives a column.
      {0x0600, 0x0605, 1},
      {0x06DD, 0x06DD, 1},
      {0x070F, 0x070F, 1},
      {0x0890, 0x0891, 1},
      {0x08E2, 0x08E2, 1},
      {0x110BD, 0x110BD, 1},
      {0x110CD, 0x110CD, 1},
      // Wide spacing marks.
      {0x302E, 0x302F, 2},
      {0x16FF0, 0x16FF1, 2},
      // Symbols glibc counts as wide.
      {0x3248, 0x324F, 2},
      {0x4DC0, 0x4DFF, 2},
  };
  const auto utf8 = [](char32_t cp) {
    std::string out;
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return out;
  };
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  const bool glibc = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  for (const Range& r : ranges) {
    for (char32_t cp = r.first; cp <= r.last; ++cp) {
      SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<unsigned>(cp));
      const std::string text = utf8(cp);
      EXPECT_EQ(orvo::display_width(text), r.columns);
      EXPECT_EQ(orvo::display_width(text + "1"), r.columns + 1);
      EXPECT_EQ(orvo::display_width("a" + text + "1b"), r.columns + 3);
      if (glibc) {
        const wchar_t pair[] = {static_cast<wchar_t>(cp), L'1'};
        EXPECT_EQ(::wcwidth(static_cast<wchar_t>(cp)), static_cast<int>(r.columns));
        EXPECT_EQ(::wcswidth(pair, 2), static_cast<int>(r.columns) + 1);
      }
    }
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST(OutputTable, EmptyListSaysSo) {
  Captured c;
  orvo::render(c.ctx, {}, "table", {"name"});
  EXPECT_EQ(c.out.str(), "No results.\n");
}

TEST(OutputJson, PrintsAListThatParsesAndKeepsFieldOrder) {
  Captured c;
  orvo::render(c.ctx, {Json{{"name", "x"}, {"id", "1"}, {"spec", {{"z", 1}, {"a", {1, 2}}}}}},
               "json", {"id"});
  Json parsed = Json::parse(c.out.str());
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 1u);
  // JSON output is the whole record, not only the table's columns.
  EXPECT_EQ(parsed[0].dump(), R"({"name":"x","id":"1","spec":{"z":1,"a":[1,2]}})");

  Captured empty;
  orvo::render(empty.ctx, {}, "json");
  EXPECT_EQ(Json::parse(empty.out.str()), Json::array());
}

TEST(OutputEcho, ErrorsAndSuccessLinesGoToStderrLineByLine) {
  Captured c;
  orvo::echo_success(c.ctx, "Created campaign 'x' (ID: 1)");
  orvo::echo_error(c.ctx, "No ad account configured.\nUse --ad-account-id.");
  EXPECT_EQ(c.out.str(), "");
  EXPECT_EQ(c.err.str(),
            "Created campaign 'x' (ID: 1)\n"
            "Error: No ad account configured.\nUse --ad-account-id.\n");
}

TEST(OutputEcho, PlatformTextCannotDriveTheTerminal) {
  Captured c;
  orvo::echo_error(c.ctx, "API error (100): bad\x1b[2J name\nsecond line\r");
  orvo::echo_success(c.ctx, "Deleted campaign 'x\x07' (1).");
  EXPECT_EQ(c.err.str(),
            "Error: API error (100): bad\\x1b[2J name\nsecond line\\r\n"
            "Deleted campaign 'x\\x07' (1).\n");
}

// A report is bounded as it is shown, escapes included, and cut short between characters and
// between escapes, those it makes and those its text was given (a platform's text comes escaped),
// saying how long it would have been shown whole.
TEST(OutputEcho, AReportIsCutShortBetweenCharactersAndTheirEscapes) {
  const std::size_t bound = orvo::SHOWN_REPORT_BYTES;
  struct Unit {
    std::string text, shown;
  };
  const std::vector<Unit> units = {{"\x01", "\\x01"},
                                   {"\xff", "\\xff"},
                                   {"\xc3\xa9", "\xc3\xa9"},
                                   {"\xe2\x82\xac", "\xe2\x82\xac"},
                                   {"\xe2\x80\xae", "\\u202e"},
                                   {"\n", "\n"},
                                   {"\\x03", "\\x03"},
                                   {"\\xff", "\\xff"},
                                   {"\\u202e", "\\u202e"},
                                   {"\\t", "\\t"},
                                   {"\\\"", "\\\""}};
  for (const Unit& u : units) {
    const std::size_t fit = bound / u.shown.size();
    // Past the bound in bytes before escaping too: the whole is then counted, not written.
    for (const std::size_t n : {fit, fit + 1, 3 * fit, bound + 1}) {
      SCOPED_TRACE(u.shown + " " + std::to_string(n));
      std::string message, whole;
      for (std::size_t i = 0; i < n; ++i) {
        message += u.text;
        whole += u.shown;
      }
      Captured c;
      orvo::echo_error(c.ctx, message);
      const std::string err = c.err.str();
      ASSERT_EQ(err.rfind("Error: ", 0), 0u);
      const std::string shown = err.substr(7, err.size() - 8);
      EXPECT_EQ(err.back(), '\n');
      if (whole.size() <= bound) {
        EXPECT_TRUE(shown == whole);
        continue;
      }
      // The size the mark gives is the report's as shown: escapes make it longer than the text.
      const std::string mark =
          "... (cut short from " + std::to_string(whole.size()) + " bytes as shown)";
      ASSERT_GE(shown.size(), mark.size());
      EXPECT_EQ(shown.substr(shown.size() - mark.size()), mark);
      const std::string kept = shown.substr(0, shown.size() - mark.size());
      EXPECT_EQ(kept.size() % u.shown.size(), 0u);
      EXPECT_GT(kept.size() + u.shown.size(), bound - mark.size());
      EXPECT_LE(shown.size(), bound);
      EXPECT_TRUE(whole.compare(0, kept.size(), kept) == 0);
    }
  }
}

// Code points a terminal acts on: the 8-bit CSI, other C1 controls, and the bidirectional
// overrides and isolates that reorder what follows them.
struct TerminalControl {
  std::string utf8;
  std::string escaped;
};
// The invisible direction marks and the line and paragraph separators as well.
const std::vector<TerminalControl> TERMINAL_CONTROLS = {
    {"\xc2\x80", "\\u0080"},     {"\xc2\x9b", "\\u009b"},     {"\xc2\x9f", "\\u009f"},
    {"\xe2\x80\xaa", "\\u202a"}, {"\xe2\x80\xae", "\\u202e"}, {"\xe2\x81\xa6", "\\u2066"},
    {"\xe2\x81\xa9", "\\u2069"}, {"\xe2\x80\x8e", "\\u200e"}, {"\xe2\x80\x8f", "\\u200f"},
    {"\xd8\x9c", "\\u061c"},     {"\xe2\x80\xa8", "\\u2028"}, {"\xe2\x80\xa9", "\\u2029"},
};

TEST(OutputTable, C1ControlsAndBidiOverridesAreEscapedWhereverPlatformTextShows) {
  for (const auto& t : TERMINAL_CONTROLS) {
    SCOPED_TRACE(t.escaped);
    const std::string text = "a" + t.utf8 + "31m b";
    Captured c;
    orvo::render(c.ctx, {Json{{"name", text}, {"k" + t.utf8, 1}}}, "table");
    orvo::echo_error(c.ctx, "API error (1): " + text);
    orvo::echo_success(c.ctx, "Deleted campaign '" + text + "' (1).");
    EXPECT_EQ(c.out.str(), "name          k" + t.escaped + "\n------------  -------\na" +
                               t.escaped + "31m b  1\n");
    EXPECT_EQ(c.err.str(), "Error: API error (1): a" + t.escaped + "31m b\nDeleted campaign 'a" +
                               t.escaped + "31m b' (1).\n");
  }
  // Neighbours that are plain text stay as they are; bytes that are not UTF-8 are shown as bytes.
  Captured c;
  // (U+00A0, U+2027, U+202F, U+206A, U+061B, and U+200D, which joins emoji sequences)
  const std::string neighbours =
      "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa\xd8\x9b\xe2\x80\x8d—é";
  orvo::render(c.ctx, {Json{{"name", neighbours}}}, "table");
  orvo::echo_success(c.ctx,
                     "x\x9b"
                     "1m\xc2");
  EXPECT_EQ(lines_of(c.out.str()).back(), neighbours);
  EXPECT_EQ(c.err.str(), "x\\x9b1m\\xc2\n");
}

TEST(OutputJson, TerminalControlsAreJsonEscapesOfTheSameText) {
  for (const auto& t : TERMINAL_CONTROLS) {
    SCOPED_TRACE(t.escaped);
    const Json record = {{"name", "a" + t.utf8 + "b\x7f—"}, {"k" + t.utf8, {t.utf8}}};
    Captured c;
    orvo::render(c.ctx, {record}, "json");
    EXPECT_EQ(c.out.str().find(t.utf8), std::string::npos);
    EXPECT_NE(c.out.str().find("a" + t.escaped + "b\\u007f—"), std::string::npos) << c.out.str();
    EXPECT_EQ(Json::parse(c.out.str()), Json::array({record}));
  }
}

TEST(OutputEcho, ALineBreakInASuccessLineCannotStartALineOfItsOwn) {
  Captured c;
  orvo::echo_success(c.ctx, "Deleted campaign 'x\nError: forged' (1).");
  EXPECT_EQ(c.err.str(), "Deleted campaign 'x\\nError: forged' (1).\n");
}

TEST(OutputValues, TextFormAndTruthiness) {
  struct Case {
    Json value;
    std::string text;
    bool truth;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", true},
      {"", "", false},
      {nullptr, "None", false},
      {0, "0", false},
      {5000, "5000", true},
      {-1, "-1", true},
      {true, "true", true},
      {false, "false", false},
      {Json::array(), "[]", false},
      {Json::object(), "{}", false},
      {Json{{"a", 1}}, R"({"a":1})", true},
      {Json::array({1}), "[1]", true},
      {0.0, "0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvo::text_of(c.value), c.text) << c.value.dump();
    EXPECT_EQ(orvo::truthy(c.value), c.truth) << c.value.dump();
  }
}

}  // namespace

namespace {

// Long listings are written in blocks; the text is the same as one dump of the whole list.
TEST(OutputJson, LayoutIsTheListDumpedWithAnIndentOfTwo) {
  std::vector<Json> records = {Json{{"name", "line\nbreak \"quoted\""},
                                    {"nested", {{"a", Json::array()}, {"o", Json::object()}}}},
                               Json::object(),
                               Json::array({1, Json{{"deep", {1, {2, 3}}}}}),
                               Json("text"),
                               Json(nullptr),
                               Json{{"bad", "\xff\xfe not UTF-8"}}};
  for (int i = 0; i < 3000; ++i) records.push_back(Json{{"id", std::to_string(i)}, {"n", i}});
  Captured c;
  orvo::render(c.ctx, records, "json");
  EXPECT_EQ(c.out.str(), Json(records).dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

TEST(OutputTable, LongTablesKeepEveryRowAndABoldHeaderOnTerminals) {
  std::vector<Json> records;
  for (int i = 0; i < 3000; ++i) records.push_back(Json{{"id", std::to_string(i)}, {"name", "n"}});
  records.push_back(Json{{"id", "last"}});
  Captured c;
  c.io.out_is_terminal = true;
  orvo::render(c.ctx, records, "table", {"id", "name"});
  const auto lines = lines_of(c.out.str());
  ASSERT_EQ(lines.size(), records.size() + 2);
  EXPECT_EQ(lines[0], "\x1b[1mid    name");
  EXPECT_EQ(lines[1], "\x1b[0m----  ----");
  EXPECT_EQ(lines[2], "0     n");
  EXPECT_EQ(lines[2001], "1999  n");
  EXPECT_EQ(lines.back(), "last");
}

// A cell whose width is not its length takes two words of the table's store; rows of such cells
// long enough to fill several chunks, one cell's two words split between two of them, keep every
// cell's text and width.
TEST(OutputTable, WideCellsKeepTheirWidthsAcrossTheTablesStore) {
  std::vector<Json> records;
  std::string expected;
  const auto name_of = [](int i) {
    std::string name;
    for (int k = 0; k <= i % 7; ++k) name += "\xc3\xa9";  // é, one column in two bytes
    return name;
  };
  for (int i = 0; i < 5000; ++i) {
    const std::string id = std::to_string(i);
    records.push_back(Json{{"id", id}, {"name", name_of(i)}});
    expected += id + std::string(4 - id.size() + 2, ' ') + name_of(i) + "\n";
  }
  Captured c;
  orvo::render(c.ctx, records, "table", {"id", "name"});
  EXPECT_EQ(c.out.str(), "id    name\n----  -------\n" + expected);
}

}  // namespace

namespace {

// Records written without the library's serializer still read exactly as its dump, passed
// through the terminal escaping; what that writer leaves to the library (floating-point numbers,
// text that is not UTF-8), even deep inside a record, comes out the same way.
TEST(OutputJson, EveryKindOfValueIsWrittenAsTheLibraryDumpsIt) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::vector<Json> records = {
      Json{{"text", controls + "\"q\" \\ / \x7f é — 😀 \xc2\x9b \xe2\x80\xae \xe2\x80\x8e \xd8\x9c "
                               "\xe2\x80\xa8\xe2\x80\xa9 end"},
           {"k\n\"\xc2\x85", "key"},
           {"", ""}},
      Json{{"ints", {0, -1, INT64_MIN, INT64_MAX, UINT64_MAX}},
           {"flags", {true, false, nullptr}},
           {"empty", {{"o", Json::object()}, {"a", Json::array()}, {"s", ""}}}},
      Json{{"id", "1"}, {"nested", {{"deep", {1, {{"x", 2.5}}}}}}},
      Json{{"id", "2"}, {"floats", {1.0, -0.0, 1e300, 0.1}}},
      Json{{"id", "3"}, {"list", {"ok", "bad \xff\xfe byte", "after"}}},
      Json{{"bad key \xc3", 1}},
      Json(42),
      Json("scalar \xc2\x80"),
      Json::array({Json::object(), Json::array({Json::array()})}),
  };
  Captured c;
  orvo::render(c.ctx, records, "json");
  EXPECT_EQ(c.out.str(), orvo::escape_json_controls(
                             Json(records).dump(2, ' ', false, Json::error_handler_t::replace)) +
                             "\n");
}

// A JSON string is copied whole when all of it shows as it stands, text beyond ASCII included; a
// character a terminal acts on, an escape or a byte that is not UTF-8 after such text, at the
// start, middle or end of words short and long, still comes out as the library's dump escaped.
TEST(OutputJson, StringsBeyondAsciiAreWrittenAsTheLibraryDumpsThem) {
  const std::vector<std::string> shown = {"—",
                                          "é",
                                          "Campaign 1 — spring sale",
                                          "naïve café",
                                          "日本語のテキスト",
                                          "😀",
                                          "a😀",
                                          "0123456—",
                                          "01234567—",
                                          "—0123456789abcdef",
                                          "\xc2\xa0\xe2\x80\xa7\xe2\x80\x8d\xd8\x9b"};
  const std::vector<std::string> after = {"\"",   "\\",       "\n",           "\x01",
                                          "\x7f", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa9"};
  const std::vector<std::string> not_utf8 = {"\xff", "\xc3", "\xe2\x80", "\xed\xa0\x80",
                                             "\xf4\x90\x80\x80"};
  const auto dumped = [](const std::string& s) {
    return orvo::escape_json_controls(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  std::vector<std::string> texts;
  for (const std::string& text : shown) {
    texts.push_back(text);
    for (const std::string& a : after) {
      texts.push_back(text + a);
      texts.push_back(a + text);
      texts.push_back(text + a + text);
    }
    for (const std::string& bad : not_utf8) {
      texts.push_back(text + bad);
      texts.push_back(text + bad + text);
    }
  }
  for (const std::string& text : texts) {
    orvo::OutText out;
    out.append("kept", 4);
    const bool utf8 = orvo::valid_utf8(text);
    EXPECT_EQ(orvo::append_json_string(out, text), utf8) << text;
    EXPECT_EQ(std::string(out.view()), "kept" + (utf8 ? dumped(text) : "")) << text;
    // Through the writer of records, text that is not UTF-8 too.
    Captured c;
    orvo::render(c.ctx, {Json{{text, text}}}, "json");
    EXPECT_EQ(c.out.str(), "[\n  {\n    " + dumped(text) + ": " + dumped(text) + "\n  }\n]\n")
        << text;
  }
}

// The escaping copies plain runs whole: what sits between, before and after them is unchanged.
TEST(OutputText, EscapingAroundPlainRuns) {
  struct Case {
    std::string text;
    bool keep_newlines;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"", false, ""},
      {"plain text", false, "plain text"},
      {"\x1b[2Jclear", false, "\\x1b[2Jclear"},
      {"end\x7f", false, "end\\x7f"},
      {"a\nb\tc\rd", false, "a\\nb\\tc\\rd"},
      {"a\nb", true, "a\nb"},
      {"é — ok", false, "é — ok"},
      {"x\xe2\x80\xaey", false, "x\\u202ey"},
      {"bad \xff byte \xc3", false, "bad \\xff byte \\xc3"},
      {"over\xc0\x80long", false, "over\\xc0\\x80long"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(orvo::escape_controls(t.text, t.keep_newlines), t.escaped) << t.escaped;
    std::string appended = "kept ";
    orvo::append_escaped_controls(appended, t.text, t.keep_newlines);
    EXPECT_EQ(appended, "kept " + t.escaped);
  }
}

// Runs are found eight bytes at a time: every byte value, at every place of texts short and long
// (a byte alone, one word, a word and a tail, the tail overlapping the last word), ends a run
// exactly where a byte at a time would, after bytes that carry or borrow in the word arithmetic.
TEST(OutputText, RunsEndAtTheFirstByteThatNeedsALook) {
  const auto printable = [](unsigned char c, bool json) {
    return c >= 0x20 && c < 0x7f && !(json && (c == '"' || c == '\\'));
  };
  for (const std::size_t length : {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 23u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        for (const char before : {'a', '~', ' '}) {
          std::string text(length, before);
          text[at] = static_cast<char>(byte);
          const auto c = static_cast<unsigned char>(byte);
          const std::string where = std::to_string(length) + "/" + std::to_string(at) + "/" +
                                    std::to_string(byte) + "/" + before;
          EXPECT_EQ(orvo::ascii_run(text), c < 0x80 ? length : at) << where;
          for (const bool json : {false, true}) {
            EXPECT_EQ(orvo::printable_run(text, json), printable(c, json) ? length : at)
                << where << json;
            EXPECT_EQ(orvo::all_printable(text, json), printable(c, json)) << where << json;
          }
        }
      }
    }
  }
  // A stop after a byte that borrows (a control) or carries (0xff) is still found first.
  EXPECT_EQ(orvo::printable_run(std::string("abc\x01\xff\"defgh", 9), true), 3u);
  EXPECT_EQ(orvo::printable_run("abcdefgh\xff\x01xyz", false), 8u);
  EXPECT_FALSE(orvo::all_printable("abcdefghijk\x1f", false));
  EXPECT_TRUE(orvo::all_printable("", true));
}

}  // namespace

namespace {

// Whether a terminal acts on the code point: the escapes of TERMINAL_CONTROLS, as ranges.
bool acts_on_terminal(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string u_escape(std::uint32_t cp) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
  return escape;
}

std::string utf8_of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s = {static_cast<char>(0xc0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3f))};
  } else if (cp < 0x10000) {
    s = {static_cast<char>(0xe0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3f)),
         static_cast<char>(0x80 | (cp & 0x3f))};
  } else {
    s = {static_cast<char>(0xf0 | cp >> 18), static_cast<char>(0x80 | ((cp >> 12) & 0x3f)),
         static_cast<char>(0x80 | ((cp >> 6) & 0x3f)), static_cast<char>(0x80 | (cp & 0x3f))};
  }
  return s;
}

// `text` in a buffer of its own size followed by a continuation byte: a look past its end reads
// a byte that would continue a sequence (and the sanitised build stops at it).
struct Bounded {
  explicit Bounded(const std::string& text)
      : bytes(new char[text.size() + 1]), view(bytes.get(), text.size()) {
    std::memcpy(bytes.get(), text.data(), text.size());
    bytes[text.size()] = '\x80';
  }
  std::unique_ptr<char[]> bytes;
  std::string_view view;
};

// What a table shows of `text` and what JSON writes of it (nothing when it refuses the text).
std::pair<std::string, std::string> shown_and_written(const std::string& text) {
  const Bounded shown(text);
  std::string table;
  orvo::append_escaped_controls(table, shown.view, false);
  EXPECT_EQ(orvo::escaped_size(shown.view, false), table.size()) << table;
  const Bounded written(text);
  orvo::OutText out;
  std::string json;
  if (orvo::append_json_string(out, written.view)) json = std::string(out.view());
  return {table, json};
}

}  // namespace

// Characters of two and three bytes, the bulk of text beyond ASCII, are told without the full
// rule: every code point to U+FFFF (and a few beyond) shows as it stands, or escaped when a
// terminal acts on it (a C1 control, a direction mark, U+2028 and U+2029), in a table and in JSON
// alike, wherever it sits; a surrogate is not UTF-8.
TEST(OutputText, EveryCharacterShowsOrIsEscapedAsItsCodePointSays) {
  std::vector<std::uint32_t> points;
  for (std::uint32_t cp = 0x80; cp <= 0xffff; ++cp) points.push_back(cp);
  for (const std::uint32_t cp : {0x10000u, 0x1f600u, 0x10ffffu}) points.push_back(cp);
  for (const std::uint32_t cp : points) {
    const std::string utf8 = utf8_of(cp);
    const bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"a", "b"}, {"0123456789", "\""}, {"\xc3\xa9", "\xe2\x80\x94"}}) {
      const auto [table, json] = shown_and_written(before + utf8 + after);
      const std::string shown_after = after == "\"" ? "\\\"" : after;
      if (surrogate) {
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, "\\x%02x\\x%02x\\x%02x",
                      static_cast<unsigned char>(utf8[0]), static_cast<unsigned char>(utf8[1]),
                      static_cast<unsigned char>(utf8[2]));
        EXPECT_EQ(table, before + bytes + after) << std::hex << cp;
        EXPECT_EQ(json, "") << std::hex << cp;
        continue;
      }
      const std::string as_shown = acts_on_terminal(cp) ? u_escape(cp) : utf8;
      EXPECT_EQ(table, before + as_shown + after) << std::hex << cp;
      EXPECT_EQ(json, "\"" + before + as_shown + shown_after + "\"") << std::hex << cp;
    }
  }
}

// Every lead byte beside continuation bytes and others at their edges (the narrower second bytes
// after E0, ED, F0 and F4), whole and cut short at the text's end: a table shows the sequence the
// reader's rule takes as UTF-8 and escapes the first byte of any other, and JSON refuses just the
// texts that the library's dump refuses.
TEST(OutputText, SequencesAreUtf8ExactlyAsTheReadersRuleSays) {
  const std::vector<unsigned> edges = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90,
                                       0x9f, 0xa0, 0xbf, 0xc0, 0xff};
  std::vector<std::string> sequences;
  for (unsigned lead = 0x80; lead <= 0xff; ++lead) {
    const std::string one(1, static_cast<char>(lead));
    sequences.push_back(one);
    for (const unsigned second : edges) {
      const std::string two = one + static_cast<char>(second);
      sequences.push_back(two);
      for (const unsigned third : edges) {
        sequences.push_back(two + static_cast<char>(third));
        sequences.push_back(two + static_cast<char>(third) + '\x80');
      }
    }
  }
  for (const std::string& sequence : sequences) {
    for (const std::string& after : {std::string(), std::string("z")}) {
      const std::string text = "a" + sequence + after;
      const auto [table, json] = shown_and_written(text);
      bool dumps = true;
      try {
        (void)Json(text).dump();
      } catch (const Json::type_error&) {
        dumps = false;
      }
      EXPECT_EQ(!json.empty(), dumps) << ::testing::PrintToString(text);
      const std::size_t length =
          kinnet_business::utf8_length(text.data() + 1, text.data() + text.size());
      std::string first;
      if (length == 0) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(sequence[0]));
        first = escape;
      } else {
        std::uint32_t cp = static_cast<unsigned char>(sequence[0]) & (0x7fu >> length);
        for (std::size_t k = 1; k < length; ++k)
          cp = cp << 6 | (static_cast<unsigned char>(sequence[k]) & 0x3f);
        first = acts_on_terminal(cp) ? u_escape(cp) : sequence.substr(0, length);
      }
      EXPECT_EQ(table.substr(0, 1 + first.size()), "a" + first)
          << ::testing::PrintToString(text) << " " << table;
    }
  }
}
