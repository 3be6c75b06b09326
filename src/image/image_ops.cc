/*
 * Fits, resamples, turns and flattens pictures held as packed rows. resample_area works one axis
 * at a time, with axis_taps working out beforehand which source pixels feed each output pixel and
 * how strongly. orient_pixels does the turning for any pixel size, and apply_orientation wraps it
 * for RGBA images. The functions keep no state and write their results to buffers separate from
 * their input.
 */
#include "image/image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvale::image {
namespace {

// For one axis: the source pixels each output pixel covers and their weights
// (covered length over the output pixel's length).
struct AxisTaps {
  std::vector<uint32_t> first;   // first source index of each output pixel
  // Has one entry more than there are output pixels, so the weights of pixel i run from offset[i]
  // up to offset[i + 1], the last pixel included.
  std::vector<uint32_t> offset;  // start of its weights in `weights`
  std::vector<float> weights;
};

// Shrinking 5 pixels to 2 gives a scale of 2.5. Output 0 covers 0 to 2.5 and takes pixels 0, 1 and
// 2 with weights 0.4, 0.4 and 0.2; output 1 starts at pixel 2 with 0.2, then takes 3 and 4 with
// 0.4 each. Both arguments must be at least 1, as the code divides by `target` and uses source -
// 1.
AxisTaps axis_taps(uint32_t source, uint32_t target) {
  AxisTaps taps;
  const double scale = static_cast<double>(source) / target;
  for (uint32_t i = 0; i < target; ++i) {
    const double begin = i * scale;
    // Rounding in the product could put the end slightly past the last source pixel, hence the
    // cap.
    const double end = std::min<double>((i + 1) * scale, source);
    uint32_t j = std::min(static_cast<uint32_t>(begin), source - 1);
    taps.first.push_back(j);
    taps.offset.push_back(static_cast<uint32_t>(taps.weights.size()));
    // When enlarging, an output pixel can lie within a single source pixel: from 2 to 4, output 1
    // covers 0.5 to 1 and takes pixel 0 with weight 1.
    for (; j < source && j < end; ++j) {
      const double covered = std::min<double>(end, j + 1) - std::max<double>(begin, j);
      taps.weights.push_back(static_cast<float>(covered / scale));
    }
  }
  taps.offset.push_back(static_cast<uint32_t>(taps.weights.size()));
  return taps;
}

}  // namespace

std::pair<uint32_t, uint32_t> fit_in_box(uint32_t width, uint32_t height, uint32_t box) {
  const double r = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  auto side = [r](uint32_t s) {
    // The floor of 1 matters for thin pictures: 1000 x 3 in a box of 100 has r = 0.1, and 3 x 0.1
    // would round to 0.
    const double v = std::round(s * r);  // halves away from zero
    return static_cast<uint32_t>(std::max(1.0, v));
  };
  return {side(width), side(height)};
}

bool orientation_swaps_sides(uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// Averages across the rows, then down the columns. The result between the two passes stays in
// float, so values are rounded once, at the end.
RgbaImage resample_area(const RgbaImage& image, uint32_t width, uint32_t height) {
  const AxisTaps across = axis_taps(image.width, width);
  const AxisTaps down = axis_taps(image.height, height);
  // Rows first: every source row becomes `width` pixels.
  std::vector<float> rows(static_cast<size_t>(image.height) * width * 4);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
    float* out = rows.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const uint8_t* p = in + static_cast<size_t>(across.first[x]) * 4;
      for (uint32_t k = across.offset[x]; k < across.offset[x + 1]; ++k, p += 4) {
        const float w = across.weights[k];
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = sum[c];
    }
  }
  RgbaImage result;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<size_t>(width) * height * 4);
  std::vector<float> line(static_cast<size_t>(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    const float* row = rows.data() + static_cast<size_t>(down.first[y]) * width * 4;
    // `row` starts at the first source row this output row covers and moves on by one row of
    // `width` pixels with each weight.
    for (uint32_t k = down.offset[y]; k < down.offset[y + 1]; ++k, row += width * 4) {
      const float w = down.weights[k];
      for (size_t i = 0; i < line.size(); ++i) line[i] += w * row[i];
    }
    uint8_t* out = result.pixels.data() + static_cast<size_t>(y) * width * 4;
    // Weights are rounded floats whose sum can stray a little from 1, so the value is clamped
    // before it is narrowed to a byte.
    for (size_t i = 0; i < line.size(); ++i)
      out[i] = static_cast<uint8_t>(std::clamp(std::lround(line[i]), 0L, 255L));
  }
  return result;
}

// Walks the output and looks up the source pixel for each place, so every output pixel is written
// exactly once. `from` and `to` must not overlap.
void orient_pixels(const uint8_t* from, uint32_t w, uint32_t h, size_t bytes_per_pixel,
                   uint16_t orientation, uint8_t* to) {
  const bool swap = orientation_swaps_sides(orientation);
  const uint32_t out_w = swap ? h : w, out_h = swap ? w : h;
  for (uint32_t y = 0; y < out_h; ++y) {
    for (uint32_t x = 0; x < out_w; ++x) {
      uint32_t sx = x, sy = y;
      // For orientation 6 and a 3 x 2 source, the output is 2 x 3: its top left pixel comes from
      // source column 0, row 1, the bottom left, and its top right from column 0, row 0. That is a
      // clockwise quarter turn. An orientation without a case copies straight through.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4: sy = h - 1 - y; break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      std::memcpy(to + (static_cast<size_t>(y) * out_w + x) * bytes_per_pixel,
                  from + (static_cast<size_t>(sy) * w + sx) * bytes_per_pixel, bytes_per_pixel);
    }
  }
}

RgbaImage apply_orientation(RgbaImage image, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const bool swap = orientation_swaps_sides(orientation);
  RgbaImage out;
  out.width = swap ? image.height : image.width;
  out.height = swap ? image.width : image.height;
  // Swapping the sides leaves the pixel count alone, so the size carries over.
  out.pixels.resize(image.pixels.size());
  orient_pixels(image.pixels.data(), image.width, image.height, 4, orientation, out.pixels.data());
  return out;
}

std::vector<uint8_t> flatten_on_white(const RgbaImage& image) {
  const size_t count = static_cast<size_t>(image.width) * image.height;
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = image.pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = image.pixels[i * 4 + c];
      // Adding 127 makes the truncating division round to the nearest value. With v = 100 and a =
      // 128 the sum is 12,800 + 32,385 + 127 = 45,312, which gives 177. Alpha 255 returns v
      // unchanged and alpha 0 gives 255.
      rgb[i * 3 + c] = static_cast<uint8_t>((v * a + (255 - a) * 255 + 127) / 255);
    }
  }
  return rgb;
}

}  // namespace corvale::image
