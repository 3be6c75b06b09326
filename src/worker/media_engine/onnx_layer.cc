#include "worker/media_engine/onnx_layer.h"

#include <utility>

#include "inference/engine/file_digest.h"
#include "inference/onnx/onnx_runtime.h"

namespace corvale::worker {

using records::ExecutionProvider;
using records::InferenceError;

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
