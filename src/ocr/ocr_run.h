// One OCR run over an image file with a text detector and a CTC line
// recogniser, each run through a function (the engine's ONNX sessions, or a
// test's scripted graphs).
//
// run_ocr_file (models, path), in order:
//   1. load_ocr_image (ocr_image.h);
//   2. detect_lines: detector_input, the detector on [1, 3, H', W'], its
//      first output as f32, check_probability_map, detect_text_boxes;
//   3. read_lines: for each box in order, crop_text_quad, then the upright
//      crop and its half turn each through recogniser_input, the recogniser
//      on [1, 3, 48, Wr], check_recogniser_output and ctc_greedy_decode; the
//      reading of choose_reading becomes a line (its text untrimmed, its
//      confidence and the box's corners) when has_visible_text;
//   4. records::check_ocr_lines on the list.
// Any failure ends the run with that error and no lines. A graph's failure
// is passed on as it comes; a first output missing or not f32 is
// OnnxInference "OCR graph output is not a 32-bit float tensor".
#pragma once  // Map: docs/architecture.md#ocr

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/picture.h"
#include "inference/onnx/session.h"
#include "ocr/text_boxes.h"
#include "records/inference_error.h"
#include "records/ocr_line.h"

namespace corvale::ocr {

inline constexpr std::string_view kOutputNotFloat = "OCR graph output is not a 32-bit float tensor";

// A graph run on one f32 input of the given shape: every output in order.
using GraphRun =
    std::function<Result<std::vector<inference::OutputTensor>, records::InferenceError>(
        std::span<const float> values, std::span<const int64_t> shape)>;

struct OcrModels {
  GraphRun detector;
  GraphRun recogniser;
  std::span<const std::string> dictionary;  // entry i is class i + 1
  uint32_t recognition_width = 0;           // Wr, 48..2048
};

using OcrLines = Result<std::vector<records::OcrLine>, records::InferenceError>;

OcrLines run_ocr_file(const OcrModels& models, const std::string& path);

// Steps 2 and 3 over an 8-bit RGB working image (for the benchmark and the
// tests); read_lines does not run check_ocr_lines.
Result<std::vector<TextQuad>, records::InferenceError> detect_lines(const OcrModels& models,
                                                                    const image::Picture& image);
OcrLines read_lines(const OcrModels& models, const image::Picture& image,
                    std::span<const TextQuad> boxes);

}  // namespace corvale::ocr
