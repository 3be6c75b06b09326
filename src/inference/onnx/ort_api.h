// Inside the binding only: the C API table and environment of the loaded
// runtime, the conversion of a failing status, and owners that release the
// runtime's objects. Every owner calls the runtime that made its object,
// which is never unloaded.
#pragma once  // Map: docs/architecture.md#inference

#include <onnxruntime_c_api.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "records/inference_error.h"

namespace corvale::inference::ort {

// The API table and environment, or null before the first successful load.
const OrtApi* api();
OrtEnv* env();

// Takes (and releases) `status`: nothing for null, else OnnxInference with
// the runtime's message.
Result<void, records::InferenceError> check(OrtStatus* status);

template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

void release_session_options(OrtSessionOptions* p);
void release_session(OrtSession* p);
void release_type_info(OrtTypeInfo* p);
void release_tensor_info(OrtTensorTypeAndShapeInfo* p);
void release_memory_info(OrtMemoryInfo* p);
void release_value(OrtValue* p);
void release_cuda_options(OrtCUDAProviderOptionsV2* p);

using SessionOptionsPtr =
    std::unique_ptr<OrtSessionOptions, Releaser<OrtSessionOptions, release_session_options>>;
using SessionPtr = std::unique_ptr<OrtSession, Releaser<OrtSession, release_session>>;
using TypeInfoPtr = std::unique_ptr<OrtTypeInfo, Releaser<OrtTypeInfo, release_type_info>>;
using TensorInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo,
                                      Releaser<OrtTensorTypeAndShapeInfo, release_tensor_info>>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, Releaser<OrtMemoryInfo, release_memory_info>>;
using ValuePtr = std::unique_ptr<OrtValue, Releaser<OrtValue, release_value>>;
using CudaOptionsPtr = std::unique_ptr<OrtCUDAProviderOptionsV2,
                                       Releaser<OrtCUDAProviderOptionsV2, release_cuda_options>>;

}  // namespace corvale::inference::ort
