// configure_ocr_engine: the OCR engine of a media worker, from its OcrConfig
// to the two checked sessions, the dictionary and the identity the worker
// reports. Every failure is an InferenceError (its code and display text go
// into the Failed reply), in this order:
//   1. digest (records::recipe_identity_ocr) and manifest (the configuration's
//      JSON); a configuration that cannot be written: OnnxInference;
//   2. a Dummy configuration: TestInferenceDisabled;
//   3. `recognition_width` 48..2048 and a non-empty revision and licence,
//      else "invalid OCR model contract";
//   4. the detector, recogniser and dictionary digests, in that order;
//   5. the dictionary (ocr_dictionary.h);
//   6. the runtime library (inference::check_runtime_file over the runtime
//      folders of runtime_file.h), then its loading;
//   7. the sessions, per provider in provider_candidates order
//      (inference::first_building_provider): the first provider for which
//      both build wins; otherwise the last provider's error;
//   8. the graphs: one input and one output each; the detector's input f32
//      [1 or dynamic, 3, dynamic, dynamic]; the recogniser's f32
//      [1 or dynamic, 3, 48 or dynamic, recognition_width or dynamic];
//   9. the identity (ocr_model_identity).
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/inference_error.h"
#include "records/ocr_config.h"
#include "records/ocr_line.h"
#include "records/processor_info.h"
#include "worker/media_engine/onnx_layer.h"

namespace corvale::worker {

class OcrEngine {
 public:
  OcrEngine(std::unique_ptr<OnnxSession> detection, std::unique_ptr<OnnxSession> recognition,
            std::vector<std::string> dictionary, records::ProcessorInfo processor,
            uint32_t recognition_width);

  // One OCR run over an image file (ocr/ocr_run.h): the lines, or the
  // first error. The sessions are used from one thread at a time.
  Result<std::vector<records::OcrLine>, records::InferenceError> run(
      const std::string& path) const;

  const records::ProcessorInfo& processor() const { return processor_; }
  const OnnxSession& detection() const { return *detection_; }
  const OnnxSession& recognition() const { return *recognition_; }
  const std::vector<std::string>& dictionary() const { return dictionary_; }
  uint32_t recognition_width() const { return recognition_width_; }

 private:
  std::unique_ptr<OnnxSession> detection_;
  std::unique_ptr<OnnxSession> recognition_;
  std::vector<std::string> dictionary_;
  records::ProcessorInfo processor_;
  uint32_t recognition_width_;
};

struct OcrSetupDeps {
  OnnxLayer onnx;
  std::vector<std::string> runtime_folders;  // where the runtime library may lie
};

// The program's ONNX layer and this process's runtime folders.
OcrSetupDeps process_ocr_setup_deps();

inline constexpr std::string_view kOcrExportContract =
    "OCR export must be f32 NCHW, dynamic detector, 48px recognizer";

// The identity of a checked OCR model: "ocr:" + digest, "onnx",
// "PP-OCRv5-mobile-DB-CTC", the recogniser's digest as artifact, "f32".
records::ProcessorInfo ocr_model_identity(const records::OcrModelConfig& config,
                                          std::string config_digest, std::string_view provider,
                                          std::string manifest_json);

Result<OcrEngine, records::InferenceError> configure_ocr_engine(const records::OcrConfig& config,
                                                                const OcrSetupDeps& deps);

}  // namespace corvale::worker
