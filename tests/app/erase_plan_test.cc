#include "app/erase_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::app {
namespace {

TEST(ErasePlan, EncodesOneCompactLine) {
  Plan plan{"com.quillory.organizer",
            {"/home/u/.local/share/com.quillory.organizer", "/tmp/a\"b\\c\n\u00e9"}};
  auto line = encode_plan(plan);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line,
            "{\"identifier\":\"com.quillory.organizer\",\"paths\":[\"/home/u/.local/share/"
            "com.quillory.organizer\","
            "\"/tmp/a\\\"b\\\\c\\n\u00e9\"]}\n");
  EXPECT_EQ(parse_plan(*line), plan);
  EXPECT_EQ(*encode_plan(Plan{"x", {}}), "{\"identifier\":\"x\",\"paths\":[]}\n");
  EXPECT_FALSE(encode_plan(Plan{"x", {"/bad\xff"}}).ok());
}

TEST(ErasePlan, ParsesOnlyAWellFormedPlan) {
  EXPECT_EQ(
      parse_plan(
          "  {\"paths\":[\"/a\"],\"extra\":{\"k\":[1,{\"z\":null}]},\"identifier\":\"i\"} \r\n"),
      (Plan{"i", {"/a"}}));
  for (std::string_view bad :
       {"", "null", "[]", "\"x\"", "{}", "{\"identifier\":\"i\"}", "{\"paths\":[]}",
        "{\"identifier\":1,\"paths\":[]}", "{\"identifier\":\"i\",\"paths\":\"/a\"}",
        "{\"identifier\":\"i\",\"paths\":[1]}", "{\"identifier\":\"i\",\"paths\":[{}]}",
        "{\"identifier\":\"i\",\"paths\":[[\"/a\"]]}",
        "{\"identifier\":\"i\",\"identifier\":\"j\",\"paths\":[]}",
        "{\"identifier\":\"i\",\"paths\":[]} x", "{\"identifier\":\"i\",\"paths\":[]}{}",
        "{\"identifier\":\"i\",\"paths\":[]", "{\"identifier\":\"i\xff\",\"paths\":[]}"})
    EXPECT_FALSE(parse_plan(bad).has_value()) << bad;
}

// Members the plan does not know are passed over whatever they hold, but a
// repeated one is refused like a repeated known member; keys count as their
// unescaped text.
TEST(ErasePlan, UnknownMembersArePassedOverButNotRepeated) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"identifier":"i","paths":[],"x":1,"y":{"x":2,"x":3}})", true},
      {R"({"identifier":"i","paths":[],"x":[true,false,null,-1.5e3,"s",{}]})", true},
      {R"({"identifier":"i","paths":[],"deep":)" + deep + "}", true},
      {R"({"identifier":"i","paths":[],"x":1,"x":1})", false},
      {R"({"identifier":"i","paths":[],"\u0078":1,"x":2})", false},
      {R"({"identifier":"i","\u0069dentifier":"j","paths":[]})", false},
      {R"({"identifier":"i","paths":[],"paths":[]})", false},
      {R"({"identifier":"i","paths":[],"x":1e400})", false},
      {R"({"identifier":"i","paths":[],"x":"\ud800"})", false},
      {R"({"identifier":"i","paths":["/a",]})", false},
      {R"({"identifier":"i","paths":[],})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_plan(c.text).has_value(), c.accepted) << c.text;
  EXPECT_EQ(parse_plan(R"({"\u0069dentifier":"i","paths":["\u00e9"]})"),
            (Plan{"i", {"\xC3\xA9"}}));
}

}  // namespace
}  // namespace corvale::app
