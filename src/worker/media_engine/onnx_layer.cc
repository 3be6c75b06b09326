#include "worker/media_engine/onnx_layer.h"

#include <utility>

#include "inference/engine/file_digest.h"
#include "inference/onnx/onnx_runtime.h"

namespace corvale::worker {

using records::ExecutionProvider;
using records::InferenceError;

Result<std::vector<inference::OutputTensor>, InferenceError> RuntimeOnnxSession::run(
    std::span<const float> values, std::span<const int64_t> shape) {
  if (session_.input_names().empty()) {
    return Err{InferenceError{records::InferenceErrorKind::OnnxInference, "graph has no input"}};
  }
  const inference::InputTensor input{session_.input_names().front(),
                                     std::vector<int64_t>(shape.begin(), shape.end()), values};
  return session_.run(std::span(&input, 1));
}

OnnxLayer program_onnx_layer(std::vector<std::string> runtime_folders) {
  OnnxLayer layer;
  layer.verify_file_sha256 = inference::verify_file_sha256;
  layer.load_runtime = [folders = std::move(runtime_folders)](
                           const std::string& path) -> Result<void, InferenceError> {
    return inference::load_onnx_runtime(path, folders);
  };
  layer.build_session =
      [](const std::string& path,
         ExecutionProvider provider) -> Result<std::unique_ptr<OnnxSession>, InferenceError> {
    inference::ModelSession session = TRY(inference::build_onnx_session(path, provider));
    return std::unique_ptr<OnnxSession>(std::make_unique<RuntimeOnnxSession>(std::move(session)));
  };
  return layer;
}

}  // namespace corvale::worker
