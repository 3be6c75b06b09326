// The AI model manifest ("models.json"): which models the image tagger
// (`vision`), the OCR engine (`ocr`) and speech recognition (`audio`) use,
// and the SHA-256 of the ONNX Runtime library they were made for.
//
// The file is UTF-8 JSON of at most 65,536 bytes: an object whose keys are
// all optional, null meaning absent, any other key or a key given twice
// making it invalid; or an array of exactly the four values in member order.
// The entries are read by the records' own readers; only JSON white space
// may follow, and a byte-order mark is refused.
//
// load_model_manifest(path), in this order (the first failure decides):
//   1. open (a folder, FIFO or device counts as no file)  Missing
//   2. read at most 65,537 bytes                          Unreadable
//   3. more than 65,536 bytes                             TooLarge
//   4. parse                                              Invalid
//   5. `audio` selects the Dummy recogniser               DummyAudio
//   6. no `vision`, `ocr` or `audio`                      Missing
//   7. relative model paths joined to manifest_folder(path): vision's model,
//      tags and runtime paths; ocr's detection, recognition, dictionary and
//      runtime paths; a Whisper model path
//   8. with `runtime_sha256`: the runtime files of `vision`, then `ocr`,
//      through verify_file_sha256                       RuntimeIntegrity
// The digests of the model files themselves are the engines' to check.
#pragma once  // Map: docs/architecture.md#models

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json.h"
#include "records/audio_config.h"
#include "records/ocr_config.h"
#include "records/tagger_config.h"

namespace corvale::models {

inline constexpr size_t kMaxManifestBytes = 65'536;

struct ModelManifest {
  std::optional<records::ModelConfig> vision;
  std::optional<records::OcrModelConfig> ocr;
  std::optional<records::AudioConfig> audio;
  std::optional<std::string> runtime_sha256;  // hexadecimal, any letter case
  friend bool operator==(const ModelManifest&, const ModelManifest&) = default;
};
CORVALE_JSON_RECORD_DENY_UNKNOWN(ModelManifest, "ModelManifest", CORVALE_FIELD(vision),
                                 CORVALE_FIELD(ocr), CORVALE_FIELD(audio),
                                 CORVALE_FIELD(runtime_sha256));

enum class ManifestError {
  Missing,
  Unreadable,
  TooLarge,
  Invalid,
  DummyAudio,
  RuntimeIntegrity,
};

// "ai_manifest_missing", "ai_manifest_unreadable", "ai_manifest_too_large",
// "ai_manifest_invalid", "ai_manifest_dummy_audio", "ai_runtime_integrity".
std::string_view manifest_error_code(ManifestError e);

Result<ModelManifest, ManifestError> load_model_manifest(std::string_view path);

}  // namespace corvale::models
