/*
 * Reduces a picture to the signs of its coarse structure: shrink, grey, cosine transform, then one
 * bit for each low-frequency coefficient against their median. Videos take the same path after
 * their frames are tiled on one canvas, and single images after a scaling step, so every hash here
 * ends in perceptual_hash. The order and precision of the arithmetic decide bits near the median,
 * so changing either can change hashes that are compared with older ones.
 */
#include "assets/phash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/convert.h"
#include "image/image_ops.h"
#include "image/resample.h"

namespace corvale::assets {
namespace {

constexpr uint32_t kSide = 32;
constexpr uint32_t kLow = 8;
constexpr double kPiOver32 = 0.09817477042468103;
constexpr uint32_t kMontageCell = 160;
constexpr uint32_t kMontageColumns = 5;

// c(n, f) for n, f < 32, formed in the order the hash is defined with.
const std::array<std::array<double, kSide>, kSide>& cosines() {
  // Built on first use and then shared read-only; the language makes this initialisation happen
  // once even with concurrent callers.
  static const auto table = [] {
    std::array<std::array<double, kSide>, kSide> c{};
    for (uint32_t n = 0; n < kSide; ++n)
      for (uint32_t f = 0; f < kSide; ++f)
        c[n][f] = std::cos(((static_cast<double>(n) + 0.5) * static_cast<double>(f)) * kPiOver32);
    return c;
  }();
  return table;
}

// Copies an 8-bit RGB picture into `canvas` (8-bit RGB) at x, y.
void blit_rgb(const image::Picture& from, image::Picture& canvas, uint32_t x, uint32_t y) {
  const size_t row_bytes = static_cast<size_t>(from.width) * 3;
  for (uint32_t r = 0; r < from.height && y + r < canvas.height; ++r) {
    std::memcpy(canvas.data.data() + (static_cast<size_t>(y + r) * canvas.width + x) * 3,
                from.data.data() + static_cast<size_t>(r) * row_bytes, row_bytes);
  }
}

}  // namespace

uint64_t perceptual_hash(const image::Picture& picture) {
  if (picture.width == 0 || picture.height == 0) return 0;
  const image::Picture grey =
      picture.width == kSide && picture.height == kSide
          ? image::luma_grey(picture)
          : image::luma_grey(image::resize_separable(picture, kSide, kSide, image::Kernel::Triangle));
  const auto& c = cosines();
  double rows[kSide][kSide];  // R(y, u)
  // The two-dimensional transform is split into a pass along the rows and one down the columns,
  // which takes far fewer multiplications than summing over all pixels for each coefficient.
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t u = 0; u < kSide; ++u) {
      double sum = 0.0;
      for (uint32_t x = 0; x < kSide; ++x)
        sum += c[x][u] * static_cast<double>(grey.data[static_cast<size_t>(y) * kSide + x]);
      rows[y][u] = sum;
    }
  }
  std::array<double, kLow * kLow> low{};  // F(v, u), v and u < 8
  for (uint32_t v = 0; v < kLow; ++v) {
    for (uint32_t u = 0; u < kLow; ++u) {
      double sum = 0.0;
      for (uint32_t y = 0; y < kSide; ++y) sum += c[y][v] * rows[y][u];
      low[v * kLow + u] = sum;
    }
  }
  // Sorting works on a copy because the position in low decides which bit a coefficient sets.
  std::array<double, kLow * kLow> sorted = low;
  std::sort(sorted.begin(), sorted.end());
  const double median = (sorted[31] + sorted[32]) * 0.5;
  uint64_t hash = 0;
  for (size_t i = 0; i < low.size(); ++i) {
    // At most 32 bits can be set, since the lower half never exceeds the median. Index 9 (v = 1, u
    // = 1) maps to bit 54.
    if (low[i] > median) hash |= uint64_t{1} << (63 - i);
  }
  return hash;
}

uint64_t phash_montage(const std::vector<image::Picture>& frames) {
  return perceptual_hash(phash_montage_canvas(frames));
}

image::Picture phash_montage_canvas(const std::vector<image::Picture>& frames) {
  const size_t used = std::min(frames.size(), kVideoPhashFrames);
  uint64_t cell = 0;
  for (size_t k = 0; k < used; ++k) {
    const image::Picture& f = frames[k];
    // The product is formed in 64 bits so that a large height cannot overflow. A 1920 x 1080 frame
    // gives 1080 x 160 / 1920 = 90, hence an 800 x 450 canvas.
    if (f.width > 0) cell = std::max(cell, uint64_t{f.height} * kMontageCell / f.width);
  }
  if (cell == 0) cell = 1;
  const auto b = static_cast<uint32_t>(cell);
  image::Picture canvas = image::blank_picture(kMontageCell * kMontageColumns, kMontageColumns * b,
                                               image::Channels::Rgb, 8);
  for (size_t k = 0; k < used; ++k) {
    const image::Picture& f = frames[k];
    if (f.width == 0 || f.height == 0) continue;  // nothing to stretch: the cell stays black
    const image::Picture cell_picture =
        image::to_rgb8(image::resize_separable(f, kMontageCell, b, image::Kernel::Triangle));
    // With b = 90, frame 7 lands in column 2 of row 1, at x = 320, y = 90.
    blit_rgb(cell_picture, canvas, kMontageCell * static_cast<uint32_t>(k % kMontageColumns),
             b * static_cast<uint32_t>(k / kMontageColumns));
  }
  return canvas;
}

const std::array<double, kVideoPhashFrames>& video_phash_positions() {
  static const auto positions = [] {
    std::array<double, kVideoPhashFrames> p{};
    for (size_t k = 0; k < p.size(); ++k) p[k] = 0.05 + 0.036 * static_cast<double>(k);
    return p;
  }();
  return positions;
}

std::vector<size_t> video_phash_indices(size_t n) {
  std::vector<size_t> out;
  if (n == 0) return out;
  for (double p : video_phash_positions()) {
    // For n = 81 the picks run from floor(4.05) = 4 to floor(74.03) = 74. For n = 10 the first two
    // positions give 0.5 and 0.86, so entry 0 is picked twice.
    const double at = std::floor(p * static_cast<double>(n));
    out.push_back(std::min(static_cast<size_t>(at), n - 1));
  }
  return out;
}

std::optional<uint64_t> video_phash_from_frames(
    const std::vector<std::optional<image::Picture>>& frames) {
  std::vector<image::Picture> picked;
  for (size_t index : video_phash_indices(frames.size())) {
    // Absent frames leave no gap: later ones move up a cell in the montage, so a missing frame
    // shifts the layout that is hashed.
    if (frames[index]) picked.push_back(*frames[index]);
  }
  if (picked.empty()) return std::nullopt;
  return phash_montage(picked);
}

uint64_t image_phash(const image::Picture& picture) {
  if (picture.width == 0 || picture.height == 0) return 0;
  const auto [w, h] = image::fit_in_box(picture.width, picture.height, 256);
  return perceptual_hash(image::scale_thumbnail(picture, w, h));
}

}  // namespace corvale::assets
