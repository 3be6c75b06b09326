// The planner's pure parts: which ids a plan takes, the work folder of a
// list of files, and how a stored path blob is shown.
#include "organize/layout/layout_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/layout/layout_batch.h"

namespace corvale::organize::layout {
namespace {

TEST(LayoutPlanIds, AboveZeroOnceInOrderAndAtMostFiveThousand) {
  EXPECT_EQ(taken_plan_ids({3, 3, -1, 0, 5}), (std::vector<int64_t>{3, 5}));
  EXPECT_TRUE(taken_plan_ids({0, -4}).empty());
  std::vector<int64_t> many;
  for (int64_t i = 6000; i >= 1; --i) many.push_back(i);
  many.insert(many.begin() + 10, 6000);  // a repeat does not use a place
  const auto taken = taken_plan_ids(many);
  ASSERT_EQ(taken.size(), kMaxPlanWorks);
  EXPECT_EQ(taken.front(), 6000);
  EXPECT_EQ(taken.back(), 1001);
}

TEST(LayoutPlanFolder, TheSharedParentWithAtMostTwoGenericLevelsClimbed) {
  struct Case {
    std::vector<std::string> files;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"01.mp3"}, ""},
      {{"01.mp3", "A/02.mp3"}, ""},
      {{"A/RJ01234567 x/mp3/01.mp3", "A/RJ01234567 x/mp3/02.mp3"}, "A/RJ01234567 x"},
      {{"Circle/RJ01234567 Title/mp3/01.mp3", "Circle/RJ01234567 Title/mp3/SE off/02.mp3"},
       "Circle/RJ01234567 Title"},
      {{"W/wav/mp3/01.mp3"}, "W"},
      {{"W/mp3/wav/mp3/01.mp3"}, "W/mp3"},
      {{"mp3/01.mp3"}, ""},
      // Components compare exactly: letter case counts, and whole names only.
      {{"W/A/01.mp3", "W/a/02.mp3"}, "W"},
      {{"W/AB/01.mp3", "W/A/02.mp3"}, "W"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common_path_prefix(c.files), c.folder) << (c.files.empty() ? "" : c.files.front());
  }
}

TEST(LayoutBatchPaths, DisplayTextOfAPathBlob) {
  struct Case {
    std::string blob;
    std::string text;
  };
  const std::vector<Case> cases = {
      {std::string("a\0/\0b\0", 6), "a/b"},
      {"", "."},
      {std::string("a\0b", 3), ""},
      {std::string("\x00\xD8", 2), "\xEF\xBF\xBD"},
      {std::string("\x00\xDC\x00\xD8", 4), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
      {std::string("\xE5\x65", 2), "\xE6\x97\xA5"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_blob_display_text(c.blob), c.text) << c.text;
}

}  // namespace
}  // namespace corvale::organize::layout
