/*
 * Checks the two ends of a tagger run: turning a picture into the float input of the model, and
 * turning its output probabilities into tags. On the way in, a picture is blended over white,
 * centred on a square canvas, resized to 448 x 448 and written as three floats per pixel in the
 * channel order asked for. The canvas step is also called on its own, so that padding and blending
 * can be checked to the byte before any resampling. On the way out, probabilities and tag rows are
 * matched by position and filtered by thresholds in ten-thousandths. Both directions refuse bad
 * input as a whole and return no partial result.
 */
#include "inference/wd14/prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image/resample.h"

namespace corvale::inference {
namespace {

using records::ChannelOrder;
using records::InferenceErrorKind;

// Widening to size_t before multiplying keeps the pixel count out of 32-bit arithmetic.
image::RgbaImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  image::RgbaImage img{w, h, {}};
  img.pixels.reserve(size_t{w} * h * 4);
  for (size_t i = 0; i < size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
  return img;
}

TEST(Wd14Prepare, OpaqueColourInEitherChannelOrder) {
  // A 448 x 448 source has no white border and already has the output size, so each triple must be
  // exactly the source colour.
  const image::RgbaImage red = solid(448, 448, 255, 0, 0);
  struct Case {
    // Red shows the order by the place of its 255: last for Bgr, first for Rgb. The floats stay in
    // the range 0 to 255 and are not scaled to 1.
    ChannelOrder order;
    float first, second, third;
  } cases[] = {{ChannelOrder::Bgr, 0, 0, 255}, {ChannelOrder::Rgb, 255, 0, 0}};
  for (const Case& c : cases) {
    auto values = prepare_wd14_input(red, c.order);
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values->size(), kWd14InputValues);
    for (size_t i = 0; i < values->size(); i += 3) {
      ASSERT_EQ((*values)[i], c.first) << i;
      ASSERT_EQ((*values)[i + 1], c.second) << i;
      ASSERT_EQ((*values)[i + 2], c.third) << i;
    }
  }
}

TEST(Wd14Prepare, CentresOnAWhiteSquareWithOffsetsRoundedDown) {
  struct Case {
    uint32_t w, h;
    // An offset is half the difference of the sides, rounded down: 301 x 100 gives top = 201 / 2 =
    // 100, and 7 x 4 gives top = 3 / 2 = 1. The odd row or column that is left over goes to the
    // bottom or right.
    uint32_t left, top;
  } cases[] = {{300, 100, 0, 100}, {301, 100, 0, 100}, {100, 301, 100, 0},
               {7, 4, 0, 1},       {4, 7, 1, 0},       {5, 5, 0, 0}};
  for (const Case& c : cases) {
    const image::Picture canvas = wd14_square_canvas(solid(c.w, c.h, 10, 20, 30));
    const uint32_t side = std::max(c.w, c.h);
    ASSERT_EQ(canvas.width, side);
    ASSERT_EQ(canvas.height, side);
    for (uint32_t y = 0; y < side; ++y) {
      for (uint32_t x = 0; x < side; ++x) {
        const bool inside = x >= c.left && x < c.left + c.w && y >= c.top && y < c.top + c.h;
        // The canvas has three bytes per pixel and no padding between rows, so the pixel at x, y
        // starts at (y * side + x) * 3.
        const uint8_t* px = canvas.data.data() + (size_t{y} * side + x) * 3;
        const std::vector<uint8_t> got(px, px + 3);
        const std::vector<uint8_t> want =
            inside ? std::vector<uint8_t>{10, 20, 30} : std::vector<uint8_t>{255, 255, 255};
        ASSERT_EQ(got, want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(Wd14Prepare, BlendsAlphaOverWhiteInIntegers) {
  struct Case {
    // The blend is (c * a + 255 * (255 - a) + 127) / 255 in integers. White at alpha 128 gives
    // 65152 / 255, which is 255 after the division, so white stays white at partial alpha.
    uint8_t c, a, out;
  } cases[] = {
      {200, 0, 255},   {200, 255, 200}, {0, 255, 0},     {255, 128, 255},
      {200, 128, 227},  // (25600 + 32385 + 127) / 255 = 227.9 -> 227
      {0, 128, 127},    // (0 + 32385 + 127) / 255 = 127.5 -> 127
      {0, 1, 254},      // (0 + 64770 + 127) / 255 = 254.5 -> 254
  };
  for (const Case& c : cases) {
    // A 1 x 1 picture is its own square, so the first byte is the blended colour and no padding
    // can hide it.
    const image::Picture canvas = wd14_square_canvas(solid(1, 1, c.c, c.c, c.c, c.a));
    EXPECT_EQ(canvas.data[0], c.out) << int(c.c) << " alpha " << int(c.a);
  }
}

TEST(Wd14Prepare, ResizesOtherCanvasesWithCatmullRom) {
  // A constant canvas stays constant; a pattern matches the toolkit's
  // resampler on the same canvas.
  auto grey = prepare_wd14_input(solid(1000, 600, 77, 77, 77), ChannelOrder::Rgb);
  ASSERT_TRUE(grey.ok());
  // Rows 0..111 of the 448 output lie in the white band above the image.
  EXPECT_EQ((*grey)[0], 255.0f);
  // Output row 224 is half way down, near canvas row 500, and the picture covers canvas rows 200
  // to 799. An exact 77 there means that resampling does not shift a flat colour.
  EXPECT_EQ((*grey)[(224 * 448 + 224) * 3], 77.0f);

  image::RgbaImage pattern{97, 61, {}};
  // The factors 7, 13 and 29 give each channel its own pattern, wrapped at 256 by the cast, so
  // swapped channels cannot match by chance.
  for (size_t i = 0; i < 97 * 61; ++i)
    pattern.pixels.insert(pattern.pixels.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13),
                                                 static_cast<uint8_t>(i * 29), 255});
  const image::Picture expected =
      image::resize_separable(wd14_square_canvas(pattern), 448, 448, image::Kernel::CatmullRom);
  auto values = prepare_wd14_input(pattern, ChannelOrder::Bgr);
  ASSERT_TRUE(values.ok());
  for (size_t i = 0; i < size_t{448} * 448; ++i) {
    // The resampler's result is in red, green, blue order and the values were asked for as Bgr, so
    // the first and third positions are crossed.
    ASSERT_EQ((*values)[i * 3], expected.data[i * 3 + 2]) << i;
    ASSERT_EQ((*values)[i * 3 + 1], expected.data[i * 3 + 1]) << i;
    ASSERT_EQ((*values)[i * 3 + 2], expected.data[i * 3]) << i;
  }
}

TEST(Wd14Prepare, BudgetsOnPixelsAndSquarePadding) {
  struct Case {
    uint64_t w, h;
    bool fits;
  } cases[] = {{6688, 1, true},  {6689, 1, false},    {6000, 6000, false}, {5792, 5792, true},
               {5793, 5793, false}, {0, 5, false}, {5, 0, false},       {1, 1, true}};
  for (const Case& c : cases) EXPECT_EQ(wd14_within_budget(c.w, c.h), c.fits) << c.w << "x" << c.h;

  EXPECT_TRUE(prepare_wd14_input(solid(6688, 1, 0, 0, 0), ChannelOrder::Rgb).ok());
  // The tall strip shows that the longer side counts whichever it is, and the empty picture gets
  // the same error as one that is too large.
  for (const image::RgbaImage& img : {solid(6689, 1, 0, 0, 0), solid(1, 6689, 0, 0, 0),
                                      image::RgbaImage{0, 0, {}}}) {
    auto values = prepare_wd14_input(img, ChannelOrder::Rgb);
    ASSERT_FALSE(values.ok());
    EXPECT_EQ(values.error().kind, InferenceErrorKind::ImageDecode);
    EXPECT_EQ(values.error().message, kPreparedBudget);
  }
}

// --- tag choice ---

std::vector<Wd14Tag> tag_list(size_t n, uint32_t category = 0) {
  // The names t0, t1 and so on are distinct and tell the row, so an expected list also proves
  // which rows were kept.
  std::vector<Wd14Tag> tags;
  for (size_t i = 0; i < n; ++i) tags.push_back({"t" + std::to_string(i), category});
  return tags;
}

TEST(Wd14Select, ThresholdsAndConfidences) {
  struct Case {
    const char* what;
    std::vector<float> probs;
    std::vector<Wd14Tag> tags;
    records::Thresholds thresholds;
    std::vector<records::ResultTag> expected;
  };
  const std::vector<Wd14Tag> two = {{"a", 0}, {"b", 4}};
  // Thresholds are the default, then those by category, then those by tag, and the most specific
  // one that applies wins. The comparison uses the unrounded probability: 0.34999 would round to
  // 3500 and is still dropped at 3500. Rounding only makes the reported confidence, as with
  // 0.99996, which is 9999.6 and becomes 10000.
  const Case cases[] = {
      {"at the threshold is kept", {0.35f}, {{"a", 0}}, {3500, {}, {}}, {{"a", 3500}}},
      {"just below is dropped", {0.34999f}, {{"a", 0}}, {3500, {}, {}}, {}},
      {"rounds half away from zero", {0.99996f}, {{"a", 0}}, {0, {}, {}}, {{"a", 10000}}},
      {"one and zero", {1.0f, 0.0f}, tag_list(2), {0, {}, {}}, {{"t0", 10000}, {"t1", 0}}},
      {"zero keeps every non-rating row",
       {0.1f, 0.2f, 0.3f},
       {{"a", 0}, {"rating", 9}, {"c", 1}},
       {0, {}, {}},
       {{"a", 1000}, {"c", 3000}}},
      {"rating rows are never emitted", {1.0f}, {{"explicit", 9}}, {0, {}, {}}, {}},
      {"by_category for 9 has no effect", {1.0f}, {{"explicit", 9}}, {5000, {{9, 0}}, {}}, {}},
      {"by_category beats the default", {0.2f, 0.2f}, two, {5000, {{4, 1000}}, {}}, {{"b", 2000}}},
      {"by_tag beats by_category",
       {0.2f, 0.2f},
       two,
       {5000, {{4, 1000}}, {{"b", 3000}}},
       {}},
      {"by_tag lowers one tag", {0.2f, 0.2f}, two, {5000, {}, {{"a", 2000}}}, {{"a", 2000}}},
      {"row order, not confidence order",
       {0.5f, 0.9f, 0.7f},
       tag_list(3),
       {0, {}, {}},
       {{"t0", 5000}, {"t1", 9000}, {"t2", 7000}}},
  };
  for (const Case& c : cases) {
    auto got = select_wd14_tags(c.probs, c.tags, c.thresholds);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

TEST(Wd14Select, RefusesBadOutputsAndWholeLists) {
  struct Case {
    const char* what;
    std::vector<float> probs;
    std::vector<Wd14Tag> tags;
    records::Thresholds thresholds;
    InferenceErrorKind kind;
    std::string message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> many(4097, 0.5f);
  // The value 1.0000001f is the next float above 1. It sits on a rating row, which is never
  // emitted, so the range check has to cover all outputs and not just the kept ones.
  const Case cases[] = {
      {"above one on a rating row", {0.5f, 1.0000001f}, {{"a", 0}, {"general", 9}}, {}, InferenceErrorKind::OnnxInference, std::string(kBadProbability)},
      {"negative", {-0.0001f}, tag_list(1), {}, InferenceErrorKind::OnnxInference, std::string(kBadProbability)},
      {"NaN", {nan}, tag_list(1), {}, InferenceErrorKind::OnnxInference, std::string(kBadProbability)},
      {"infinity", {inf}, tag_list(1), {}, InferenceErrorKind::OnnxInference, std::string(kBadProbability)},
      {"fewer outputs than rows", {0.5f}, tag_list(2), {}, InferenceErrorKind::InvalidModelConfiguration, std::string(kOutputLength)},
      {"more outputs than rows", {0.5f, 0.5f}, tag_list(1), {}, InferenceErrorKind::InvalidModelConfiguration, std::string(kOutputLength)},
      {"a threshold above 10000", {0.5f}, tag_list(1), {3500, {}, {{"x", 10001}}}, InferenceErrorKind::InvalidModelConfiguration, std::string(records::kBadThreshold)},
      {"4097 kept tags", many, tag_list(4097), {0, {}, {}}, InferenceErrorKind::InvalidModelConfiguration, std::string(records::kTooManyResultTags)},
  };
  for (const Case& c : cases) {
    auto got = select_wd14_tags(c.probs, c.tags, c.thresholds);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().kind, c.kind) << c.what;
    EXPECT_EQ(got.error().message, c.message) << c.what;
  }
  // 4096 kept tags (and any number of dropped ones) are a list.
  auto most = select_wd14_tags(many, tag_list(4097), {5000, {}, {{"t0", 6000}}});
  ASSERT_TRUE(most.ok());
  EXPECT_EQ(most->size(), 4096u);
}

}  // namespace
}  // namespace corvale::inference
