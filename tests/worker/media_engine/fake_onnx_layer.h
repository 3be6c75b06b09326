// A fake ONNX layer for the OCR set-up tests: the real file check, a runtime
// loader that records its path, and sessions whose input and output
// descriptions the test sets per model path, built only for the providers
// the test makes available; and a checked model written into a folder.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "inference/engine/file_digest.h"
#include "records/ocr_config.h"
#include "support/files.h"
#include "worker/media_engine/onnx_layer.h"

namespace corvale::worker::testing {

// What a fake graph's run answers for an input of a shape; without one, the
// run fails.
using FakeRun = std::function<Result<std::vector<inference::OutputTensor>, records::InferenceError>(
    std::span<const float> values, std::span<const int64_t> shape)>;

struct FakeGraph {
  std::vector<TensorDescription> inputs;
  std::vector<TensorDescription> outputs;
  FakeRun run;
};

class FakeSession final : public OnnxSession {
 public:
  explicit FakeSession(FakeGraph graph) : graph_(std::move(graph)) {}
  std::vector<TensorDescription> inputs() const override { return graph_.inputs; }
  std::vector<TensorDescription> outputs() const override { return graph_.outputs; }
  Result<std::vector<inference::OutputTensor>, records::InferenceError> run(
      std::span<const float> values, std::span<const int64_t> shape) override {
    if (!graph_.run) {
      return Err{records::InferenceError{records::InferenceErrorKind::OnnxInference,
                                         "fake graph has no run"}};
    }
    return graph_.run(values, shape);
  }

 private:
  FakeGraph graph_;
};

inline FakeGraph image_graph(std::vector<int64_t> dims,
                             TensorElement element = TensorElement::Float32) {
  return {{{element, std::move(dims)}}, {{TensorElement::Float32, {-1, -1, -1}}}, {}};
}

struct FakeOnnx {
  std::map<std::string, FakeGraph> graphs;  // by model path
  std::set<records::ExecutionProvider> available{records::ExecutionProvider::Cpu};
  std::vector<std::string> loaded;
  std::vector<std::pair<std::string, records::ExecutionProvider>> builds;

  OnnxLayer layer() {
    OnnxLayer l;
    l.verify_file_sha256 = inference::verify_file_sha256;
    l.load_runtime = [this](const std::string& path) -> Result<void, records::InferenceError> {
      loaded.push_back(path);
      return {};
    };
    l.build_session = [this](const std::string& path, records::ExecutionProvider provider)
        -> Result<std::unique_ptr<OnnxSession>, records::InferenceError> {
      builds.emplace_back(path, provider);
      if (!available.contains(provider)) {
        return Err{records::InferenceError{
            records::InferenceErrorKind::OnnxInference,
            std::string("provider unavailable: ") + std::string(provider_name(provider))}};
      }
      return std::unique_ptr<OnnxSession>(std::make_unique<FakeSession>(graphs.at(path)));
    };
    return l;
  }
};

// A model that passes the OCR set-up: its files under `folder` with their
// digests (a dictionary of "あ", "い", "う"), revision "v5", licence
// "Apache-2.0", width 320, and graphs in `onnx` that keep the contract.
inline records::OcrModelConfig write_ocr_model(const std::string& folder, FakeOnnx& onnx) {
  records::OcrModelConfig config;
  const auto put = [](const std::string& path, std::string& sha256, const std::string& bytes) {
    corvale::testing::write_file(path, bytes);
    sha256 = sha256_hex(bytes);
  };
  config.detection_path = folder + "/det.onnx";
  config.recognition_path = folder + "/rec.onnx";
  config.dictionary_path = folder + "/keys.txt";
  config.runtime_path = folder + "/libonnxruntime.so.1";
  config.model_revision = "v5";
  config.license_spdx = "Apache-2.0";
  config.recognition_width = 320;
  put(config.detection_path, config.detection_sha256, "detector");
  put(config.recognition_path, config.recognition_sha256, "recogniser");
  put(config.dictionary_path, config.dictionary_sha256, "あ\nい\nう\n");
  corvale::testing::write_file(config.runtime_path, "runtime");
  onnx.graphs[config.detection_path] = image_graph({1, 3, -1, -1});
  onnx.graphs[config.recognition_path] = image_graph({-1, 3, 48, -1});
  return config;
}

}  // namespace corvale::worker::testing
