/*
 * Pins the exact text the JSON writer produces, from single numbers and strings up to records,
 * tagged variants, pretty printing and sorted keys. Scalar tests compare tables of input and text,
 * and one feeds random bit patterns through the formatter and reads them back. Record tests go
 * through the field lists registered by the macros, so a change to a list changes the expected
 * text. The last test drives Writer call by call, without a registered type.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace corvale::json {
namespace {

struct F64Case {
  double value;
  const char* text;
};

TEST(JsonWriter, F64ShortestTextAndExponentBoundaries) {
  // Plain decimals run from 1e-6 up to just below 1e13: 9.99e12 is written out with ".0", while
  // 1e13 and 1e-7 take an exponent. Whole numbers in the plain range keep ".0", zero keeps its
  // sign, and NaN and the infinities become null.
  const F64Case cases[] = {
      {1e-7, "1e-7"},
      {1e-6, "0.000001"},
      {1.2345e-6, "0.0000012345"},
      {1e12, "1000000000000.0"},
      {9.99e12, "9990000000000.0"},
      {1e13, "1e13"},
      {1.5e13, "1.5e13"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12.0, "12.0"},
      {-12.5, "-12.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-2.5e-8, "-2.5e-8"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;
}

struct F32Case {
  float value;
  const char* text;
};

TEST(JsonWriter, F32UsesItsOwnShortestText) {
  // The exponent limits are those of f64, but the digits are the fewest that identify a float, so
  // the largest float needs only 3.4028235e38.
  const F32Case cases[] = {
      {1e-7f, "1e-7"},
      {1e-6f, "0.000001"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1.5e13f, "1.5e13"},
      {0.1f, "0.1"},
      {12.0f, "12.0"},
      {-0.0f, "-0.0"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e38"},
      {std::nanf(""), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
  // The same float widened to f64 has a longer text.
  EXPECT_EQ(format_f64(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(JsonWriter, FloatTextReadsBackToTheSameBits) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // NaN and infinity are written as null, which from_chars cannot read as a number.
    if (!std::isfinite(d)) continue;
    std::string s = format_f64(d);
    double back = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(res.ec, std::errc()) << s;
    // Comparing bytes instead of values also catches a lost sign of zero, since -0.0 == 0.0 holds.
    ASSERT_EQ(std::memcmp(&d, &back, sizeof d), 0) << s;

    // The low half of the same draw serves as the float's bits, so one seed covers both
    // formatters.
    uint32_t fbits = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &fbits, sizeof f);
    if (!std::isfinite(f)) continue;
    std::string t = format_f32(f);
    float fback = 0;
    res = std::from_chars(t.data(), t.data() + t.size(), fback);
    ASSERT_EQ(res.ec, std::errc()) << t;
    ASSERT_EQ(std::memcmp(&f, &fback, sizeof f), 0) << t;
  }
}

TEST(JsonWriter, StringEscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    // A std::string, not a char pointer, so that the case holding a single NUL keeps its length of
    // one.
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"/", R"("/")"},
      {"\x7f", "\"\x7f\""},
      {"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "\"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
      {"<script>&'", R"("<script>&'")"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.write_string(c.in);
    EXPECT_EQ(w.str(), c.out);
  }
}

TEST(JsonWriter, IntegersArePlainDecimal) {
  EXPECT_EQ(to_json(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(to_json(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(to_json(uint8_t{255}), "255");
  EXPECT_EQ(to_json(int32_t{-1}), "-1");
  // Bytes in a vector are written as an array of numbers, not as a string.
  EXPECT_EQ(to_json(std::vector<uint8_t>{0, 7, 255}), "[0,7,255]");
}

struct Inner {
  uint32_t a = 0;
};
CORVALE_JSON_RECORD(Inner, "Inner", CORVALE_FIELD(a));

enum class Mode { Fast, Slow };
CORVALE_JSON_ENUM(Mode, "Mode", "Fast", "Slow");

struct Outer {
  std::string zeta;
  std::optional<uint32_t> alpha;
  std::optional<std::string> hidden;
  std::vector<Inner> items;
  std::map<std::string, uint32_t> counts;
  Mode mode = Mode::Slow;
  float ratio = 0.5f;
  double exact = 0.1;
};
// The list order is the key order. An empty alpha is written as null, whereas skip_if_absent
// leaves out the whole key for an empty hidden. rename changes the key in the text and not the C++
// member.
CORVALE_JSON_RECORD(Outer, "Outer", CORVALE_FIELD(zeta), CORVALE_FIELD(alpha),
                    CORVALE_FIELD(hidden).skip_if_absent(), CORVALE_FIELD(items),
                    CORVALE_FIELD(counts).rename("by_name"), CORVALE_FIELD(mode),
                    CORVALE_FIELD(ratio), CORVALE_FIELD(exact));

struct Empty {};
struct Job {
  int64_t task_id = 0;
};
CORVALE_JSON_STRUCT_VARIANT(Job, "Msg::Job", CORVALE_FIELD(task_id));
using Msg = std::variant<Empty, Job, std::string>;
// Tags go by position: Empty is "Stop", Job is "Job" and the string is "Note". An alternative
// without content is written as the bare tag, the others as an object with the tag as its one key.
CORVALE_JSON_VARIANT(Msg, "Msg", "Stop", "Job", "Note");

TEST(JsonWriter, RecordKeysInDeclarationOrderAbsentAsNull) {
  Outer o;
  o.zeta = "z";
  EXPECT_EQ(
      to_json(o),
      R"({"zeta":"z","alpha":null,"items":[],"by_name":{},"mode":"Slow","ratio":0.5,"exact":0.1})");
  o.alpha = 3;
  o.hidden = "h";
  o.items = {{1}, {2}};
  // The map sorts its keys, so "a" comes out before "b" although it is listed second.
  o.counts = {{"b", 2}, {"a", 1}};
  // The field has to be written as a float: widened to double first, it would read
  // 0.10000000149011612.
  o.ratio = 0.1f;
  EXPECT_EQ(
      to_json(o),
      R"({"zeta":"z","alpha":3,"hidden":"h","items":[{"a":1},{"a":2}],"by_name":{"a":1,"b":2},)"
      R"("mode":"Slow","ratio":0.1,"exact":0.1})");
}

TEST(JsonWriter, VariantsAreExternallyTagged) {
  EXPECT_EQ(to_json(Msg{Empty{}}), R"("Stop")");
  EXPECT_EQ(to_json(Msg{Job{-5}}), R"({"Job":{"task_id":-5}})");
  EXPECT_EQ(to_json(Msg{std::string("hi")}), R"({"Note":"hi"})");
  EXPECT_EQ(to_json(Mode::Fast), R"("Fast")");
}

TEST(JsonWriter, PrettyFormIndentsTwoSpacesWithoutFinalNewline) {
  Outer o;
  o.zeta = "z";
  o.items = {{1}};
  // Each level adds two spaces, while an empty container stays closed on its line, as "by_name"
  // shows.
  EXPECT_EQ(to_json_pretty(o),
            "{\n"
            "  \"zeta\": \"z\",\n"
            "  \"alpha\": null,\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"a\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"by_name\": {},\n"
            "  \"mode\": \"Slow\",\n"
            "  \"ratio\": 0.5,\n"
            "  \"exact\": 0.1\n"
            "}");
  EXPECT_EQ(to_json_pretty(std::vector<int>{}), "[]");
  EXPECT_EQ(to_json_pretty(uint32_t{5}), "5");
}

TEST(JsonWriter, SortedFormOrdersValueKeysByBytes) {
  Value v = Value::object();
  v.set("b", 1);
  v.set("\xc3\xa9", 2);
  v.set("a", Value::object());
  v.find("a")->set("z", true);
  v.find("a")->set("y", nullptr);
  v.set("B", Value::array());
  v.set("aa", 1.5);
  EXPECT_EQ(to_json(v), R"({"b":1,"é":2,"a":{"z":true,"y":null},"B":[],"aa":1.5})");
  // Bytes compare as unsigned: "B" is 0x42, "a" 0x61, "b" 0x62 and "é" starts with 0xC3, so it
  // comes last; signed bytes would put it first. "a" precedes "aa" as its prefix, and the nested
  // object is sorted too.
  EXPECT_EQ(to_json(v, {.sort_keys = true}),
            R"({"B":[],"a":{"y":null,"z":true},"aa":1.5,"b":1,"é":2})");
  EXPECT_EQ(to_json(v, {.pretty = true, .sort_keys = true}),
            "{\n  \"B\": [],\n  \"a\": {\n    \"y\": null,\n    \"z\": true\n  },\n  \"aa\": 1.5,\n"
            "  \"b\": 1,\n  \"\xc3\xa9\": 2\n}");
}

TEST(JsonWriter, LowLevelWriterNestsAndCopiesRaw) {
  Writer w;
  w.begin_array();
  // The fragment is copied as it stands but still counts as an element: the writer sets the comma
  // before the object that follows, and the caller writes no separators.
  w.write_raw(R"({"pre":1})");
  w.begin_object();
  w.key("k");
  w.write_f32(1e13f);
  w.key("n");
  w.write_null();
  w.end_object();
  w.write_bool(false);
  w.end_array();
  EXPECT_EQ(w.take(), R"([{"pre":1},{"k":1e13,"n":null},false])");
}

}  // namespace
}  // namespace corvale::json
