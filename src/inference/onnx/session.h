// ONNX sessions over the loaded runtime (onnx_runtime.h): the two builders,
// what a session tells of its graph, and runs with 32-bit float and 64-bit
// integer tensors.
//
// build_onnx_session (model path, provider), in order: default session
// options; two intra-operator threads; sequential execution; for DirectMl
// the memory pattern off; apply_execution_provider (providers.h) and the
// registration of what it returns; the session from the model file. The
// graph optimisation level stays at the runtime's default.
// build_wd14_session: the same with the graph optimisation level set to 3
// (ORT_ENABLE_LAYOUT) before the thread count.
// Every failure the runtime reports (options, registration, a missing or
// rejected model file) is OnnxInference with the runtime's text; a builder
// called before the runtime is loaded gives NativeRuntimeUnavailable.
//
// A session is owned by the engine that built it and released with it; it
// is used from one thread at a time.
#pragma once  // Map: docs/architecture.md#inference

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "records/execution_provider.h"
#include "records/inference_error.h"

namespace corvale::inference {

enum class TensorElement : uint8_t { Float32, Int64, Other };

// One input or output of a graph: its element type and dimensions, -1 for a
// free one. An input that is no tensor is Other with no dimensions.
struct TensorDescription {
  TensorElement element = TensorElement::Float32;
  std::vector<int64_t> dims;
  friend bool operator==(const TensorDescription&, const TensorDescription&) = default;
};

// An input of a run: the graph input's name, its shape and its values
// (borrowed for the run; their count must match the shape).
struct InputTensor {
  std::string name;
  std::vector<int64_t> shape;
  std::variant<std::span<const float>, std::span<const int64_t>> values;
};

// An output of a run, copied out of the runtime.
struct OutputTensor {
  std::vector<int64_t> shape;
  std::variant<std::vector<float>, std::vector<int64_t>> values;
};

class ModelSession {
 public:
  struct Impl;
  explicit ModelSession(std::unique_ptr<Impl> impl);
  ModelSession(ModelSession&&) noexcept;
  ModelSession& operator=(ModelSession&&) noexcept;
  ~ModelSession();

  const std::vector<std::string>& input_names() const;
  const std::vector<std::string>& output_names() const;
  const std::vector<TensorDescription>& inputs() const;
  const std::vector<TensorDescription>& outputs() const;

  // Runs the graph on `inputs` and returns every output in graph order. An
  // output of another element type than f32 or i64 is OnnxInference
  // "unsupported output element type".
  Result<std::vector<OutputTensor>, records::InferenceError> run(
      std::span<const InputTensor> inputs);
  // Runs the graph on `inputs` for the outputs named, in that order. A name
  // the graph does not have is OnnxInference with the runtime's text.
  Result<std::vector<OutputTensor>, records::InferenceError> run(
      std::span<const InputTensor> inputs, std::span<const std::string> output_names);

 private:
  std::unique_ptr<Impl> impl_;
};

Result<ModelSession, records::InferenceError> build_onnx_session(
    std::string_view model_path, records::ExecutionProvider provider);

Result<ModelSession, records::InferenceError> build_wd14_session(
    std::string_view model_path, records::ExecutionProvider provider);

}  // namespace corvale::inference
