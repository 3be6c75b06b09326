// Text boxes from the text detector's probability map.
//
// check_probability_map (the detector's first output): exactly four
// dimensions [1, 1, Hm, Wm] with Hm and Wm each in 1..2048, else
// OnnxInference "invalid DB probability map shape".
//
// detect_text_boxes (values, Wm, Hm, W, H), the map of Wm x Hm values in
// row-major order over a W x H working image:
//   1. exactly Wm x Hm values, each finite and within [0, 1] widened by
//      kProbabilitySlack on both sides (-0.0 passes), else OnnxInference
//      "invalid detector probabilities". The runtime's Sigmoid rounds to
//      1 + 2^-23 for some logits near 17.9 (and, on some processors, to
//      -2^-24 near -18): such a value is read as if it were 1 (or 0), so
//      that one pixel's last-place rounding does not fail a legible image;
//      NaN or anything farther out is still a broken model or runtime;
//   2. a value of at least 0.3 is text; pixels are scanned row by row, and
//      each text pixel not yet visited seeds a component;
//   3. the component grows breadth-first over the four neighbours (left,
//      right, up, down), each pixel marked when it is queued;
//   4. a component of fewer than 6 pixels, of mean value below 0.6, or
//      found after 128 boxes were made is dropped (its pixels stay marked);
//   5. its principal axis: the angle 1/2 atan2(2 Sxy, Sxx - Syy) of the
//      centred sums, the pixels' extents u along it and v across it;
//   6. the extents grown by d = w h 1.5 / (2 (w + h)), w and h the extents
//      plus one;
//   7. corners P0 (umin, vmin), P1 (umax, vmin), P2 (umax, vmax), P3 (umin,
//      vmax) mapped back to the map, scaled by W / Wm and H / Hm and clamped
//      to [0, W - 1] x [0, H - 1];
//   8. the boxes sorted stably by P0's y, then P0's x (IEEE total order).
// Steps 5 to 7 are in f32. A horizontal line of text gives P0 top left, P1
// top right, P2 bottom right and P3 bottom left.
#pragma once  // Map: docs/architecture.md#ocr

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/onnx/session.h"
#include "records/inference_error.h"

namespace corvale::ocr {

inline constexpr int64_t kLargestMapSide = 2048;
inline constexpr float kTextThreshold = 0.3f;
inline constexpr size_t kSmallestComponent = 6;
inline constexpr float kBoxScoreThreshold = 0.6f;
inline constexpr float kUnclipRatio = 1.5f;
inline constexpr size_t kMostBoxes = 128;
// 2^-22: two units in the last place at 1.
inline constexpr float kProbabilitySlack = 1.0f / 4194304.0f;

inline constexpr std::string_view kBadMapShape = "invalid DB probability map shape";
inline constexpr std::string_view kBadProbabilities = "invalid detector probabilities";

// x0, y0, x1, y1, x2, y2, x3, y3 in working-image pixels.
using TextQuad = std::array<float, 8>;

// The map's size when the output has the map's shape.
struct MapSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
Result<MapSize, records::InferenceError> check_probability_map(
    const inference::OutputTensor& output);

Result<std::vector<TextQuad>, records::InferenceError> detect_text_boxes(
    std::span<const float> values, uint32_t map_width, uint32_t map_height, uint32_t width,
    uint32_t height);

}  // namespace corvale::ocr
