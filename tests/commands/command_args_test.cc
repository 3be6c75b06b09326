// Argument records read with decode_args: required, optional and defaulted
// fields, the first failing field's error text, and values that read
// directly giving what the JSON codec gives.
#include "commands/command_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvale::commands {
namespace {

// Each field takes a different route when its key is absent: an error, an empty optional, an empty
// list or a declared default.
struct SampleArgs {
  int64_t media_id = 0;
  std::optional<uint32_t> limit;
  std::vector<std::string> targets;
  bool flag = false;
};
// The declared default of flag is true while the member initialiser is false, so a test can tell
// which of the two was applied.
CORVALE_JSON_RECORD(SampleArgs, "SampleArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(limit), CORVALE_FIELD(targets).or_default(),
                    CORVALE_FIELD(flag).default_value(true));

// The text must be valid JSON, since value() is taken unchecked. The command name matters only
// because it appears in the error texts expected below.
Result<SampleArgs, CommandError> decode(std::string_view args) {
  CommandRequest request;
  request.name = "get_media";
  request.args = json::parse(args).value();
  return decode_args<SampleArgs>(request);
}

TEST(CommandArgs, DecodesOneRecordWithDefaults) {
  // flag is given as false here, so its default of true must not override a value that is present.
  auto all = decode(R"({"mediaId":-7,"limit":20,"targets":["en","ja"],"flag":false})");
  ASSERT_TRUE(all.ok()) << all.error().text();
  EXPECT_EQ(all->media_id, -7);
  EXPECT_EQ(all->limit, 20u);
  EXPECT_EQ(all->targets, (std::vector<std::string>{"en", "ja"}));
  EXPECT_FALSE(all->flag);

  // An explicit null counts as absent for limit and targets, and flag is left out altogether to
  // bring in its default.
  auto least = decode(R"({"mediaId":7,"limit":null,"targets":null})");
  ASSERT_TRUE(least.ok()) << least.error().text();
  EXPECT_EQ(least->limit, std::nullopt);
  EXPECT_TRUE(least->targets.empty());
  EXPECT_TRUE(least->flag);
}

TEST(CommandArgs, TheFirstFailingFieldNamesItsKeyAndTheCommand) {
  // The column counts within the field's own JSON text, not the whole arguments: "7" with its
  // quotes ends at column 3, and in ["en",3] the 3 is the seventh character. The second case has
  // two bad fields and expects only mediaId, the first in the record's order.
  struct Case {
    const char* args;
    const char* text;
  } cases[] = {
      {R"({})",
       "invalid args `mediaId` for command `get_media`: command get_media missing required key "
       "mediaId"},
      {R"({"mediaId":"7","limit":-1})",
       "invalid args `mediaId` for command `get_media`: invalid type: string \"7\", expected i64 "
       "at line 1 column 3"},
      {R"({"mediaId":1.5})",
       "invalid args `mediaId` for command `get_media`: invalid type: floating point `1.5`, "
       "expected i64 at line 1 column 3"},
      {R"({"mediaId":7,"limit":-1})",
       "invalid args `limit` for command `get_media`: invalid value: integer `-1`, expected u32 "
       "at line 1 column 2"},
      {R"({"mediaId":7,"targets":["en",3]})",
       "invalid args `targets` for command `get_media`: invalid type: integer `3`, expected a "
       "string at line 1 column 7"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.args);
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().code, codes::INVALID_ARGS);
    EXPECT_EQ(r.error().text(), c.text) << c.args;
  }
}

}  // namespace
}  // namespace corvale::commands
