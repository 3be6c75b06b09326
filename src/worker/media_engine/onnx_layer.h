// OnnxLayer: what the OCR set-up needs of the ONNX engine layer, as function
// objects so tests fake the runtime:
//
//   verify_file_sha256(path, expected)  the model file check
//                                       (inference/engine/file_digest.h);
//   load_runtime(path)                  loads ONNX Runtime once per process
//                                       from that library file;
//   build_session(path, provider)       one inference session of a model with
//                                       that provider (never Auto) registered;
//                                       a provider the loaded runtime lacks is
//                                       an OnnxInference error.
//
// A session tells its input and output descriptions: element type and
// dimensions, -1 for a dynamic one, and runs its graph on one f32 tensor
// given as its first input, returning every output in graph order. The program's layer is the ONNX Runtime
// binding (inference/onnx): its sessions hold a built inference session.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "inference/onnx/providers.h"
#include "inference/onnx/session.h"
#include "records/execution_provider.h"
#include "records/inference_error.h"

namespace corvale::worker {

using inference::TensorDescription;
using inference::TensorElement;

// The providers to try for a configured one, and a provider's name in a
// processor identity (inference/onnx/providers.h).
using inference::provider_candidates;
using inference::provider_name;

class OnnxSession {
 public:
  virtual ~OnnxSession() = default;
  virtual std::vector<TensorDescription> inputs() const = 0;
  virtual std::vector<TensorDescription> outputs() const = 0;
  virtual Result<std::vector<inference::OutputTensor>, records::InferenceError> run(
      std::span<const float> values, std::span<const int64_t> shape) = 0;
};

// A session of the ONNX Runtime binding.
class RuntimeOnnxSession final : public OnnxSession {
 public:
  explicit RuntimeOnnxSession(inference::ModelSession session) : session_(std::move(session)) {}
  std::vector<TensorDescription> inputs() const override { return session_.inputs(); }
  std::vector<TensorDescription> outputs() const override { return session_.outputs(); }
  Result<std::vector<inference::OutputTensor>, records::InferenceError> run(
      std::span<const float> values, std::span<const int64_t> shape) override;
  inference::ModelSession& model() { return session_; }

 private:
  inference::ModelSession session_;
};

struct OnnxLayer {
  using VerifyFile = std::function<Result<void, records::InferenceError>(
      std::string_view path, std::string_view expected)>;
  using LoadRuntime = std::function<Result<void, records::InferenceError>(const std::string& path)>;
  using BuildSession = std::function<Result<std::unique_ptr<OnnxSession>, records::InferenceError>(
      const std::string& path, records::ExecutionProvider provider)>;

  VerifyFile verify_file_sha256;
  LoadRuntime load_runtime;
  BuildSession build_session;
};

// The layer of this program: the real file check, load_onnx_runtime with
// `runtime_folders` as the allowed folders, and build_onnx_session.
OnnxLayer program_onnx_layer(std::vector<std::string> runtime_folders);

}  // namespace corvale::worker
