// The scene-label decisions over twelve scores: the photo route at its
// float thresholds, the selection's order, spread and cut, and the scores
// as float dot products in label order.
#include "semantic_service/embedding/scene_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace corvale::semantic_service {
namespace {

// Scores with `set` values at the given indices and -0.5 elsewhere.
SceneScores scores(std::initializer_list<std::pair<size_t, float>> set) {
  SceneScores s;
  s.fill(-0.5f);
  for (auto [i, v] : set) s[i] = v;
  return s;
}

std::vector<size_t> indices(const std::vector<SelectedLabel>& labels) {
  std::vector<size_t> out;
  for (const auto& l : labels) out.push_back(l.index);
  return out;
}

// Two floats a >= `near` and b with a - b exactly `diff` in float. Such a b
// exists only when the real a - diff is a float (the subtraction of close
// floats is exact), so a steps up until it is.
std::pair<float, float> apart_by(float near, float diff) {
  float a = near;
  for (int step = 0; step < 4096; ++step, a = std::nextafter(a, 1.0f)) {
    const float b = a - diff;
    if (a - b == diff) return {a, b};
  }
  ADD_FAILURE() << "no float pair " << diff << " apart near " << near;
  return {near, near};
}

TEST(SceneSelectionTest, PhotoRouteHoldsAtEachThresholdAndFailsJustPastIt) {
  // 0.05 - 0.025 is exact in float. No photo score of 0.05 or more has a
  // float exactly 0.01 below it (0.01f is an odd multiple of 2^-29, every
  // float from 2^-5 up a multiple of 2^-28), so the document test is taken
  // at the closest document scores on either side of its threshold.
  const float s0 = 0.05f;
  const float s1 = s0 - 0.025f;
  ASSERT_EQ(s0 - s1, 0.025f);
  const float d0 = 0.05f;
  float s2 = d0 - 0.01f;
  while (d0 - s2 < 0.01f) s2 = std::nextafter(s2, -1.0f);
  while (d0 - std::nextafter(s2, 1.0f) >= 0.01f) s2 = std::nextafter(s2, 1.0f);
  ASSERT_GE(d0 - s2, 0.01f);
  ASSERT_LT(d0 - std::nextafter(s2, 1.0f), 0.01f);
  const float far = -1.0f;
  const struct {
    const char* what;
    SceneScores scores;
    bool photo;
  } cases[] = {
      {"photo at 0.05, illustration at its threshold", scores({{0, s0}, {1, s1}, {2, far}}), true},
      {"photo a step below 0.05", scores({{0, std::nextafter(s0, 0.0f)}, {1, far}, {2, far}}),
       false},
      {"illustration a step too close", scores({{0, s0}, {1, std::nextafter(s1, 1.0f)}, {2, far}}),
       false},
      {"document at the last score that passes", scores({{0, d0}, {1, far}, {2, s2}}), true},
      {"document a step closer", scores({{0, d0}, {1, far}, {2, std::nextafter(s2, 1.0f)}}), false},
      {"a clear photograph", scores({{0, 0.2f}, {1, 0.01f}, {2, 0.02f}}), true},
      {"all below 0.05", scores({{0, 0.04f}, {1, -0.2f}, {2, -0.2f}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_photo_route(c.scores), c.photo) << c.what;
}

TEST(SceneSelectionTest, LabelsAreALeadingRunOfTheSortedScores) {
  const auto [top, at_spread] = apart_by(0.07f, 0.02f);
  ASSERT_GE(at_spread, 0.05f);
  const float past_spread = std::nextafter(at_spread, 0.0f);
  ASSERT_GT(top - past_spread, 0.02f);
  const struct {
    const char* what;
    SceneScores scores;
    std::vector<size_t> picked;
  } cases[] = {
      {"all below 0.05", scores({{0, 0.049f}, {3, 0.04f}}), {}},
      {"four within the spread: the first three",
       scores({{4, 0.30f}, {5, 0.31f}, {6, 0.305f}, {7, 0.295f}}),
       {5, 6, 4}},
      {"equal scores: lower index first", scores({{9, 0.2f}, {2, 0.2f}, {11, 0.2f}}), {2, 9, 11}},
      {"a difference of exactly 0.02 is kept", scores({{3, top}, {8, at_spread}}), {3, 8}},
      {"a larger difference is not", scores({{3, top}, {8, past_spread}}), {3}},
      {"0.05 itself is kept", scores({{10, 0.06f}, {1, 0.05f}}), {10, 1}},
      {"just below 0.05 is not, even within the spread",
       scores({{10, 0.06f}, {1, std::nextafter(0.05f, 0.0f)}}),
       {10}},
      {"photo selected with the route", scores({{0, 0.3f}, {1, 0.1f}, {2, 0.1f}}), {0}},
      {"photo selected without the route", scores({{0, 0.3f}, {1, 0.29f}, {2, 0.1f}}), {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(indices(select_scene_labels(c.scores)), c.picked) << c.what;

  // The route and the selection of the two photo cases, together.
  EXPECT_EQ(scene_selection(scores({{0, 0.3f}, {1, 0.1f}, {2, 0.1f}})),
            (SceneSelection{true, {{0, 0.3f}}}));
  EXPECT_EQ(scene_selection(scores({{0, 0.3f}, {1, 0.29f}, {2, 0.1f}})),
            (SceneSelection{false, {{0, 0.3f}, {1, 0.29f}}}));
}

TEST(SceneSelectionTest, ScoresAreFloatDotProductsInLabelOrder) {
  std::vector<float> labels(kSceneLabelCount * kVectorDimension, 0.0f);
  std::vector<float> image(kVectorDimension, 0.0f);
  // Label i points along axis i; the image mixes axes 0, 5 and 11.
  for (size_t i = 0; i < kSceneLabelCount; ++i) labels[i * kVectorDimension + i] = 1.0f;
  image[0] = 0.6f;
  image[5] = 0.0f;
  image[11] = 0.8f;
  const SceneScores got = scene_scores(labels, image);
  for (size_t i = 0; i < kSceneLabelCount; ++i)
    EXPECT_EQ(got[i], i == 0 ? 0.6f : i == 11 ? 0.8f : 0.0f) << i;

  // Accumulated in float, from index 0 upwards: 1 + 2^-24 + 2^-24 ... stays
  // 1 in float, while a double sum (or another order) would not.
  std::vector<float> ones(kVectorDimension, 0.0f);
  std::vector<float> row(kSceneLabelCount * kVectorDimension, 0.0f);
  ones[0] = 1.0f;
  row[0] = 1.0f;
  for (size_t k = 1; k < 9; ++k) {
    ones[k] = 1.0f;
    row[k] = std::ldexp(1.0f, -24);
  }
  EXPECT_EQ(scene_scores(row, ones)[0], 1.0f);
}

}  // namespace
}  // namespace corvale::semantic_service
