#include "app/erase_plan.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvale::app
