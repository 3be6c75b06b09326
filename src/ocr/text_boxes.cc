/*
 * Finds connected regions of text pixels in the detector's probability map and turns each good one
 * into a rotated rectangle in working-image pixels. The map's shape is checked first, and its
 * sides are what detect_text_boxes expects as map size. A single row-by-row scan seeds the
 * regions, grow collects the pixels of each, and box_of fits and widens the rectangle. The visited
 * marks last for the whole scan, while the queue and the component are reused from region to
 * region. The finished boxes are sorted at the end, so their order does not depend on which pixel
 * seeded them first unless their first corners are equal.
 */
#include "ocr/text_boxes.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <deque>
#include <string>
#include <utility>

namespace corvale::ocr {

using records::InferenceError;
using records::InferenceErrorKind;

namespace {

InferenceError onnx_error(std::string_view text) {
  return {InferenceErrorKind::OnnxInference, std::string(text)};
}

// Pixel i of the region is at xs[i], ys[i], so both vectors must stay the same length.
struct Component {
  std::vector<float> xs;
  std::vector<float> ys;
  double sum = 0;  // in double, so a mean of equal values is that value exactly
};

// The component that `seed` starts; every pixel it reaches is marked.
void grow(std::span<const float> values, uint32_t mw, uint32_t mh, size_t seed,
          std::vector<uint8_t>& visited, std::deque<size_t>& queue, Component& out) {
  // Clearing keeps the vectors' capacity, which saves allocations from one region to the next. The
  // queue needs no clearing, as the loop below ends only when it is empty.
  out.xs.clear();
  out.ys.clear();
  double sum = 0.0;
  visited[seed] = 1;
  queue.push_back(seed);
  const auto visit = [&](size_t i) {
    if (!visited[i] && values[i] >= kTextThreshold) {
      // Marking on entry to the queue rather than on leaving it keeps a pixel with two text
      // neighbours from being queued twice, which would distort both the pixel count and the mean.
      visited[i] = 1;
      queue.push_back(i);
    }
  };
  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    const uint32_t x = static_cast<uint32_t>(i % mw);
    const uint32_t y = static_cast<uint32_t>(i / mw);
    out.xs.push_back(static_cast<float>(x));
    out.ys.push_back(static_cast<float>(y));
    sum += values[i];
    // The edge tests keep the walk inside its row and the map: at x = 0, index i - 1 would be the
    // last pixel of the row above.
    if (x > 0) visit(i - 1);
    if (x + 1 < mw) visit(i + 1);
    if (y > 0) visit(i - mw);
    if (y + 1 < mh) visit(i + mw);
  }
  out.sum = sum;
}

TextQuad box_of(const Component& c, float scale_x, float scale_y, float max_x, float max_y) {
  const size_t n = c.xs.size();
  const float count = static_cast<float>(n);
  float sx = 0.0f, sy = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    sx += c.xs[i];
    sy += c.ys[i];
  }
  const float mx = sx / count;
  const float my = sy / count;
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float dx = c.xs[i] - mx;
    const float dy = c.ys[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // The sums need no division by the count, since only their ratio matters here. A level row of
  // pixels has sxy = 0 and sxx > syy, giving angle 0; an upright column gives atan2(0, negative) =
  // pi and so a quarter turn.
  const float theta = 0.5f * std::atan2(2.0f * sxy, sxx - syy);
  const float cs = std::cos(theta);
  const float sn = std::sin(theta);
  float umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const float dx = c.xs[i] - mx;
    const float dy = c.ys[i] - my;
    const float u = dx * cs + dy * sn;
    const float v = dy * cs - dx * sn;
    umin = std::min(umin, u);
    umax = std::max(umax, u);
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
  }
  // Extents run between pixel centres, so 20 pixels in a row span 19 and one is added. For a level
  // region of 20 x 4, d = 80 x 1.5 / 48 = 2.5, added on each of the four sides.
  const float w = umax - umin + 1.0f;
  const float h = vmax - vmin + 1.0f;
  const float d = (w * h * kUnclipRatio) / (2.0f * (w + h));
  umin -= d;
  umax += d;
  vmin -= d;
  vmax += d;
  const std::pair<float, float> corners[4] = {
      {umin, vmin}, {umax, vmin}, {umax, vmax}, {umin, vmax}};
  TextQuad quad{};
  for (int k = 0; k < 4; ++k) {
    const auto [u, v] = corners[k];
    // This undoes the rotation that made u and v, then adds the centre back; its signs must stay
    // matched to those in the loop above.
    const float x = mx + u * cs - v * sn;
    const float y = my + u * sn + v * cs;
    // Corners are clamped one at a time, so a tilted box at the image border may no longer be a
    // true rectangle.
    quad[2 * k] = std::clamp(x * scale_x, 0.0f, max_x);
    quad[2 * k + 1] = std::clamp(y * scale_y, 0.0f, max_y);
  }
  return quad;
}

}  // namespace

Result<MapSize, InferenceError> check_probability_map(const inference::OutputTensor& output) {
  const std::vector<int64_t>& d = output.shape;
  const auto side_ok = [](int64_t s) { return s >= 1 && s <= kLargestMapSide; };
  // The dimension count is tested first so that the indexing stays in bounds. The limit on the
  // sides also makes the narrowing to 32 bits below lossless.
  if (d.size() != 4 || d[0] != 1 || d[1] != 1 || !side_ok(d[2]) || !side_ok(d[3])) {
    return Err{onnx_error(kBadMapShape)};
  }
  return MapSize{static_cast<uint32_t>(d[3]), static_cast<uint32_t>(d[2])};
}

Result<std::vector<TextQuad>, InferenceError> detect_text_boxes(std::span<const float> values,
                                                                uint32_t map_width,
                                                                uint32_t map_height, uint32_t width,
                                                                uint32_t height) {
  const uint64_t count = uint64_t{map_width} * map_height;
  if (count == 0 || values.size() != count) return Err{onnx_error(kBadProbabilities)};
  for (const float v : values) {
    // NaN fails both comparisons; -0.0 compares equal to 0. A value within
    // the slack needs no clamp: below 0 it is under the text threshold, and
    // above 1 it adds at most the slack to a component's mean.
    if (!(v >= -kProbabilitySlack && v <= 1.0f + kProbabilitySlack))
      return Err{onnx_error(kBadProbabilities)};
  }
  std::vector<TextQuad> boxes;
  // Returning here also keeps width - 1 and height - 1 below from wrapping round at zero.
  if (width == 0 || height == 0) return boxes;
  const float scale_x = static_cast<float>(width) / static_cast<float>(map_width);
  const float scale_y = static_cast<float>(height) / static_cast<float>(map_height);
  const float max_x = static_cast<float>(width - 1);
  const float max_y = static_cast<float>(height - 1);

  std::vector<uint8_t> visited(values.size(), 0);
  std::deque<size_t> queue;
  Component component;
  for (size_t seed = 0; seed < values.size(); ++seed) {
    if (visited[seed] || values[seed] < kTextThreshold) continue;
    // The region is grown before it is judged, so a rejected one is fully marked and its other
    // pixels do not seed it again.
    grow(values, map_width, map_height, seed, visited, queue, component);
    const size_t n = component.xs.size();
    if (n < kSmallestComponent || boxes.size() >= kMostBoxes) continue;
    // The threshold is the float's own value widened to double, so a region whose pixels all equal
    // that float is kept.
    if (component.sum / static_cast<double>(n) < double{kBoxScoreThreshold}) continue;
    boxes.push_back(box_of(component, scale_x, scale_y, max_x, max_y));
  }
  std::stable_sort(boxes.begin(), boxes.end(), [](const TextQuad& a, const TextQuad& b) {
    // The order is strictly by y first: a box starting at (500, 10) precedes one at (20, 11),
    // although they may belong to the same row of text.
    const auto by_y = std::strong_order(a[1], b[1]);
    if (by_y != 0) return by_y < 0;
    return std::strong_order(a[0], b[0]) < 0;
  });
  return boxes;
}

}  // namespace corvale::ocr
