/*
 * Resizes pictures of 8-bit or 16-bit samples in two ways: by kernel weights, where an output
 * sample sums a window of source samples, and by area averaging, where a source pixel falls into
 * one target cell. Both paths write into a blank picture of the same channels and depth, and
 * choose a uint8_t or uint16_t template from the picture's bits. The kernel path builds the weight
 * tables of both axes first and then works one output row at a time, so its intermediate is a
 * single row of floats. The averaging path walks the source rows once, in order, with integer
 * sums.
 */
#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvale::image {
namespace {

// The window and normalised weights of one output sample.
struct Taps {
  // weights[k] belongs to source index first + k; a window cut at a border simply has fewer
  // weights.
  uint32_t first = 0;
  std::vector<float> weights;
};

// Example for 4 to 2 with Triangle: ratio, scale and support are all 2. Output 0 has centre 1 and
// window 0 to 2, raw weights 0.75, 0.75 and 0.25, and after division by 1.75 the weights 3/7, 3/7
// and 1/7.
std::vector<Taps> make_taps(uint32_t source, uint32_t target, Kernel kernel) {
  const double radius = kernel == Kernel::Triangle ? 1.0 : 2.0;
  const double ratio = static_cast<double>(source) / static_cast<double>(target);
  // When shrinking, the kernel widens with the ratio so that no source pixel is skipped; when
  // enlarging, it keeps its own radius and interpolates.
  const double scale = std::max(ratio, 1.0);
  const double support = radius * scale;
  std::vector<Taps> taps(target);
  std::vector<double> raw;
  for (uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * ratio;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    const int64_t hi =
        std::min<int64_t>(source, static_cast<int64_t>(std::ceil(centre + support)));
    raw.clear();
    double total = 0;
    for (int64_t j = lo; j < hi; ++j) {
      const double w = kernel_weight(kernel, (j + 0.5 - centre) / scale);
      raw.push_back(w);
      total += w;
    }
    Taps& t = taps[i];
    if (raw.empty() || total == 0) {
      // Not reached with these kernels; the nearest pixel keeps it defined.
      const auto nearest = std::min<int64_t>(source - 1, static_cast<int64_t>(centre));
      t.first = static_cast<uint32_t>(nearest);
      t.weights = {1.0f};
      continue;
    }
    // Dividing by the total makes the weights sum to 1, so a flat area keeps its value even where
    // the border cuts the window.
    t.first = static_cast<uint32_t>(lo);
    t.weights.reserve(raw.size());
    for (double w : raw) t.weights.push_back(static_cast<float>(w / total));
  }
  return taps;
}

template <class T>
T to_sample(float v, uint32_t max) {
  const float r = std::round(v);
  // Catmull-Rom has negative weights, so sums can leave the sample range. This form of the test
  // also sends NaN to 0, before a cast that would be undefined for it. With max 255, -3.2 gives 0,
  // 254.5 gives 255 and 260 gives 255.
  if (!(r > 0)) return 0;
  if (r >= static_cast<float>(max)) return static_cast<T>(max);
  return static_cast<T>(r);
}

template <class T>
void resize_typed(const Picture& in, Picture& out, Kernel kernel) {
  const size_t ch = in.channel_count();
  const uint32_t sw = in.width, sh = in.height, tw = out.width, th = out.height;
  const T* src = reinterpret_cast<const T*>(in.data.data());
  T* dst = reinterpret_cast<T*>(out.data.data());
  const auto vertical = make_taps(sh, th, kernel);
  const auto horizontal = make_taps(sw, tw, kernel);
  const size_t row = static_cast<size_t>(sw) * ch;
  std::vector<float> tmp(row);
  for (uint32_t y = 0; y < th; ++y) {
    const Taps& v = vertical[y];
    // The row accumulates, so the previous output row must be wiped first.
    std::fill(tmp.begin(), tmp.end(), 0.0f);
    for (size_t k = 0; k < v.weights.size(); ++k) {
      const float w = v.weights[k];
      const T* line = src + (v.first + k) * row;
      for (size_t s = 0; s < row; ++s) tmp[s] += w * static_cast<float>(line[s]);
    }
    T* out_line = dst + static_cast<size_t>(y) * tw * ch;
    for (uint32_t x = 0; x < tw; ++x) {
      const Taps& h = horizontal[x];
      for (size_t c = 0; c < ch; ++c) {
        float acc = 0.0f;
        // The float row keeps its channels interleaved, so a step of ch stays on the same channel.
        for (size_t k = 0; k < h.weights.size(); ++k)
          acc += h.weights[k] * tmp[(h.first + k) * ch + c];
        out_line[x * ch + c] = to_sample<T>(acc, in.max_sample());
      }
    }
  }
}

// Source index -> target index floor(x x target / source) on each side.
template <class T>
void reduce_typed(const Picture& in, Picture& out) {
  const size_t ch = in.channel_count();
  const uint32_t sw = in.width, sh = in.height, tw = out.width, th = out.height;
  const T* src = reinterpret_cast<const T*>(in.data.data());
  T* dst = reinterpret_cast<T*>(out.data.data());
  std::vector<uint32_t> column(sw);
  std::vector<uint64_t> column_count(tw, 0);
  for (uint32_t x = 0; x < sw; ++x) {
    // The product is taken in 64 bits because x times tw can exceed 32. For 5 to 2 the columns are
    // 0, 0, 0, 1, 1 and the counts 3 and 2.
    column[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * tw / sw);
    ++column_count[column[x]];
  }
  std::vector<uint64_t> sums(static_cast<size_t>(tw) * ch);
  // Kept outside the loop: the target row never falls as y grows, so each target row resumes where
  // the last one stopped.
  uint32_t y = 0;
  for (uint32_t ty = 0; ty < th; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    uint64_t rows = 0;
    for (; y < sh && static_cast<uint64_t>(y) * th / sh == ty; ++y, ++rows) {
      const T* line = src + static_cast<size_t>(y) * sw * ch;
      for (uint32_t x = 0; x < sw; ++x)
        for (size_t c = 0; c < ch; ++c) sums[column[x] * ch + c] += line[x * ch + c];
    }
    T* out_line = dst + static_cast<size_t>(ty) * tw * ch;
    for (uint32_t tx = 0; tx < tw; ++tx) {
      const uint64_t n = column_count[tx] * rows;
      // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3. A cell without
      // pixels becomes 0 instead of dividing by zero.
      for (size_t c = 0; c < ch; ++c)
        out_line[tx * ch + c] = n ? static_cast<T>((sums[tx * ch + c] + n / 2) / n) : 0;
    }
  }
}

Picture reduce_to(const Picture& picture, uint32_t width, uint32_t height) {
  Picture out = blank_picture(width, height, picture.channels, picture.bits);
  // An empty source leaves the zeros in place; the index formulas would divide by its side.
  if (picture.width == 0 || picture.height == 0) return out;
  if (picture.bits == 16)
    reduce_typed<uint16_t>(picture, out);
  else
    reduce_typed<uint8_t>(picture, out);
  return out;
}

}  // namespace

double kernel_weight(Kernel kernel, double x) {
  const double a = std::fabs(x);
  if (kernel == Kernel::Triangle) return a < 1.0 ? 1.0 - a : 0.0;
  // This piece gives 1 at 0 and 0 at 1; the next falls below zero between 1 and 2, for instance
  // -0.0625 at 1.5.
  if (a < 1.0) return (9 * a * a * a - 15 * a * a + 6) / 6;
  if (a < 2.0) return (-3 * a * a * a + 15 * a * a - 24 * a + 12) / 6;
  return 0.0;
}

Picture resize_separable(const Picture& picture, uint32_t width, uint32_t height, Kernel kernel) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (width == picture.width && height == picture.height) return picture;
  Picture out = blank_picture(width, height, picture.channels, picture.bits);
  if (picture.width == 0 || picture.height == 0) return out;
  if (picture.bits == 16)
    resize_typed<uint16_t>(picture, out, kernel);
  else
    resize_typed<uint8_t>(picture, out, kernel);
  return out;
}

double fit_factor(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height) {
  // An empty picture would divide by zero, so it counts as already fitting. Otherwise 8000 x 2000
  // in a 4096 box gives min(0.512, 2.048) = 0.512.
  if (width == 0 || height == 0) return 1.0;
  return std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
}

Picture reduce_area_average(const Picture& picture, double factor) {
  factor = std::min(factor, 1.0);
  auto side = [&](uint32_t s) {
    // With factor 0.1, a side of 1001 becomes 100 and a side of 3 rounds to 0 and is lifted to 1.
    return static_cast<uint32_t>(std::max(1.0, std::round(s * factor)));
  };
  return reduce_to(picture, side(picture.width), side(picture.height));
}

Picture scale_thumbnail(const Picture& picture, uint32_t width, uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  // Averaging needs both sides not to grow, since an enlarged side would have target pixels that
  // no source pixel maps to, and they would stay 0.
  if (width <= picture.width && height <= picture.height) {
    if (width == picture.width && height == picture.height) return picture;
    return reduce_to(picture, width, height);
  }
  return resize_separable(picture, width, height, Kernel::Triangle);
}

}  // namespace corvale::image
