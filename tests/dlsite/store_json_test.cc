/*
 * Fixes what parse_store_json accepts and how the resulting StoreValue tree is read. It is lenient
 * in one respect, repeated keys, and otherwise holds to strict JSON, down to white space, UTF-8
 * and a nesting limit.
 */
#include "dlsite/store_json.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::dlsite {
namespace {

// A repeated key keeps its first occurrence, at every depth; the strict
// value builder would refuse the whole text.
TEST(StoreJson, RepeatedKeyKeepsFirstOccurrence) {
  auto v = parse_store_json(R"({"b":1,"a":"x","b":2,"o":{"k":true,"k":false},"a":"y"})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->find("a")->text, "x");
  // Numbers are read through text. The first b is kept, so this is 1 and not 2.
  EXPECT_EQ(v->find("b")->text, "1");
  ASSERT_NE(v->find("o"), nullptr);
  EXPECT_TRUE(v->find("o")->find("k")->boolean);
  EXPECT_EQ(v->find("missing"), nullptr);
  // Members stand in ascending order of their key's bytes.
  EXPECT_EQ(v->members[0].key, "a");
  EXPECT_EQ(v->members[2].key, "o");
}

TEST(StoreJson, ValuesOfEveryKind) {
  // The blanks around the array are JSON white space and are accepted; the form feed in the
  // refusal cases is not.
  auto v = parse_store_json(" [null, true, -12, 2.5e1, \"\\u3042\\n\", [], {}]\r\n\t");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->elements.size(), 7u);
  EXPECT_EQ(v->elements[0].kind, StoreValue::Kind::Null);
  EXPECT_TRUE(v->elements[1].boolean);
  EXPECT_EQ(v->elements[2].text, "-12");
  EXPECT_TRUE(v->elements[2].integral);
  EXPECT_EQ(v->elements[3].text, "2.5e1");
  // integral follows the spelling, not the value: 2.5e1 equals 25 but is written with a fraction
  // and an exponent.
  EXPECT_FALSE(v->elements[3].integral);
  EXPECT_EQ(v->elements[4].text, "\xE3\x81\x82\n");
  EXPECT_TRUE(v->elements[5].is_array());
  EXPECT_TRUE(v->elements[6].is_object());
  EXPECT_EQ(v->elements[6].find("x"), nullptr);
  // find gives nullptr on a value that is not an object too, so its result must be checked before
  // it is followed.
  EXPECT_EQ(v->elements[0].find("x"), nullptr);
}

// nested(3) gives [[[]]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StoreJson, RefusesWhatIsNotOneJsonValue) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"blanks only", " \n\t "},
      {"text after the value", "{} x"},
      {"two values", "1 2"},
      {"trailing comma", "[1,]"},
      {"single quotes", "{'a':1}"},
      {"ill-formed UTF-8 in a string", "\"\xFF\""},
      {"raw control character", "\"a\x01\""},
      {"non-JSON white space after the value", "{}\f"},
      {"bare word", "nul"},
      {"nesting beyond 128 levels", nested(129)},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_store_json(c.text).ok()) << c.name;
  // With the refusal of 129 levels above, this fixes the limit at exactly 128.
  EXPECT_TRUE(parse_store_json(nested(128)).ok());
}

}  // namespace
}  // namespace corvale::dlsite
