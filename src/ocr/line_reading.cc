/*
 * Carries one text box from picture to text, in steps the caller strings together. The quad is
 * cropped upright, optionally half-turned, and made into a fixed-size recogniser tensor; the
 * output's shape is checked and its rows are decoded into a Reading. The functions share no state,
 * and the step count from check_recogniser_output is what ctc_greedy_decode takes as time_steps.
 */
#include "ocr/line_reading.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <utility>

#include "image/resample.h"
#include "ocr/ocr_image.h"
#include "text/unicode.h"

namespace corvale::ocr {

using records::InferenceError;
using records::InferenceErrorKind;

namespace {

InferenceError onnx_error(std::string_view text) {
  return {InferenceErrorKind::OnnxInference, std::string(text)};
}

// The range tests come before the cast because converting an out-of-range float to an integer is
// undefined. A length of 12.2 gives 13, 0 gives 1 and infinity gives 2048.
uint32_t crop_side(float length) {
  const float up = std::ceil(length);
  if (!(up >= 1.0f)) return 1;  // also NaN
  if (up >= static_cast<float>(kLargestCropSide)) return kLargestCropSide;
  return static_cast<uint32_t>(up);
}

// A float to u32, NaN and negatives to 0, too large to the largest value.
uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  // 4294967296 is 2^32, the first float too large for the cast below.
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

image::Picture crop_text_quad(const image::Picture& image, const TextQuad& q) {
  // Only P0, P1 and P3 set the crop's size; P2 affects just where pixels are sampled, so a skewed
  // quad is straightened into the rectangle.
  const float w01 = std::hypot(q[2] - q[0], q[3] - q[1]);
  const float w03 = std::hypot(q[6] - q[0], q[7] - q[1]);
  const uint32_t cw = crop_side(w01);
  const uint32_t ch = crop_side(w03);
  image::Picture crop = image::blank_picture(cw, ch, image::Channels::Rgb, 8);
  // An empty image would wrap this subtraction round, hence the minimum of 1 x 1.
  const float max_x = static_cast<float>(image.width - 1);
  const float max_y = static_cast<float>(image.height - 1);
  const size_t stride = size_t{image.width} * 3;
  const uint8_t* src = image.data.data();
  uint8_t* out = crop.data.data();
  for (uint32_t y = 0; y < ch; ++y) {
    const float v = static_cast<float>(y) / static_cast<float>(ch);
    for (uint32_t x = 0; x < cw; ++x) {
      // u stays below 1: a crop 4 wide samples at 0, 0.25, 0.5 and 0.75, never on the far edge
      // itself.
      const float u = static_cast<float>(x) / static_cast<float>(cw);
      const float a = (1 - u) * (1 - v), b = u * (1 - v), c = u * v, d = (1 - u) * v;
      float px = a * q[0] + b * q[2] + c * q[4] + d * q[6];
      float py = a * q[1] + b * q[3] + c * q[5] + d * q[7];
      // NaN corners (never made by detection) fall to the origin.
      px = std::isnan(px) ? 0.0f : std::clamp(px, 0.0f, max_x);
      py = std::isnan(py) ? 0.0f : std::clamp(py, 0.0f, max_y);
      const uint32_t x0 = static_cast<uint32_t>(std::floor(px));
      const uint32_t y0 = static_cast<uint32_t>(std::floor(py));
      // On the last column x1 falls back to x0. With width 100 and px 99, both are 99 and fx is 0,
      // so nothing outside the row is read.
      const uint32_t x1 = std::min(x0 + 1, image.width - 1);
      const uint32_t y1 = std::min(y0 + 1, image.height - 1);
      const float fx = px - static_cast<float>(x0);
      const float fy = py - static_cast<float>(y0);
      const uint8_t* p00 = src + y0 * stride + size_t{x0} * 3;
      const uint8_t* p10 = src + y0 * stride + size_t{x1} * 3;
      const uint8_t* p01 = src + y1 * stride + size_t{x0} * 3;
      const uint8_t* p11 = src + y1 * stride + size_t{x1} * 3;
      for (int k = 0; k < 3; ++k) {
        const float s = (1 - fx) * (1 - fy) * p00[k] + fx * (1 - fy) * p10[k] +
                        (1 - fx) * fy * p01[k] + fx * fy * p11[k];
        *out++ = static_cast<uint8_t>(std::clamp(std::round(s), 0.0f, 255.0f));
      }
    }
  }
  return crop;
}

// Reversing the row-major pixel order flips both axes at once: in a 3 x 2 crop pixel 0 goes to 5
// and pixel 1 to 4. Pixels move as whole triples, so the channel order survives.
image::Picture half_turn(const image::Picture& crop) {
  image::Picture turned = crop;
  const size_t pixels = size_t{crop.width} * crop.height;
  for (size_t i = 0; i < pixels; ++i) {
    std::copy_n(crop.data.data() + i * 3, 3, turned.data.data() + (pixels - 1 - i) * 3);
  }
  return turned;
}

// With max_width 320, a 200 x 40 crop gives 240, and 200 x 30 is squeezed from 320 or beyond no
// further than 320. max_width must be at least 1, or the clamp's bounds would cross.
uint32_t recognition_width_of(uint32_t crop_width, uint32_t crop_height, uint32_t max_width) {
  const float wide = std::ceil(static_cast<float>(crop_width) * kRecogniserHeight /
                               static_cast<float>(crop_height));
  return std::clamp(saturate_u32(wide), 1u, max_width);
}

std::vector<float> recogniser_input(const image::Picture& crop, uint32_t max_width) {
  const uint32_t nw = recognition_width_of(crop.width, crop.height, max_width);
  const image::Picture resized =
      image::resize_separable(crop, nw, kRecogniserHeight, image::Kernel::Triangle);
  // The size depends on max_width alone, so every crop gives the same tensor shape; a crop resized
  // to 240 of 320 columns leaves 240 to 319 at zero.
  std::vector<float> values(size_t{3} * kRecogniserHeight * max_width, 0.0f);
  fill_bgr_planes(resized, max_width, values.data());
  return values;
}

Result<size_t, InferenceError> check_recogniser_output(const inference::OutputTensor& output,
                                                       size_t dictionary_size) {
  const std::vector<int64_t>& d = output.shape;
  if (d.size() != 3 || d[0] != 1 || d[1] < 1 || d[2] != static_cast<int64_t>(dictionary_size) + 1) {
    return Err{onnx_error(kGraphDictionaryMismatch)};
  }
  return static_cast<size_t>(d[1]);
}

Result<Reading, InferenceError> ctc_greedy_decode(std::span<const float> values, size_t time_steps,
                                                  std::span<const std::string> dictionary) {
  const size_t n = dictionary.size();
  // The limits are tested before the product, which they hold to 4096 x 32,768, so it cannot
  // overflow.
  if (time_steps < 1 || time_steps > kMostTimeSteps || n > kMostDictionaryEntries ||
      values.size() != time_steps * (n + 1)) {
    return Err{onnx_error(kTensorDictionaryMismatch)};
  }
  const size_t classes = n + 1;
  Reading reading;
  double sum = 0.0;
  size_t emitted = 0;
  // Starting at the blank class lets the first row emit a character.
  size_t previous = 0;
  for (size_t t = 0; t < time_steps; ++t) {
    const std::span<const float> row = values.subspan(t * classes, classes);
    size_t k = 0;
    for (size_t i = 0; i < classes; ++i) {
      const float v = row[i];
      // Written as a negation so that NaN fails too.
      if (!(v >= 0.0f && v <= 1.0f)) return Err{onnx_error(kNotProbabilities)};
      if (std::strong_order(v, row[k]) >= 0) k = i;
    }
    // Rows choosing 3, 3, 0, 3, 5 append entries 2, 2 and 4: the repeat collapses, but the blank
    // between lets the same entry appear again.
    if (k != 0 && k != previous) {
      reading.text += dictionary[k - 1];
      sum += row[k];
      ++emitted;
    }
    // Updated for blanks as well, since that is what separates doubled letters.
    previous = k;
  }
  if (emitted > 0) {
    // Blanks and collapsed repeats do not weigh on the mean: two emitted characters at 0.9 and 0.8
    // give 8500.
    const double bp = std::round(sum / static_cast<double>(emitted) * 10000.0);
    reading.confidence_bp = static_cast<uint32_t>(std::clamp(bp, 0.0, 4294967295.0));
  }
  return reading;
}

Reading choose_reading(Reading upright, Reading turned) {
  Reading chosen;
  if (upright.confidence_bp > chosen.confidence_bp) chosen = std::move(upright);
  if (turned.confidence_bp > chosen.confidence_bp) chosen = std::move(turned);
  return chosen;
}

bool has_visible_text(std::string_view text) { return !text::trim_white_space(text).empty(); }

}  // namespace corvale::ocr
