// Text boxes from synthetic probability maps: the value checks, the text and
// score thresholds, component sizes, corner order, the box limit, clamping
// and the map shape check.
#include "ocr/text_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvale::ocr {
namespace {

using records::InferenceErrorKind;

struct Map {
  uint32_t w, h;
  std::vector<float> v;
  Map(uint32_t w_, uint32_t h_) : w(w_), h(h_), v(size_t{w_} * h_, 0.0f) {}
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float value) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) v[size_t{y} * w + x] = value;
  }
};

std::vector<TextQuad> boxes_of(const Map& m, uint32_t width, uint32_t height) {
  auto boxes = detect_text_boxes(m.v, m.w, m.h, width, height);
  EXPECT_TRUE(boxes.ok()) << boxes.error().message;
  return boxes.ok() ? *boxes : std::vector<TextQuad>{};
}

TEST(DetectTextBoxes, ThresholdsAndComponentSizesDecideWhatIsKept) {
  struct Case {
    const char* name;
    uint32_t x1, y1;  // the component is [1, x1) x [1, y1)
    float value;
    size_t boxes;
  };
  const Case cases[] = {
      {"all below the text threshold", 8, 3, 0.29999998f, 0},
      {"exactly the text threshold is text, but its mean is below 0.6", 8, 3, 0.3f, 0},
      {"a mean of exactly 0.6 is kept", 8, 3, 0.6f, 1},
      {"just below 0.6 is dropped", 8, 3, std::nextafter(0.6f, 0.0f), 0},
      {"five pixels are dropped", 6, 2, 1.0f, 0},
      {"six pixels are kept", 7, 2, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map m(10, 6);
    m.fill(1, 1, c.x1, c.y1, c.value);
    EXPECT_EQ(boxes_of(m, 10, 6).size(), c.boxes);
  }
}

TEST(DetectTextBoxes, ThresholdValuesJoinAComponentWhoseMeanIsHighEnough) {
  // A row of 1.0 with a tail of 0.3: the tail is text and joins the box.
  Map with_tail(20, 3);
  with_tail.fill(1, 1, 10, 2, 1.0f);
  with_tail.fill(10, 1, 13, 2, 0.3f);
  Map without(20, 3);
  without.fill(1, 1, 10, 2, 1.0f);
  without.fill(10, 1, 13, 2, 0.29f);
  const auto a = boxes_of(with_tail, 20, 3);
  const auto b = boxes_of(without, 20, 3);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(a[0][2], b[0][2]);
}

TEST(DetectTextBoxes, OnlyProbabilitiesPass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float bad : {1.0f + 0x1p-20f, -0x1p-20f, 1.0f + 0x1p-21f, -0.5f, nan, inf}) {
    SCOPED_TRACE(std::to_string(bad));
    Map m(4, 4);
    m.v[13] = bad;
    auto boxes = detect_text_boxes(m.v, 4, 4, 4, 4);
    ASSERT_FALSE(boxes.ok());
    EXPECT_EQ(boxes.error().kind, InferenceErrorKind::OnnxInference);
    EXPECT_EQ(boxes.error().message, "invalid detector probabilities");
  }
  Map zero(4, 4);
  zero.v[5] = -0.0f;
  zero.v[6] = 1.0f;
  EXPECT_TRUE(detect_text_boxes(zero.v, 4, 4, 4, 4).ok());
  // The runtime's Sigmoid rounding a hair past either end (1 + 2^-23 near a
  // logit of 17.9; -2^-24 near -18 on some processors): a legible line with
  // such pixels is read, a background pixel with one stays background.
  Map rounded(12, 6);
  rounded.fill(1, 1, 11, 3, 0.9f);
  rounded.v[size_t{2} * 12 + 5] = 1.0f + 0x1p-23f;
  rounded.v[size_t{5} * 12 + 0] = -0x1p-24f;
  rounded.v[size_t{5} * 12 + 11] = -std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(boxes_of(rounded, 12, 6).size(), 1u);
  // The value count must be the map's.
  EXPECT_EQ(detect_text_boxes(zero.v, 4, 5, 4, 4).error().message,
            "invalid detector probabilities");
  EXPECT_EQ(detect_text_boxes(std::span(zero.v).first(15), 4, 4, 4, 4).error().message,
            "invalid detector probabilities");
}

TEST(DetectTextBoxes, CornersRunAlongTheLineOfText) {
  {
    // A horizontal bar on a map the size of the image.
    Map m(40, 20);
    m.fill(5, 8, 35, 12, 0.9f);
    const auto boxes = boxes_of(m, 40, 20);
    ASSERT_EQ(boxes.size(), 1u);
    const TextQuad& q = boxes[0];
    SCOPED_TRACE(::testing::PrintToString(q));
    // P0 top left, P1 top right, P2 bottom right, P3 bottom left.
    EXPECT_LT(q[0], q[2]);
    EXPECT_NEAR(q[1], q[3], 1e-3);
    EXPECT_LT(q[1], q[5]);
    EXPECT_NEAR(q[4], q[2], 1e-3);
    EXPECT_NEAR(q[6], q[0], 1e-3);
    EXPECT_NEAR(q[7], q[5], 1e-3);
    // The box grows beyond the bar by the unclip distance, d = 30 x 4 x 1.5 / 68.
    const float d = 30.0f * 4.0f * 1.5f / 68.0f;
    EXPECT_NEAR(q[0], 5 - d, 1e-3);
    EXPECT_NEAR(q[2], 34 + d, 1e-3);
    EXPECT_NEAR(q[1], 8 - d, 1e-3);
    EXPECT_NEAR(q[5], 11 + d, 1e-3);
  }
  {
    // A vertical column: the P0 to P1 edge runs vertically.
    Map m(20, 40);
    m.fill(8, 5, 12, 35, 0.9f);
    const auto boxes = boxes_of(m, 20, 40);
    ASSERT_EQ(boxes.size(), 1u);
    const TextQuad& q = boxes[0];
    SCOPED_TRACE(::testing::PrintToString(q));
    EXPECT_NEAR(q[0], q[2], 1e-3);
    EXPECT_GT(std::fabs(q[3] - q[1]), 30.0f);
    EXPECT_NEAR(q[6], q[4], 1e-3);
  }
}

TEST(DetectTextBoxes, CornersScaleToTheImageAndAreClampedToIt) {
  // A bar touching every border of a 16 x 8 map over a 160 x 40 image.
  Map m(16, 8);
  m.fill(0, 0, 16, 8, 1.0f);
  const auto boxes = boxes_of(m, 160, 40);
  ASSERT_EQ(boxes.size(), 1u);
  const TextQuad& q = boxes[0];
  EXPECT_EQ(q, (TextQuad{0, 0, 159, 0, 159, 39, 0, 39}));
  for (const float v : q) EXPECT_FALSE(std::signbit(v)) << ::testing::PrintToString(q);
  // A smaller bar scales by W / Wm and H / Hm: x 10 and x 5.
  Map bar(16, 8);
  bar.fill(4, 3, 12, 5, 1.0f);
  const auto scaled = boxes_of(bar, 160, 40);
  ASSERT_EQ(scaled.size(), 1u);
  const float d = 8.0f * 2.0f * 1.5f / 20.0f;
  EXPECT_NEAR(scaled[0][0], (4 - d) * 10, 1e-3);
  EXPECT_NEAR(scaled[0][1], (3 - d) * 5, 1e-3);
}

TEST(DetectTextBoxes, BoxesComeInReadingOrderAndTheFirst128InScanOrderAreKept) {
  // Scanning meets the thin bar on the right first, but the taller bar on
  // the left grows further up (its unclip distance is larger) and so comes
  // first; the bar below comes last.
  Map m(40, 20);
  m.fill(22, 2, 32, 4, 1.0f);
  m.fill(2, 3, 12, 9, 1.0f);
  m.fill(2, 14, 12, 16, 1.0f);
  const auto boxes = boxes_of(m, 40, 20);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_LT(boxes[0][0], 20.0f);
  EXPECT_GT(boxes[1][0], 20.0f);
  EXPECT_LT(boxes[0][1], boxes[1][1]);
  EXPECT_GT(boxes[2][1], 10.0f);

  // 129 bars in scan order, the last one placed so it would sort first
  // (leftmost, sharing the top row): it is dropped.
  Map many(1000, 40);
  for (uint32_t i = 0; i < 128; ++i) many.fill(10 + i * 7, 5, 15 + i * 7, 7, 1.0f);
  many.fill(2, 6, 6, 20, 1.0f);  // its seed comes after the first row's bars
  const auto kept = boxes_of(many, 1000, 40);
  ASSERT_EQ(kept.size(), 128u);
  for (const TextQuad& q : kept) {
    EXPECT_GT(q[0], 8.5f);
    EXPECT_GT(q[1], 3.8f);  // the dropped column would start at 6 - 2.33
  }
}

TEST(CheckProbabilityMap, OnlyAOneByOneMapWithSidesUpTo2048Passes) {
  struct Case {
    std::vector<int64_t> shape;
    bool ok;
  };
  const Case cases[] = {
      {{1, 1, 20, 30}, true},     {{1, 1, 1, 1}, true},      {{1, 1, 2048, 2048}, true},
      {{1, 2, 20, 30}, false},    {{2, 1, 20, 30}, false},   {{1, 1, 0, 30}, false},
      {{1, 1, 2049, 30}, false},  {{1, 1, 20, 2049}, false}, {{1, 20, 30}, false},
      {{1, 1, 1, 20, 30}, false}, {{1, 1, -1, 30}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    inference::OutputTensor out{c.shape, std::vector<float>{}};
    auto map = check_probability_map(out);
    EXPECT_EQ(map.ok(), c.ok);
    if (map.ok()) {
      EXPECT_EQ(map->height, c.shape[2]);
      EXPECT_EQ(map->width, c.shape[3]);
    } else {
      EXPECT_EQ(map.error().kind, InferenceErrorKind::OnnxInference);
      EXPECT_EQ(map.error().message, "invalid DB probability map shape");
    }
  }
}

}  // namespace
}  // namespace corvale::ocr
