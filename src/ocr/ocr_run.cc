/*
 * Runs the OCR of one image from file to checked text lines. The detector's probability map
 * becomes a list of quads, and each quad is cut out of the same working image and read twice by
 * the recogniser, once upright and once turned by half. Quads and crops therefore only make sense
 * together with the image they were found in. TRY returns the first error to the caller at each
 * stage, so lines already collected are discarded when a later one fails.
 */
#include "ocr/ocr_run.h"

#include <utility>
#include <variant>

#include "ocr/line_reading.h"
#include "ocr/ocr_image.h"
#include "records/ocr_line_checks.h"

namespace corvale::ocr {

using records::InferenceError;
using records::InferenceErrorKind;

namespace {

// The first output of a run, which must be f32.
Result<inference::OutputTensor, InferenceError> first_output(
    Result<std::vector<inference::OutputTensor>, InferenceError> outputs) {
  if (!outputs.ok()) return Err{std::move(outputs.error())};
  // Emptiness is tested first because front() needs an element. Once this passes, the std::get
  // calls on the returned tensor's values cannot throw.
  if (outputs->empty() || !std::holds_alternative<std::vector<float>>(outputs->front().values)) {
    return Err{InferenceError{InferenceErrorKind::OnnxInference, std::string(kOutputNotFloat)}};
  }
  return std::move(outputs->front());
}

Result<Reading, InferenceError> read_candidate(const OcrModels& models,
                                               const image::Picture& candidate) {
  const std::vector<float> input = recogniser_input(candidate, models.recognition_width);
  const int64_t shape[] = {1, 3, kRecogniserHeight, models.recognition_width};
  inference::OutputTensor output = TRY(first_output(models.recogniser(input, shape)));
  // The step count comes from the checked output shape, so this check has to precede the decode
  // that walks the values by it.
  const size_t steps = TRY(check_recogniser_output(output, models.dictionary.size()));
  return ctc_greedy_decode(std::get<std::vector<float>>(output.values), steps, models.dictionary);
}

}  // namespace

Result<std::vector<TextQuad>, InferenceError> detect_lines(const OcrModels& models,
                                                           const image::Picture& image) {
  const DetectorInput input = detector_input(image);
  // Tensor shapes put height before width, whereas MapSize and detect_text_boxes take width first.
  const int64_t shape[] = {1, 3, input.height, input.width};
  inference::OutputTensor output = TRY(first_output(models.detector(input.values, shape)));
  const MapSize map = TRY(check_probability_map(output));
  return detect_text_boxes(std::get<std::vector<float>>(output.values), map.width, map.height,
                           image.width, image.height);
}

OcrLines read_lines(const OcrModels& models, const image::Picture& image,
                    std::span<const TextQuad> boxes) {
  std::vector<records::OcrLine> lines;
  for (const TextQuad& box : boxes) {
    const image::Picture crop = crop_text_quad(image, box);
    Reading upright = TRY(read_candidate(models, crop));
    // A quad does not tell which way up its text is, so the turned crop is read as well. This
    // costs two recogniser runs for each box, even when the first reading is good.
    Reading turned = TRY(read_candidate(models, half_turn(crop)));
    Reading chosen = choose_reading(std::move(upright), std::move(turned));
    // Boxes without visible text leave no entry, so the index of a line need not match the index
    // of its box.
    if (!has_visible_text(chosen.text)) continue;
    records::OcrLine line{.text = std::move(chosen.text), .confidence_bp = chosen.confidence_bp};
    // The flat quad holds x and y in turn: corner 2 is taken from elements 4 and 5.
    for (int k = 0; k < 4; ++k) line.quad[k] = {box[2 * k], box[2 * k + 1]};
    lines.push_back(std::move(line));
  }
  return lines;
}

OcrLines run_ocr_file(const OcrModels& models, const std::string& path) {
  const image::Picture image = TRY(load_ocr_image(path));
  const std::vector<TextQuad> boxes = TRY(detect_lines(models, image));
  std::vector<records::OcrLine> lines = TRY(read_lines(models, image, boxes));
  TRY(records::check_ocr_lines(lines));
  return lines;
}

}  // namespace corvale::ocr
