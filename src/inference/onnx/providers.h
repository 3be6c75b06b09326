// Execution providers: which to try for a configured one, and what to
// attach to a session for each.
//
// provider_candidates: Auto tries Cuda, DirectMl, then Cpu (CoreMl is never
// chosen on its own); any other value tries only itself.
//
// apply_execution_provider (needs the runtime loaded):
//   Auto      InvalidModelConfiguration
//             "Auto must be resolved before session initialization"
//   Cpu       nothing to attach (the runtime's own CPU provider)
//   Cuda      "CUDAExecutionProvider" with the CUDA defaults
//   DirectMl  "DmlExecutionProvider" on device 0
//   CoreMl    "CoreMLExecutionProvider" with ModelFormat=MLProgram,
//             MLComputeUnits=CPUAndGPU, AllowLowPrecisionAccumulationOnGPU=0
// A provider whose name the runtime does not list among its available ones
// is OnnxInference "<word> is unavailable in this runtime"; a failing query
// is OnnxInference with the runtime's text. The CPU provider stays behind an
// attached one for the operators it cannot run. A listed provider may still
// fail to register (the npm package's CPU build lists CUDA but has none of
// its provider libraries): the session build then fails with the runtime's
// text.
//
// first_building_provider: the callers' loop over the candidates. It calls
// `build` for each candidate in order and returns the first success with its
// provider; a failed candidate is not reported by itself, and when all fail
// the last candidate's error is returned (`none` when there was none).
#pragma once  // Map: docs/architecture.md#inference

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "records/execution_provider.h"
#include "records/inference_error.h"

namespace corvale::inference {

std::vector<records::ExecutionProvider> provider_candidates(records::ExecutionProvider provider);

// The word of a provider in messages: "Cpu", "Auto", "Cuda", "DirectMl", "CoreMl".
std::string_view provider_word(records::ExecutionProvider provider);

// The provider's name in a processor identity: "cpu", "auto", "cuda",
// "directml" or "coreml".
std::string_view provider_name(records::ExecutionProvider provider);

// The name ONNX Runtime lists an available provider by (empty for Cpu and Auto).
std::string_view runtime_provider_name(records::ExecutionProvider provider);

// What a session builder registers for a provider.
struct ProviderAttachment {
  records::ExecutionProvider provider = records::ExecutionProvider::Cpu;
  std::vector<std::pair<std::string, std::string>> options;
  friend bool operator==(const ProviderAttachment&, const ProviderAttachment&) = default;
};

Result<std::optional<ProviderAttachment>, records::InferenceError> apply_execution_provider(
    records::ExecutionProvider provider);

// apply_execution_provider's answer for a runtime that lists `available`.
Result<std::optional<ProviderAttachment>, records::InferenceError> attachment_for(
    records::ExecutionProvider provider, const std::vector<std::string>& available);

// The names of the loaded runtime's available providers.
Result<std::vector<std::string>, records::InferenceError> available_runtime_providers();

template <class Built>
struct ProviderChoice {
  Built built;
  records::ExecutionProvider provider;
};

template <class Build>
auto first_building_provider(records::ExecutionProvider configured, Build&& build,
                             records::InferenceError none)
    -> Result<ProviderChoice<typename decltype(build(configured))::value_type>,
              records::InferenceError> {
  using Built = typename decltype(build(configured))::value_type;
  std::optional<records::InferenceError> last;
  for (records::ExecutionProvider provider : provider_candidates(configured)) {
    auto built = build(provider);
    if (built.ok()) return ProviderChoice<Built>{std::move(*built), provider};
    last = std::move(built).error();
  }
  return Err{last ? std::move(*last) : std::move(none)};
}

}  // namespace corvale::inference
