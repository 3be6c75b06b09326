#include "worker/media_engine/ocr_engine_setup.h"

#include <optional>
#include <utility>
#include <variant>

#include "inference/onnx/onnx_runtime.h"
#include "ocr/ocr_run.h"
#include "worker/media_engine/ocr_dictionary.h"
#include "worker/media_engine/runtime_file.h"

namespace corvale::worker {

using records::ExecutionProvider;
using records::InferenceError;
using records::InferenceErrorKind;

OcrEngine::OcrEngine(std::unique_ptr<OnnxSession> detection,
                     std::unique_ptr<OnnxSession> recognition, std::vector<std::string> dictionary,
                     records::ProcessorInfo processor, uint32_t recognition_width)
    : detection_(std::move(detection)),
      recognition_(std::move(recognition)),
      dictionary_(std::move(dictionary)),
      processor_(std::move(processor)),
      recognition_width_(recognition_width) {}

Result<std::vector<records::OcrLine>, InferenceError> OcrEngine::run(
    const std::string& path) const {
  const auto through = [](OnnxSession& session) {
    return [&session](std::span<const float> values, std::span<const int64_t> shape) {
      return session.run(values, shape);
    };
  };
  const ocr::OcrModels models{.detector = through(*detection_),
                              .recogniser = through(*recognition_),
                              .dictionary = dictionary_,
                              .recognition_width = recognition_width_};
  return ocr::run_ocr_file(models, path);
}

OcrSetupDeps process_ocr_setup_deps() {
  std::vector<std::string> folders = runtime_folders();
  return {program_onnx_layer(folders), std::move(folders)};
}

records::ProcessorInfo ocr_model_identity(const records::OcrModelConfig& config,
                                          std::string config_digest, std::string_view provider,
                                          std::string manifest_json) {
  return records::ProcessorInfo{
      .id = "ocr:" + config_digest,
      .engine = "onnx",
      .model_name = "PP-OCRv5-mobile-DB-CTC",
      .model_revision = config.model_revision,
      .artifact_sha256 = config.recognition_sha256,
      .license_spdx = config.license_spdx,
      .config_digest = std::move(config_digest),
      .provider = std::string(provider),
      .precision = "f32",
      .manifest_json = std::move(manifest_json),
  };
}

namespace {

InferenceError onnx_error(std::string text) {
  return {InferenceErrorKind::OnnxInference, std::move(text)};
}

struct SessionPair {
  std::unique_ptr<OnnxSession> detection;
  std::unique_ptr<OnnxSession> recognition;
};

// The first candidate provider for which both sessions build; a detection
// session of a failed candidate is dropped with it.
Result<inference::ProviderChoice<SessionPair>, InferenceError> build_sessions(
    const records::OcrModelConfig& c, const OnnxLayer& onnx) {
  return inference::first_building_provider(
      c.provider,
      [&](ExecutionProvider provider) -> Result<SessionPair, InferenceError> {
        std::unique_ptr<OnnxSession> detection = TRY(onnx.build_session(c.detection_path, provider));
        std::unique_ptr<OnnxSession> recognition =
            TRY(onnx.build_session(c.recognition_path, provider));
        return SessionPair{std::move(detection), std::move(recognition)};
      },
      onnx_error("no OCR provider"));
}

bool batch_ok(int64_t d) { return d == 1 || d == -1; }

// The one input of an image graph: f32, four dimensions, batch 1 or dynamic,
// three channels, and the height and width the caller accepts.
template <class HeightOk, class WidthOk>
bool image_input_ok(const TensorDescription& in, HeightOk height_ok, WidthOk width_ok) {
  return in.element == TensorElement::Float32 && in.dims.size() == 4 && batch_ok(in.dims[0]) &&
         in.dims[1] == 3 && height_ok(in.dims[2]) && width_ok(in.dims[3]);
}

Result<void, InferenceError> check_graphs(const OnnxSession& detection,
                                          const OnnxSession& recognition, uint32_t width) {
  const auto single = [](const OnnxSession& s) {
    return s.inputs().size() == 1 && s.outputs().size() == 1;
  };
  const auto dynamic = [](int64_t d) { return d == -1; };
  if (!single(detection)) return Err{onnx_error("expected single-input/single-output OCR graph")};
  if (!image_input_ok(detection.inputs()[0], dynamic, dynamic)) {
    return Err{onnx_error(std::string(kOcrExportContract))};
  }
  if (!single(recognition)) return Err{onnx_error("expected single-input/single-output OCR graph")};
  if (!image_input_ok(
          recognition.inputs()[0], [](int64_t d) { return d == 48 || d == -1; },
          [width](int64_t d) { return d == static_cast<int64_t>(width) || d == -1; })) {
    return Err{onnx_error(std::string(kOcrExportContract))};
  }
  return {};
}

}  // namespace

Result<OcrEngine, InferenceError> configure_ocr_engine(const records::OcrConfig& config,
                                                       const OcrSetupDeps& deps) {
  auto digest = records::recipe_identity_ocr(config);
  if (!digest.ok()) return Err{onnx_error(digest.error().message)};
  std::string manifest;
  if (auto written = records::write_ocr_config(config, manifest); !written.ok()) {
    return Err{onnx_error(written.error().message)};
  }
  const auto* model = std::get_if<records::OcrModelConfig>(&config);
  if (!model) return Err{InferenceError{InferenceErrorKind::TestInferenceDisabled, {}}};
  const records::OcrModelConfig& c = *model;

  if (c.recognition_width < 48 || c.recognition_width > 2048 || c.model_revision.empty() ||
      c.license_spdx.empty()) {
    return Err{InferenceError{InferenceErrorKind::InvalidModelConfiguration,
                              "invalid OCR model contract"}};
  }
  const std::pair<const std::string*, const std::string*> files[] = {
      {&c.detection_path, &c.detection_sha256},
      {&c.recognition_path, &c.recognition_sha256},
      {&c.dictionary_path, &c.dictionary_sha256},
  };
  for (const auto& [path, sha256] : files) TRY(deps.onnx.verify_file_sha256(*path, *sha256));
  std::vector<std::string> dictionary = TRY(read_ocr_dictionary(c.dictionary_path));

  const std::string runtime =
      TRY(inference::check_runtime_file(c.runtime_path, deps.runtime_folders));
  TRY(deps.onnx.load_runtime(runtime));
  inference::ProviderChoice<SessionPair> chosen = TRY(build_sessions(c, deps.onnx));
  SessionPair& sessions = chosen.built;
  TRY(check_graphs(*sessions.detection, *sessions.recognition, c.recognition_width));

  return OcrEngine(std::move(sessions.detection), std::move(sessions.recognition),
                   std::move(dictionary),
                   ocr_model_identity(c, std::move(*digest), provider_name(chosen.provider),
                                      std::move(manifest)),
                   c.recognition_width);
}

}  // namespace corvale::worker
