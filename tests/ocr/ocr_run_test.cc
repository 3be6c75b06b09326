// The run over scripted graphs: what reaches each graph, the choice of
// readings per box, lines without text, the output checks and the errors
// that end a run.
#include "ocr/ocr_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_writer.h"
#include "support/temp_dir.h"

namespace corvale::ocr {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;
using Outputs = Result<std::vector<inference::OutputTensor>, InferenceError>;

// Dictionary: class 1 "R", 2 "J", 3 " ", 4 "1".
const std::vector<std::string> kDictionary = {"R", "J", " ", "1"};

// A recogniser output of one row a class, `top` at the class.
inference::OutputTensor ctc_rows(const std::vector<int>& classes, float top) {
  std::vector<float> v;
  for (const int k : classes)
    for (int i = 0; i < 5; ++i) v.push_back(i == k ? top : 0.0f);
  return {{1, static_cast<int64_t>(classes.size()), 5}, std::move(v)};
}

class OcrRunTest : public ::testing::Test {
 protected:
  corvale::testing::TempDir dir_;
  std::string picture_ = dir_ / "cover.png";
  std::vector<std::vector<int64_t>> detector_shapes_;
  std::vector<std::vector<int64_t>> recogniser_shapes_;
  // The map the detector answers with, [1, 1, H', W'] of the input's size
  // unless `map_shape` is set; the bars it marks as text.
  std::vector<int64_t> map_shape_;
  struct Bar {
    uint32_t x0, y0, x1, y1;  // in map pixels
  };
  std::vector<Bar> bars_;
  // The recogniser's answers in call order (upright then turned, a box
  // after another).
  std::vector<Outputs> readings_;
  size_t read_ = 0;

  void SetUp() override { ASSERT_TRUE(testing::write_flat_png(picture_, 200, 100, 255)); }

  OcrModels models() {
    OcrModels m;
    m.detector = [this](std::span<const float> values, std::span<const int64_t> shape) -> Outputs {
      detector_shapes_.emplace_back(shape.begin(), shape.end());
      EXPECT_EQ(values.size(), size_t(shape[1] * shape[2] * shape[3]));
      std::vector<int64_t> out =
          map_shape_.empty() ? std::vector<int64_t>{1, 1, shape[2], shape[3]} : map_shape_;
      const int64_t h = out.size() == 4 ? out[2] : 1, w = out.size() == 4 ? out[3] : 1;
      std::vector<float> map(size_t(h * w), 0.0f);
      for (const Bar& b : bars_)
        for (uint32_t y = b.y0; y < b.y1; ++y)
          for (uint32_t x = b.x0; x < b.x1; ++x) map[size_t(y * w + x)] = 0.9f;
      return std::vector<inference::OutputTensor>{{out, std::move(map)}};
    };
    m.recogniser = [this](std::span<const float> values,
                          std::span<const int64_t> shape) -> Outputs {
      recogniser_shapes_.emplace_back(shape.begin(), shape.end());
      EXPECT_EQ(values.size(), size_t(3 * 48 * 64));
      if (read_ >= readings_.size()) {
        return Err{InferenceError{InferenceErrorKind::OnnxInference, "unscripted read"}};
      }
      return readings_[read_++];
    };
    m.dictionary = kDictionary;
    m.recognition_width = 64;
    return m;
  }
  OcrLines run() { return run_ocr_file(models(), picture_); }
};

TEST_F(OcrRunTest, EachBoxGivesTheBetterOfItsTwoReadings) {
  // 200 x 100 gives a 192 x 96 detector input; two bars on the map.
  bars_ = {{10, 10, 60, 20}, {10, 50, 60, 60}};
  readings_ = {
      std::vector<inference::OutputTensor>{ctc_rows({1, 2}, 0.7f)},     // "RJ" upright
      std::vector<inference::OutputTensor>{ctc_rows({4, 4}, 0.7f)},     // "1" turned, a tie
      std::vector<inference::OutputTensor>{ctc_rows({1}, 0.5f)},        // "R" upright
      std::vector<inference::OutputTensor>{ctc_rows({3, 4, 3}, 0.8f)},  // " 1 " turned, better
  };
  auto lines = run();
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  EXPECT_EQ(detector_shapes_, (std::vector<std::vector<int64_t>>{{1, 3, 96, 192}}));
  EXPECT_EQ(recogniser_shapes_, std::vector<std::vector<int64_t>>(4, {1, 3, 48, 64}));
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "RJ");
  EXPECT_EQ((*lines)[0].confidence_bp, 7000u);
  EXPECT_EQ((*lines)[1].text, " 1 ");  // stored with both spaces
  EXPECT_EQ((*lines)[1].confidence_bp, 8000u);
  // The quads are in the picture's pixels: the map is scaled by 200 / 192.
  for (const auto& line : *lines) {
    for (const auto& [x, y] : line.quad) {
      EXPECT_GE(x, 0.0f);
      EXPECT_LE(x, 199.0f);
      EXPECT_GE(y, 0.0f);
      EXPECT_LE(y, 99.0f);
    }
  }
  EXPECT_LT((*lines)[0].quad[0][1], (*lines)[1].quad[0][1]);
  EXPECT_NEAR((*lines)[0].quad[0][0], (10 - 50.0f * 10 * 1.5f / 120) * 200 / 192, 1e-3);
}

TEST_F(OcrRunTest, BoxesWithoutTextGiveNoLine) {
  bars_ = {{10, 10, 60, 20}, {10, 40, 60, 50}, {10, 70, 60, 80}};
  readings_ = {
      std::vector<inference::OutputTensor>{ctc_rows({0, 0}, 1.0f)},  // only blanks: 0
      std::vector<inference::OutputTensor>{ctc_rows({0}, 1.0f)},
      std::vector<inference::OutputTensor>{ctc_rows({3, 3, 0, 3}, 0.9f)},  // white space only
      std::vector<inference::OutputTensor>{ctc_rows({0}, 1.0f)},
      std::vector<inference::OutputTensor>{ctc_rows({0}, 1.0f)},
      std::vector<inference::OutputTensor>{ctc_rows({2}, 0.6f)},  // "J" turned
  };
  auto lines = run();
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "J");
  EXPECT_GT((*lines)[0].quad[0][1], 60.0f);
}

TEST_F(OcrRunTest, AMapWithoutTextEndsWithNoLines) {
  auto lines = run();
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(recogniser_shapes_.empty());
}

TEST_F(OcrRunTest, BadOutputsAndGraphFailuresEndTheRun) {
  const auto fails = [&](const char* name, std::string message) {
    SCOPED_TRACE(name);
    read_ = 0;
    auto lines = run();
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().kind, InferenceErrorKind::OnnxInference);
    EXPECT_EQ(lines.error().message, message);
  };
  map_shape_ = {1, 2, 96, 192};
  fails("a two-plane map", "invalid DB probability map shape");
  map_shape_ = {};
  bars_ = {{10, 10, 60, 20}, {10, 50, 60, 60}};
  // A recogniser with a class too few fails every image, whatever it reads.
  inference::OutputTensor short_rows{{1, 2, 4}, std::vector<float>(8, 0.25f)};
  readings_ = {std::vector<inference::OutputTensor>{short_rows}};
  fails("a class count that is not the dictionary's", "CTC graph/dictionary mismatch");
  // The turned reading of the second box is broken: the first box's line is lost too.
  readings_ = {std::vector<inference::OutputTensor>{ctc_rows({1}, 0.9f)},
               std::vector<inference::OutputTensor>{ctc_rows({1}, 0.9f)},
               std::vector<inference::OutputTensor>{ctc_rows({1}, 0.9f)},
               std::vector<inference::OutputTensor>{ctc_rows({1}, 1.5f)}};
  fails("a value above 1", "CTC output must contain probabilities");
  readings_ = {Outputs(Err{InferenceError{InferenceErrorKind::OnnxInference, "runtime said no"}})};
  fails("the runtime's own error", "runtime said no");
  readings_ = {std::vector<inference::OutputTensor>{{{1, 2, 5}, std::vector<int64_t>(10, 0)}}};
  fails("an integer output", "OCR graph output is not a 32-bit float tensor");
  readings_ = {std::vector<inference::OutputTensor>{}};
  fails("no output", "OCR graph output is not a 32-bit float tensor");
}

TEST_F(OcrRunTest, QuadsOfAReducedImageAreInItsPixels) {
  // 8193 x 4096 is worked at 4096 x 2048; a bar along the map's right edge
  // ends at the reduced image's last column.
  ASSERT_TRUE(testing::write_flat_png(picture_, 8193, 4096, 255));
  bars_ = {{900, 100, 960, 120}};
  readings_ = {std::vector<inference::OutputTensor>{ctc_rows({1}, 0.9f)},
               std::vector<inference::OutputTensor>{ctc_rows({0}, 0.9f)}};
  auto lines = run();
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  EXPECT_EQ(detector_shapes_, (std::vector<std::vector<int64_t>>{{1, 3, 480, 960}}));
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].quad[1][0], 4095.0f);
  EXPECT_NEAR((*lines)[0].quad[0][1], (100 - 60.0f * 20 * 1.5f / 160) * 2048 / 480, 1e-2);
}

}  // namespace
}  // namespace corvale::ocr
