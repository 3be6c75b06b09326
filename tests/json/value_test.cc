/*
 * Checks the JSON value tree in both directions: registered C++ types converted to a Value and
 * back, and text parsed into a Value and written out again. Track and Command serve the typed
 * conversions; the other tests build values by hand, by parse or from a seeded generator. Results
 * are mostly compared as to_json text, so key order and the form of a number are part of what is
 * checked.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <random>

namespace corvale::json {
namespace {

struct Track {
  uint32_t number = 0;
  std::string title;
  std::optional<double> gain;
};
CORVALE_JSON_RECORD(Track, "Track", CORVALE_FIELD(number), CORVALE_FIELD(title),
                    CORVALE_FIELD(gain));
struct Stop {};
using Command = std::variant<Stop, Track>;
// Names pair with the alternatives by position, so Track is tagged "Play" here and its record name
// does not show in the text. Reordering the variant means reordering these names.
CORVALE_JSON_VARIANT(Command, "Command", "Stop", "Play");

TEST(JsonValue, TypedValuesConvertBothWays) {
  auto v = to_value(Command{Track{3, "夜", std::nullopt}});
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_json(*v), R"({"Play":{"number":3,"title":"夜","gain":null}})");
  EXPECT_EQ(v->find("Play")->find("number")->kind(), Value::Kind::U64);
  auto back = from_value<Command>(*v);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(std::get<Track>(*back).title, "夜");
  EXPECT_EQ(to_json(*to_value(Command{Stop{}})), R"("Stop")");

  // The strict reader's rules and messages apply to values too.
  Value missing = Value::object();
  missing.set("title", "x");
  EXPECT_EQ(from_value<Track>(missing).error().message, "missing field `number`");
  Value wrong = Value::object();
  wrong.set("number", -1);
  wrong.set("title", "x");
  EXPECT_EQ(from_value<Track>(wrong).error().message, "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(from_value<Command>(Value("Pause")).error().message,
            "unknown variant `Pause`, expected `Stop` or `Play`");
}

TEST(JsonValue, KeepsInsertionOrderAndNumberKinds) {
  auto v = parse(R"({"b":-1,"a":18446744073709551615,"c":1.0,"d":[true,null,"s"],"e":{}})");
  ASSERT_TRUE(v.ok()) << v.error().to_string();
  EXPECT_EQ(v->find("b")->kind(), Value::Kind::I64);
  EXPECT_EQ(v->find("a")->kind(), Value::Kind::U64);
  EXPECT_EQ(v->find("c")->kind(), Value::Kind::F64);
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(to_json(*v), R"({"b":-1,"a":18446744073709551615,"c":1.0,"d":[true,null,"s"],"e":{}})");
  uint64_t u = 0;
  EXPECT_TRUE(v->find("a")->get_u64(u));
  int64_t i = 0;
  // 18446744073709551615 is the largest uint64_t, so get_u64 succeeds while get_i64 has to report
  // failure instead of wrapping to -1.
  EXPECT_FALSE(v->find("a")->get_i64(i));
  double d = 0;
  EXPECT_TRUE(v->find("b")->get_f64(d));
  EXPECT_EQ(d, -1.0);
  // Integers beyond 64 bits become doubles.
  EXPECT_EQ(parse("18446744073709551616")->kind(), Value::Kind::F64);
  EXPECT_EQ(parse("-9223372036854775809")->kind(), Value::Kind::F64);
}

TEST(JsonValue, SetReplacesInPlace) {
  Value v;
  v.set("x", 1);
  v.set("y", 2);
  v.set("x", "again");
  EXPECT_EQ(to_json(v), R"({"x":"again","y":2})");
  Value a;
  a.push(1).push(2);  // the second push turns the element 1 into an array
  EXPECT_EQ(to_json(a), "[[2]]");
}

TEST(JsonValue, RefusesDuplicateKeys) {
  // Column 10 is the closing quote of the second "a", the point where the repeated key is
  // complete.
  EXPECT_EQ(parse(R"({"a":1,"a":2})").error().to_string(),
            "duplicate field `a` at line 1 column 10");
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The loop leaves a comma at the end: it is cut off here to close a valid object, and kept below
  // to append a repeated key after 40 others.
  EXPECT_TRUE(parse(big.substr(0, big.size() - 1) + "}").ok());
  EXPECT_EQ(parse(big + "\"k33\":0}").error().message, "duplicate field `k33`");
}

Value random_value(std::mt19937& rng, int depth) {
  // Past depth 4 only the five scalar cases can be drawn, which ends the recursion.
  switch (depth > 4 ? rng() % 5 : rng() % 7) {
    case 0: return Value();
    case 1: return Value(rng() % 2 == 0);
    case 2: return Value(static_cast<int64_t>(rng()) - (int64_t{1} << 31));
    case 3:
      // The exponent runs from -100 to 99, so the double stays finite and is not written as null.
      // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
      return Value(std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 100));
    case 4: {
      std::string s;
      for (unsigned n = rng() % 6; n > 0; --n) {
        const char* pieces[] = {"a", "\"",  "\\", "\n", "\x01", "\xc3\xa9", "\xf0\x9f\x98\x80",
                                "/", "\x7f"};
        s += pieces[rng() % 9];
      }
      return Value(std::move(s));
    }
    case 5: {
      Value a = Value::array();
      for (unsigned n = rng() % 4; n > 0; --n) a.push(random_value(rng, depth + 1));
      return a;
    }
    default: {
      Value o = Value::object();
      for (unsigned n = rng() % 4; n > 0; --n)
        o.set("k" + std::to_string(rng() % 10), random_value(rng, depth + 1));
      return o;
    }
  }
}

TEST(JsonValue, RandomDocumentsRoundTrip) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Value v = random_value(rng, 0);
    for (bool pretty : {false, true}) {
      std::string text = to_json(v, {.pretty = pretty});
      auto back = parse(text);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
      // Both sides are written in the compact form, so the whitespace of the pretty text plays no
      // part.
      EXPECT_EQ(to_json(*back), to_json(v)) << text;
    }
  }
}

}  // namespace
}  // namespace corvale::json
