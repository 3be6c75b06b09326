// OcrConfig: the OCR engine choice sent to the media worker -- the real engine
// (`Onnx`, with its OcrModelConfig: model files, their expected SHA-256
// digests, provenance, provider and recognizer width) or a test engine
// (`Dummy`) that reports fixed lines -- and the OCR recipe digest over it.
//
// JSON form (write_ocr_config), compact and fixed byte for byte:
//   {"Onnx":{"detection_path":…,…,"provider":"Cpu","recognition_width":320}}
//   {"Dummy":{"lines":[…]}}
// Reading an OcrModelConfig takes the object (keys in any order, unknown keys
// skipped, a repeated key refused, every field but `provider` required, a
// missing `provider` is Cpu) or an array of the values in declaration order.
// The reader checks no values; the media worker's configuration step does.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/execution_provider.h"
#include "records/ocr_line.h"

namespace corvale::records {

struct OcrModelConfig {
  std::string detection_path;
  std::string detection_sha256;
  std::string recognition_path;
  std::string recognition_sha256;
  std::string dictionary_path;
  std::string dictionary_sha256;
  std::string runtime_path;
  std::string model_revision;
  std::string license_spdx;
  ExecutionProvider provider = ExecutionProvider::Cpu;
  // Widest recognizer input in pixels: a region scaled to height 48 gets
  // width ceil(48 * w / h), clamped to 1..recognition_width.
  uint32_t recognition_width = 0;
  friend bool operator==(const OcrModelConfig&, const OcrModelConfig&) = default;
};
CORVALE_JSON_RECORD(OcrModelConfig, "OcrModelConfig", CORVALE_FIELD(detection_path),
                    CORVALE_FIELD(detection_sha256), CORVALE_FIELD(recognition_path),
                    CORVALE_FIELD(recognition_sha256), CORVALE_FIELD(dictionary_path),
                    CORVALE_FIELD(dictionary_sha256), CORVALE_FIELD(runtime_path),
                    CORVALE_FIELD(model_revision), CORVALE_FIELD(license_spdx),
                    CORVALE_FIELD(provider).or_default(), CORVALE_FIELD(recognition_width));

// The test engine: reports these lines for every image.
struct OcrDummy {
  std::vector<OcrLine> lines;
  friend bool operator==(const OcrDummy&, const OcrDummy&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(OcrDummy, "OcrConfig::Dummy", CORVALE_FIELD(lines));

using OcrConfig = std::variant<OcrModelConfig, OcrDummy>;
CORVALE_JSON_VARIANT(OcrConfig, "OcrConfig", "Onnx", "Dummy");

// Appends the JSON text of the configuration to `out`. Fails only for a path
// that is not UTF-8 ("path contains invalid UTF-8 characters"); `out` is then
// left unchanged.
Result<void, Error> write_ocr_config(const OcrConfig& config, std::string& out);
// The same into a writer (for a request that nests the configuration); on
// failure nothing is written.
Result<void, Error> write_ocr_config(json::Writer& w, const OcrConfig& config);
// Reads one OcrModelConfig at the reader's position (the model list's `ocr`).
json::Status parse_ocr_model_config(json::Reader& r, OcrModelConfig& out);
// Reads an OcrConfig ({"Onnx":…} or {"Dummy":…}) at the reader's position.
json::Status read_ocr_config(json::Reader& r, OcrConfig& out);

// The words of the OCR recipe that the digest covers besides the configuration.
inline constexpr std::string_view kOcrRecipeWords[] = {"ppocr-mobile-v1", "db-pca-expand-1.5",
                                                       "ctc-blank0", "bgr-det-rec-minus1to1-v2"};

// The OCR recipe digest: 64 lower-case hexadecimal characters of BLAKE3 over
// the compact JSON array whose first element is the configuration itself (the
// write_ocr_config text, not quoted) and whose next elements are the four
// recipe words:
//   [{"Onnx":{…}},"ppocr-mobile-v1","db-pca-expand-1.5","ctc-blank0","bgr-det-rec-minus1to1-v2"]
// Fails only when write_ocr_config fails.
Result<std::string, Error> recipe_identity_ocr(const OcrConfig& config);

}  // namespace corvale::records
