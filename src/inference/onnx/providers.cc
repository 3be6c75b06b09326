/*
 * Turns a configured execution provider into the list of providers to try and, for each, into what
 * a session must register. apply_execution_provider asks the loaded runtime which providers it
 * lists and passes that list to attachment_for, which makes the decision without calling the
 * runtime. Auto is expanded by provider_candidates beforehand and is an error by the time an
 * attachment is requested.
 */
#include "inference/onnx/providers.h"

#include <algorithm>

#include "inference/onnx/ort_api.h"

namespace corvale::inference {

using records::ExecutionProvider;
using records::InferenceError;
using records::InferenceErrorKind;

std::vector<ExecutionProvider> provider_candidates(ExecutionProvider provider) {
  if (provider == ExecutionProvider::Auto) {
    // The order is the preference, since callers keep the first provider that builds. Cpu comes
    // last because it needs no attachment: on a runtime that lists neither of the others, both
    // fail in attachment_for and Cpu is tried.
    return {ExecutionProvider::Cuda, ExecutionProvider::DirectMl, ExecutionProvider::Cpu};
  }
  return {provider};
}

std::string_view provider_word(ExecutionProvider provider) {
  switch (provider) {
    case ExecutionProvider::Cpu: return "Cpu";
    case ExecutionProvider::Auto: return "Auto";
    case ExecutionProvider::Cuda: return "Cuda";
    case ExecutionProvider::DirectMl: return "DirectMl";
    case ExecutionProvider::CoreMl: return "CoreMl";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new enumerator is not handled.
  return "Cpu";
}

std::string_view provider_name(ExecutionProvider provider) {
  switch (provider) {
    case ExecutionProvider::Cpu: return "cpu";
    case ExecutionProvider::Auto: return "auto";
    case ExecutionProvider::Cuda: return "cuda";
    case ExecutionProvider::DirectMl: return "directml";
    case ExecutionProvider::CoreMl: return "coreml";
  }
  return "cpu";
}

std::string_view runtime_provider_name(ExecutionProvider provider) {
  switch (provider) {
    case ExecutionProvider::Cuda: return "CUDAExecutionProvider";
    case ExecutionProvider::DirectMl: return "DmlExecutionProvider";
    case ExecutionProvider::CoreMl: return "CoreMLExecutionProvider";
    case ExecutionProvider::Cpu:
    case ExecutionProvider::Auto: break;
  }
  // The empty name is never searched for, because attachment_for returns for Cpu and Auto before
  // its lookup.
  return {};
}

Result<std::vector<std::string>, InferenceError> available_runtime_providers() {
  const OrtApi* api = ort::api();
  if (!api) {
    return Err{
        InferenceError{InferenceErrorKind::NativeRuntimeUnavailable, "ONNX Runtime is not loaded"}};
  }
  char** names = nullptr;
  int count = 0;
  TRY(ort::check(api->GetAvailableProviders(&names, &count)));
  // The array and its strings belong to the runtime, so they are copied before being handed back.
  std::vector<std::string> out(names, names + count);
  TRY(ort::check(api->ReleaseAvailableProviders(names, count)));
  return out;
}

Result<std::optional<ProviderAttachment>, InferenceError> attachment_for(
    ExecutionProvider provider, const std::vector<std::string>& available) {
  if (provider == ExecutionProvider::Auto) {
    return Err{InferenceError{InferenceErrorKind::InvalidModelConfiguration,
                              "Auto must be resolved before session initialization"}};
  }
  // An empty optional is a success that means nothing has to be registered.
  if (provider == ExecutionProvider::Cpu) return std::optional<ProviderAttachment>{};
  if (std::find(available.begin(), available.end(), runtime_provider_name(provider)) ==
      available.end()) {
    return Err{
        InferenceError{InferenceErrorKind::OnnxInference,
                       std::string(provider_word(provider)) + " is unavailable in this runtime"}};
  }
  // Cuda keeps an empty option list; the session code creates the runtime's own CUDA options
  // object instead.
  ProviderAttachment attachment{provider, {}};
  if (provider == ExecutionProvider::DirectMl) attachment.options = {{"device_id", "0"}};
  if (provider == ExecutionProvider::CoreMl) {
    attachment.options = {{"ModelFormat", "MLProgram"},
                          {"MLComputeUnits", "CPUAndGPU"},
                          {"AllowLowPrecisionAccumulationOnGPU", "0"}};
  }
  return std::optional<ProviderAttachment>{std::move(attachment)};
}

Result<std::optional<ProviderAttachment>, InferenceError> apply_execution_provider(
    ExecutionProvider provider) {
  if (provider == ExecutionProvider::Auto || provider == ExecutionProvider::Cpu) {
    // The empty list is harmless, as attachment_for answers both values without reading it, and no
    // runtime query is made.
    return attachment_for(provider, {});
  }
  return attachment_for(provider, TRY(available_runtime_providers()));
}

}  // namespace corvale::inference
