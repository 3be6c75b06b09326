// Reading one text box: its upright crop, the recogniser's input, the check
// of the recogniser's output, greedy CTC decoding and the choice between the
// upright and the half-turned reading.
//
// crop_text_quad (working image W x H, quad): cw = ceil(|P1 - P0|) and
// ch = ceil(|P3 - P0|) in f32, each clamped to 1..2048; crop pixel (x, y)
// samples the blend (1-u)(1-v) P0 + u(1-v) P1 + u v P2 + (1-u) v P3, with
// u = x / cw and v = y / ch, clamped to the image, bilinearly from the
// pixels floor(p) and floor(p) + 1 (clamped), each channel rounded half
// away from zero. So the crop's x axis runs along P0 to P1.
//
// recognition_width_of (cw, ch, Wr): ceil(cw x 48 / ch) in f32, saturated to
// 32 bits and clamped to 1..Wr.
//
// recogniser_input (crop, Wr): the crop resized (triangle) to nw x 48, into
// [1, 3, 48, Wr] planes blue, green, red (byte / 127.5 - 1) at columns
// 0..nw - 1; every other value 0.
//
// check_recogniser_output: [1, T >= 1, dictionary size + 1], else
// OnnxInference "CTC graph/dictionary mismatch".
//
// ctc_greedy_decode (values, T, dictionary of n entries):
//   1. 1 <= T <= 4096, n <= 32,767 and exactly T x (n + 1) values, else
//      OnnxInference "CTC tensor/dictionary mismatch";
//   2. row by row: every value finite and within [0, 1], else OnnxInference
//      "CTC output must contain probabilities" (nothing decoded is kept);
//   3. k is the row's largest value's index (IEEE total order; the highest
//      index among equals);
//   4. class 0 is the blank; a k other than 0 and other than the previous
//      row's k appends entry k - 1 and adds the row's largest value to a
//      double sum;
//   5. confidence_bp round(sum / emitted x 10000) half away from zero, 0
//      when nothing was emitted.
//
// choose_reading (upright, turned): a reading replaces the choice (empty, 0)
// only with a strictly greater confidence, so the upright reading wins a
// tie and a reading of confidence 0 is never chosen.
// has_visible_text: anything left once Unicode White_Space is trimmed from
// both ends (the line keeps its text untrimmed).
#pragma once  // Map: docs/architecture.md#ocr

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/picture.h"
#include "inference/onnx/session.h"
#include "ocr/text_boxes.h"
#include "records/inference_error.h"

namespace corvale::ocr {

inline constexpr uint32_t kRecogniserHeight = 48;
inline constexpr uint32_t kLargestCropSide = 2048;
inline constexpr size_t kMostTimeSteps = 4096;
inline constexpr size_t kMostDictionaryEntries = 32'767;

inline constexpr std::string_view kGraphDictionaryMismatch = "CTC graph/dictionary mismatch";
inline constexpr std::string_view kTensorDictionaryMismatch = "CTC tensor/dictionary mismatch";
inline constexpr std::string_view kNotProbabilities = "CTC output must contain probabilities";

// `image` 8-bit RGB of at least 1 x 1; the crop is 8-bit RGB.
image::Picture crop_text_quad(const image::Picture& image, const TextQuad& quad);

// The crop turned by 180 degrees.
image::Picture half_turn(const image::Picture& crop);

uint32_t recognition_width_of(uint32_t crop_width, uint32_t crop_height, uint32_t max_width);

// 3 x 48 x `max_width` values.
std::vector<float> recogniser_input(const image::Picture& crop, uint32_t max_width);

// T, once the output has the shape of the dictionary.
Result<size_t, records::InferenceError> check_recogniser_output(
    const inference::OutputTensor& output, size_t dictionary_size);

struct Reading {
  std::string text;
  uint32_t confidence_bp = 0;
  friend bool operator==(const Reading&, const Reading&) = default;
};

Result<Reading, records::InferenceError> ctc_greedy_decode(std::span<const float> values,
                                                           size_t time_steps,
                                                           std::span<const std::string> dictionary);

Reading choose_reading(Reading upright, Reading turned);

bool has_visible_text(std::string_view text);

}  // namespace corvale::ocr
