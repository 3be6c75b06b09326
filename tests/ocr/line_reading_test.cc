// Reading a text box: greedy CTC decoding on scripted rows, the choice
// between the two orientations, white-space emptiness, the crop along a
// quad, the recogniser's input width and padding, and its output check.
#include "ocr/line_reading.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvale::ocr {
namespace {

using records::InferenceErrorKind;

// Class 0 is the blank and class k is entry k - 1, so three entries need rows of four values.
const std::vector<std::string> kDictionary = {"a", "b", "c"};

// One row a class: `top` at the class, 0.05 elsewhere.
std::vector<float> rows_of(const std::vector<int>& classes, float top = 0.9f) {
  // A row adds up to 0.9 + 3 * 0.05 = 1.05. The decoder accepts that: it checks the range of the
  // values, not their sum.
  std::vector<float> v;
  for (const int k : classes)
    for (int i = 0; i < 4; ++i) v.push_back(i == k ? top : 0.05f);
  return v;
}

TEST(CtcGreedyDecode, CollapsesRepeatsAndDropsBlanks) {
  struct Case {
    std::vector<int> classes;
    std::string text;
    uint32_t confidence_bp;
  };
  // In {3, 3, 0, 3} the first two 3s collapse into one "c", and the blank lets the last 3 count as
  // a new one, giving "cc". Confidence is in ten-thousandths, so 0.9 reads 9000. Blanks alone emit
  // nothing and give 0 instead of dividing by no characters.
  const Case cases[] = {
      {{3, 3, 0, 3}, "cc", 9000}, {{3, 3, 3}, "c", 9000},         {{0, 0}, "", 0},
      {{1, 2, 3}, "abc", 9000},   {{1, 0, 1, 1, 2}, "aab", 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.classes));
    auto r = ctc_greedy_decode(rows_of(c.classes), c.classes.size(), kDictionary);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, (Reading{c.text, c.confidence_bp}));
  }
}

TEST(CtcGreedyDecode, TiesGoToTheHigherClassAndConfidenceIsTheMeanOfEmittedMaxima) {
  // Classes 1 and 2 tie at 0.4; the higher one, 2, is entry "b".
  const std::vector<float> tie = {0.1f, 0.4f, 0.4f, 0.1f};
  EXPECT_EQ(ctc_greedy_decode(tie, 1, kDictionary)->text, "b");
  // 0.9 and 0.8 on two emitted characters, a blank of 1.0 between them.
  const std::vector<float> rows = {0.0f, 0.9f, 0.1f, 0.0f,  //
                                   1.0f, 0.0f, 0.0f, 0.0f,  //
                                   0.1f, 0.0f, 0.8f, 0.1f};
  // (0.9 + 0.8) / 2 = 0.85, hence 8500. Counting the blank's 1.0 as well would give 9000.
  EXPECT_EQ(*ctc_greedy_decode(rows, 3, kDictionary), (Reading{"ab", 8500}));
  // A blank that ties with a class loses to it.
  const std::vector<float> blank_tie = {0.5f, 0.0f, 0.0f, 0.5f};
  EXPECT_EQ(*ctc_greedy_decode(blank_tie, 1, kDictionary), (Reading{"c", 5000}));
}

TEST(CtcGreedyDecode, RefusesTensorsThatDoNotFitAndRowsThatAreNotProbabilities) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> values;
    size_t steps;
    std::string message;
  };
  // The tensor has the right size for 4097 steps of four classes, so only the limit on steps can
  // refuse it.
  const std::vector<float> big(4097 * 4, 0.25f);
  // Two steps of four classes need exactly 8 values, so 7 and 9 are both refused. The NaN sits in
  // the second row, beside zeros, which shows that the check does not stop at the first row. A NaN
  // also compares false with everything, so a search for the maximum alone could pass over it.
  const Case cases[] = {
      {"no time step", {}, 0, "CTC tensor/dictionary mismatch"},
      {"4097 time steps", big, 4097, "CTC tensor/dictionary mismatch"},
      {"a value too few", std::vector<float>(7, 0.25f), 2, "CTC tensor/dictionary mismatch"},
      {"a value too many", std::vector<float>(9, 0.25f), 2, "CTC tensor/dictionary mismatch"},
      {"1.5", {0.0f, 1.5f, 0.0f, 0.0f}, 1, "CTC output must contain probabilities"},
      {"negative", {0.5f, -0.1f, 0.0f, 0.0f}, 1, "CTC output must contain probabilities"},
      {"NaN in a later row",
       {0, 1, 0, 0, 0, 0, nan, 0},
       2,
       "CTC output must contain probabilities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ctc_greedy_decode(c.values, c.steps, kDictionary);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, InferenceErrorKind::OnnxInference);
    EXPECT_EQ(r.error().message, c.message);
  }
  // 4096 steps are accepted; -0.0 is a probability.
  EXPECT_TRUE(ctc_greedy_decode(std::vector<float>(4096 * 4, 0.25f), 4096, kDictionary).ok());
  EXPECT_TRUE(ctc_greedy_decode(std::vector<float>{-0.0f, 1, 0, 0}, 1, kDictionary).ok());
  // A dictionary beyond 32,767 entries.
  const std::vector<std::string> huge(32'768, "x");
  // 32,768 entries plus the blank make 32,769 classes, which matches the one row given. The size
  // of the dictionary is therefore the only ground for refusal.
  EXPECT_EQ(ctc_greedy_decode(std::vector<float>(32'769, 0.0f), 1, huge).error().message,
            "CTC tensor/dictionary mismatch");
}

TEST(ChooseReading, OnlyAStrictlyGreaterConfidenceWins) {
  struct Case {
    const char* name;
    Reading upright, turned, chosen;
  };
  // Arguments are the upright reading, then the turned one. A confidence of 0 also loses its text:
  // "up" at 0 comes back as an empty reading, so callers do not see text without confidence.
  const Case cases[] = {
      {"equal confidences keep the upright reading", {"up", 7000}, {"down", 7000}, {"up", 7000}},
      {"the turned reading wins when better", {"up", 7000}, {"down", 7001}, {"down", 7001}},
      {"both 0 give nothing", {"up", 0}, {"down", 0}, {"", 0}},
      {"a 0 reading is never chosen", {"", 0}, {"down", 0}, {"", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_reading(c.upright, c.turned), c.chosen);
  }
}

TEST(HasVisibleText, UnicodeWhiteSpaceAloneIsEmpty) {
  EXPECT_FALSE(has_visible_text(""));
  EXPECT_FALSE(has_visible_text(" \t\n"));
  // U+3000 and U+00A0 take several bytes in UTF-8, so a byte-wise test for ASCII spaces would take
  // them for text.
  EXPECT_FALSE(has_visible_text("\u3000\u00a0 "));
  EXPECT_TRUE(has_visible_text(" RJ01 "));
  EXPECT_TRUE(has_visible_text("\u3000字"));
}

// A w x h RGB image whose pixel (x, y) is (x, y, 100).
image::Picture gradient(uint32_t w, uint32_t h) {
  // Coordinates are stored in single bytes, so sides must stay within 256 for each pixel to tell
  // where it came from.
  image::Picture p = image::blank_picture(w, h, image::Channels::Rgb, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p.data.data() + (size_t{y} * w + x) * 3;
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(y);
      px[2] = 100;
    }
  return p;
}

TEST(CropTextQuad, SamplesAlongTheQuadFromP0) {
  const image::Picture image = gradient(10, 8);
  // An upright box: the crop is the image's own pixels.
  const image::Picture upright = crop_text_quad(image, {2, 1, 6, 1, 6, 3, 2, 3});
  ASSERT_EQ(upright.width, 4u);
  ASSERT_EQ(upright.height, 2u);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t* px = upright.data.data() + (size_t{y} * 4 + x) * 3;
      EXPECT_EQ(px[0], 2 + x);
      EXPECT_EQ(px[1], 1 + y);
      EXPECT_EQ(px[2], 100);
    }
  // The same box with P0 at the bottom right reads it half turned.
  const image::Picture reversed = crop_text_quad(image, {6, 3, 2, 3, 2, 1, 6, 1});
  ASSERT_EQ(reversed.width, 4u);
  // The first sample lies on P0 itself, (6, 3), not half a pixel inside the box.
  EXPECT_EQ(reversed.data[0], 6);
  EXPECT_EQ(reversed.data[1], 3);
  // Pixel 2 * 4 - 1 = 7 is the last of the 4 x 2 crop. A half turn moves the first pixel there, so
  // its red value is again 6.
  EXPECT_EQ(half_turn(reversed).data[(size_t{2} * 4 - 1) * 3], 6);
  // Halfway between 0 and 1 rounds away from zero.
  const image::Picture half = crop_text_quad(image, {0.5f, 0, 1.5f, 0, 1.5f, 1, 0.5f, 1});
  ASSERT_EQ(half.width, 1u);
  // The sample is at x = 0.5, between columns 0 and 1, so red is 0.5 before rounding and 1 after
  // it.
  EXPECT_EQ(half.data[0], 1);
  // Points beyond the image are clamped to its last pixels.
  const image::Picture outside = crop_text_quad(image, {20, 20, 21, 20, 21, 21, 20, 21});
  // In a 10 x 8 image the last column is 9 and the last row 7.
  EXPECT_EQ(outside.data[0], 9);
  EXPECT_EQ(outside.data[1], 7);
}

TEST(CropTextQuad, SidesAreCeilingsBetween1And2048) {
  const image::Picture image = gradient(4, 4);
  struct Case {
    TextQuad quad;
    uint32_t w, h;
  };
  // Edge lengths are rounded up: 2.2 gives 3 and 1.1 gives 2. A quad shrunk to one point has
  // length 0 but still yields a 1 x 1 crop, so later steps do not meet an empty picture. In the
  // diagonal case P3 equals P0, so the height is raised from 0 to 1.
  const Case cases[] = {
      {{0, 0, 2.2f, 0, 2.2f, 1.1f, 0, 1.1f}, 3, 2},
      {{1, 1, 1, 1, 1, 1, 1, 1}, 1, 1},
      {{0, 0, 3000, 0, 3000, 1, 0, 1}, 2048, 1},
      {{0, 0, 3, 4, 3, 4, 0, 0}, 5, 1},  // a diagonal edge of length 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.quad));
    const image::Picture crop = crop_text_quad(image, c.quad);
    EXPECT_EQ(crop.width, c.w);
    EXPECT_EQ(crop.height, c.h);
  }
}

TEST(RecogniserInput, WidthFollowsTheAspectRatioUpToWr) {
  struct Case {
    uint32_t cw, ch, wr, nw;
  };
  // The crop is scaled to a height of 48, so the width is 48 * cw / ch, held between 1 and wr. 10
  // x 100 scales to 4.8 and gives 5; 1 x 2048 scales to about 0.02 and gives 1; 1000 x 48 would be
  // 1000 and is cut to 320.
  const Case cases[] = {
      {100, 48, 320, 100}, {1000, 48, 320, 320},  {10, 100, 320, 5},
      {1, 2048, 320, 1},   {2048, 1, 2048, 2048}, {320, 48, 320, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cw) + " x " + std::to_string(c.ch));
    EXPECT_EQ(recognition_width_of(c.cw, c.ch, c.wr), c.nw);
  }
}

TEST(RecogniserInput, PlanesAreBlueGreenRedWithZerosBeyondTheCrop) {
  // The crop already has the input height of 48, so it keeps its width of 20 and columns 20 to 63
  // are padding.
  image::Picture crop = image::blank_picture(20, 48, image::Channels::Rgb, 8);
  for (size_t i = 0; i < crop.data.size(); i += 3) {
    crop.data[i] = 255;     // red
    crop.data[i + 1] = 0;   // green
    crop.data[i + 2] = 51;  // blue
  }
  const uint32_t wr = 64;
  const std::vector<float> input = recogniser_input(crop, wr);
  ASSERT_EQ(input.size(), size_t{3} * 48 * wr);
  const size_t plane = size_t{48} * wr;
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < wr; ++x) {
      const size_t i = size_t{y} * wr + x;
      if (x < 20) {
        // A byte v becomes v / 127.5 - 1, so blue 51 gives -0.6, green 0 gives -1 and red 255
        // gives 1. Three different values make a swapped plane show up.
        EXPECT_FLOAT_EQ(input[i], 51 / 127.5f - 1) << x << "," << y;
        EXPECT_FLOAT_EQ(input[plane + i], -1.0f);
        EXPECT_FLOAT_EQ(input[2 * plane + i], 1.0f);
      } else {
        // Padding is 0, the middle of the range, and not the -1 of a black pixel.
        EXPECT_EQ(input[i], 0.0f);
        EXPECT_EQ(input[plane + i], 0.0f);
        EXPECT_EQ(input[2 * plane + i], 0.0f);
      }
    }
  }
  // A crop wider than Wr / 48 of its height is squeezed to Wr: no zeros.
  const std::vector<float> squeezed =
      recogniser_input(image::blank_picture(200, 10, image::Channels::Rgb, 8), wr);
  // 200 x 10 would scale to a width of 960 and is cut to 64. The picture is black, so a single
  // padded column would show up as 0 among the -1 values.
  for (const float v : squeezed) ASSERT_EQ(v, -1.0f);
}

TEST(CheckRecogniserOutput, TheClassCountMustBeTheDictionarysPlusTheBlank) {
  struct Case {
    std::vector<int64_t> shape;
    bool ok;
  };
  // The shape has to be {1, T, classes} with classes = 3 + 1 = 4 and T at least 1. Other ranks and
  // batches of two are refused. T = 5000 passes here although ctc_greedy_decode accepts no more
  // than 4096 steps, so a passing shape is not yet a decodable one.
  const Case cases[] = {
      {{1, 40, 4}, true},  {{1, 1, 4}, true},   {{1, 5000, 4}, true},  // T is checked by decoding
      {{1, 40, 3}, false}, {{1, 40, 5}, false}, {{2, 40, 4}, false},
      {{1, 0, 4}, false},  {{40, 4}, false},    {{1, 1, 40, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    // The values are left empty because the check reads only the shape; on success it returns T.
    auto steps = check_recogniser_output({c.shape, std::vector<float>{}}, 3);
    EXPECT_EQ(steps.ok(), c.ok);
    if (steps.ok())
      EXPECT_EQ(*steps, static_cast<size_t>(c.shape[1]));
    else
      EXPECT_EQ(steps.error().message, "CTC graph/dictionary mismatch");
  }
}

}  // namespace
}  // namespace corvale::ocr
