/*
 * Carries an image to the model's input floats, and the model's output back to named tags.
 * prepare_wd14_input runs the budget check, the canvas, the resize and the channel ordering in
 * turn; the check has to come first, because wd14_square_canvas allocates and reads without
 * testing sizes. select_wd14_tags is a separate step that pairs probability i with tag i. No state
 * is kept between calls.
 */
#include "inference/wd14/prepare.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "image/resample.h"

namespace corvale::inference {

bool wd14_within_budget(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return false;
  // Each side is bounded before the two are multiplied, so the product below is at most 2^50 and
  // cannot wrap.
  if (width > kWd14MaxPixels || height > kWd14MaxPixels) return false;
  if (width * height > kWd14MaxPixels) return false;
  const uint64_t side = std::max(width, height);
  // Padding makes a thin image cost as much as a square one: side 6688 takes 134,188,032 bytes and
  // passes, while 6689 x 1 would take 134,228,163 and is refused.
  return side * side * 3 <= kWd14MaxSquareBytes;
}

image::Picture wd14_square_canvas(const image::RgbaImage& source) {
  const uint64_t w = source.width, h = source.height;
  const uint32_t side = static_cast<uint32_t>(std::max(w, h));
  image::Picture canvas;
  canvas.width = side;
  canvas.height = side;
  canvas.channels = image::Channels::Rgb;
  canvas.bits = 8;
  canvas.data.assign(size_t{side} * side * 3, 255);
  // An odd margin leaves its spare pixel on the right or bottom: w = 3 in side 6 gives left = 1
  // and 2 on the right.
  const size_t left = (side - w) / 2, top = (side - h) / 2;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* from = source.pixels.data() + y * w * 4;
    uint8_t* to = canvas.data.data() + ((top + y) * side + left) * 3;
    for (size_t x = 0; x < w; ++x, from += 4, to += 3) {
      const uint32_t a = from[3];
      // Adding 127 rounds to nearest: c = 100, a = 128 gives (12800 + 32385 + 127) / 255 = 177.
      // Alpha 0 yields 255, alpha 255 yields c itself.
      for (int c = 0; c < 3; ++c)
        to[c] = static_cast<uint8_t>((from[c] * a + (255 - a) * 255 + 127) / 255);
    }
  }
  return canvas;
}

Result<std::vector<float>, records::InferenceError> prepare_wd14_input(
    const image::RgbaImage& source, records::ChannelOrder order) {
  const uint64_t w = source.width, h = source.height;
  // The canvas step walks the pixels by w and h alone, so the buffer must hold exactly that many
  // bytes.
  if (!wd14_within_budget(w, h) || source.pixels.size() != w * h * 4)
    return Err{records::InferenceError{records::InferenceErrorKind::ImageDecode,
                                       std::string(kPreparedBudget)}};
  image::Picture canvas = wd14_square_canvas(source);
  const uint32_t side = canvas.width;
  const image::Picture resized =
      side == kWd14Side ? std::move(canvas)
                        : image::resize_separable(canvas, kWd14Side, kWd14Side,
                                                  image::Kernel::CatmullRom);
  std::vector<float> values(kWd14InputValues);
  const bool bgr = order == records::ChannelOrder::Bgr;
  for (size_t i = 0; i < size_t{kWd14Side} * kWd14Side; ++i) {
    const uint8_t* px = resized.data.data() + i * 3;
    values[i * 3 + 0] = static_cast<float>(bgr ? px[2] : px[0]);
    values[i * 3 + 1] = static_cast<float>(px[1]);
    values[i * 3 + 2] = static_cast<float>(bgr ? px[0] : px[2]);
  }
  return values;
}

Result<std::vector<records::ResultTag>, records::InferenceError> select_wd14_tags(
    std::span<const float> probabilities, std::span<const Wd14Tag> tags,
    const records::Thresholds& thresholds) {
  TRY(records::check_thresholds(thresholds));
  if (probabilities.size() != tags.size())
    return Err{records::InferenceError{records::InferenceErrorKind::InvalidModelConfiguration,
                                       std::string(kOutputLength)}};
  std::vector<records::ResultTag> kept;
  for (size_t i = 0; i < tags.size(); ++i) {
    const float p = probabilities[i];
    // NaN fails both comparisons, hence isfinite. The range also bounds the confidence cast below
    // to 0..10000.
    if (!std::isfinite(p) || p < 0.0f || p > 1.0f)
      return Err{records::InferenceError{records::InferenceErrorKind::OnnxInference,
                                         std::string(kBadProbability)}};
    const Wd14Tag& tag = tags[i];
    if (tag.category == kWd14RatingCategory) continue;
    uint32_t threshold = thresholds.default_bp;
    // The most specific threshold wins, even when it is lower than the others; they are not
    // combined.
    if (auto t = thresholds.by_tag.find(tag.name); t != thresholds.by_tag.end()) {
      threshold = t->second;
    } else if (auto c = thresholds.by_category.find(tag.category);
               c != thresholds.by_category.end()) {
      threshold = c->second;
    }
    // The unrounded value is compared: at threshold 3500, p = 0.34996 is dropped although it would
    // round to 3500.
    if (p < static_cast<float>(threshold) / 10000.0f) continue;
    kept.emplace_back(tag.name, static_cast<uint32_t>(std::round(p * 10000.0f)));
  }
  TRY(records::check_result_tags(kept));
  return kept;
}

}  // namespace corvale::inference
