// The program's cue builder for the transcript listing: the transcript
// module's display cues in the listing's shape.
#include <gtest/gtest.h>

#include "commands/browse/display_cue_builder.h"

namespace corvale::commands {
namespace {

TEST(DisplayCueBuilder, LongTranslationsSplitTheLine) {
  const std::vector<std::pair<std::string, std::string>> translations = {
      {"en",
       "The rain kept falling all morning long, so we stayed inside and read our books. "
       "In the afternoon the clouds finally broke and the sun came out over the hills."},
      {"ko", ""}};
  // "OK" has no break of its own, so it is shown whole with every chunk.
  const CueSource line{0, 1000, 20000, "OK", &translations};
  const std::vector<BuiltCue> cues = display_cue_builder(line);
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].display_start_ms, 0);
  EXPECT_EQ(cues[0].display_end_ms, cues[1].display_start_ms - 83);
  const char* const openings[] = {"The rain", "In the"};
  for (size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].text, "OK");
    ASSERT_EQ(cues[i].translations.size(), 2u);
    ASSERT_TRUE(cues[i].translations[0]);
    EXPECT_TRUE(cues[i].translations[0]->starts_with(openings[i])) << *cues[i].translations[0];
    EXPECT_EQ(cues[i].translations[1], "");
  }
}

TEST(DisplayCueBuilder, ALineWithoutTranslationsKeepsItsWindow) {
  const CueSource line{1000, 1200, 1500, "はい", nullptr};
  const std::vector<BuiltCue> cues = display_cue_builder(line);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].display_start_ms, 1000);
  EXPECT_EQ(cues[0].display_end_ms, jobs::transcript_display_end(1000, 1200, 1500));
  EXPECT_TRUE(cues[0].translations.empty());
}

}  // namespace
}  // namespace corvale::commands
