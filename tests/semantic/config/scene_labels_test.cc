/*
 * Pins the scene label table: its size, the order of its keys, that no two prompts are alike, and
 * the exact wording of a few rows.
 */
#include "semantic/config/scene_labels.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace corvale::semantic {
namespace {

TEST(SceneLabels, TheTwelveRowsInOrder) {
  const auto& labels = scene_labels();
  // Must stop the test on failure: the loop runs to labels.size() and indexes keys, which holds
  // twelve entries.
  ASSERT_EQ(labels.size(), 12u);
  const std::string_view keys[] = {"photo",    "illustration", "document",  "animals",
                                   "people",   "landscape",    "buildings", "food",
                                   "vehicles", "flowers",      "interior",  "sea"};
  // A set drops repeats, so it reaches 12 only when each row has a prompt of its own.
  std::set<std::string_view> prompts;
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].key, keys[i]) << i;
    prompts.insert(labels[i].prompt);
  }
  EXPECT_EQ(prompts.size(), 12u);
  EXPECT_EQ(labels[0].display, "사진");
  EXPECT_EQ(labels[0].prompt, "a real world photograph taken with a camera");
  EXPECT_EQ(labels[8].prompt, "a photograph of cars trains or airplanes");
  EXPECT_EQ(labels[9].display, "꽃");
  EXPECT_EQ(labels[11].display, "바다");
  EXPECT_EQ(labels[11].prompt, "a photograph of the ocean and beach");
}

}  // namespace
}  // namespace corvale::semantic
