// The string escapes of worker replies and the shared string reader,
// read_string.
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "worker/protocol/read_string.h"

namespace corvale::worker {
namespace {

// Strings are written with json::to_json and compared with their exact escaped text, and
// read_string is then run over short inputs through a json::Reader. Its result, text or error, is
// turned into one string so that a single table covers both outcomes.
TEST(ReplyFields, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a\tb\x01", "\"a\\tb\\u0001\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"\x1f\x0b", "\"\\u001f\\u000b\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\x7f/", "\"\x7f/\""},
      {"夏/é", "\"夏/é\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_json(c.text), c.json);
}

TEST(ReadString, Forms) {
  struct Case {
    std::string input;
    std::string want;  // the text, or "error: " and the reader's message
  };
  const Case cases[] = {
      {" \"a\\u00e9\\n\"", "aé\n"},
      {"\"\"", ""},
      {"5", "error: invalid type: integer `5`, expected a string at line 1 column 1"},
      {"{}", "error: invalid type: map, expected a string at line 1 column 1"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"\"a\x01\"", "error: "},
  };
  for (const Case& c : cases) {
    json::Reader r(c.input);
    auto got = read_string(r);
    const std::string text = got ? *got : "error: " + got.error().to_string();
    // For the raw control byte inside a string only the refusal is checked, not its wording.
    if (c.want == "error: ") {
      EXPECT_TRUE(text.starts_with("error: ")) << c.input;
    } else {
      EXPECT_EQ(text, c.want) << c.input;
    }
  }
}

}  // namespace
}  // namespace corvale::worker
