/*
 * Builds ONNX Runtime sessions from model files and runs them on tensors held by the caller.
 * build_session sets the options, attaches the provider, creates the session and records the
 * graph's names and shapes, which the accessors and the shorter run overload then use. A run wraps
 * the caller's buffers without copying them, while results are copied into vectors that outlive
 * the runtime's values. Runtime objects go into owners soon after creation so that early returns
 * release them.
 */
#include "inference/onnx/session.h"

#include <utility>

#include "inference/onnx/ort_api.h"
#include "inference/onnx/providers.h"

namespace corvale::inference {

using records::ExecutionProvider;
using records::InferenceError;
using records::InferenceErrorKind;

// Each name shares its index with its description: input_names[i] belongs to inputs[i], and
// likewise for the outputs.
struct ModelSession::Impl {
  ort::SessionPtr session;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
  std::vector<TensorDescription> inputs;
  std::vector<TensorDescription> outputs;
};

ModelSession::ModelSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because Impl must be complete where it is
// deleted. A moved-from session has no Impl, so neither its accessors nor run may be called.
ModelSession::ModelSession(ModelSession&&) noexcept = default;
ModelSession& ModelSession::operator=(ModelSession&&) noexcept = default;
ModelSession::~ModelSession() = default;

const std::vector<std::string>& ModelSession::input_names() const { return impl_->input_names; }
const std::vector<std::string>& ModelSession::output_names() const { return impl_->output_names; }
const std::vector<TensorDescription>& ModelSession::inputs() const { return impl_->inputs; }
const std::vector<TensorDescription>& ModelSession::outputs() const { return impl_->outputs; }

namespace {

InferenceError onnx_error(std::string text) {
  return {InferenceErrorKind::OnnxInference, std::move(text)};
}

// Float32 and Int64 are the element types that read_output can copy. Other is accepted when a
// graph is described but is an error when an output is read.
TensorElement element_of(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return TensorElement::Float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return TensorElement::Int64;
    default: return TensorElement::Other;
  }
}

Result<std::vector<int64_t>, InferenceError> dims_of(const OrtApi* api,
                                                     const OrtTensorTypeAndShapeInfo* info) {
  // The rank is fetched first to size the buffer. A scalar has rank 0 and gives an empty shape; in
  // a declared graph the runtime reports a free dimension as -1.
  size_t count = 0;
  TRY(ort::check(api->GetDimensionsCount(info, &count)));
  std::vector<int64_t> dims(count);
  TRY(ort::check(api->GetDimensions(info, dims.data(), count)));
  return dims;
}

Result<TensorDescription, InferenceError> describe(const OrtApi* api, OrtTypeInfo* raw) {
  // Takes ownership of `raw` at once, so each return below releases it.
  ort::TypeInfoPtr type(raw);
  ONNXType kind = ONNX_TYPE_UNKNOWN;
  TRY(ort::check(api->GetOnnxTypeFromTypeInfo(type.get(), &kind)));
  // A sequence or map is described rather than refused, so a model that declares one can still be
  // loaded.
  if (kind != ONNX_TYPE_TENSOR) return TensorDescription{TensorElement::Other, {}};
  const OrtTensorTypeAndShapeInfo* info = nullptr;  // owned by `type`
  TRY(ort::check(api->CastTypeInfoToTensorInfo(type.get(), &info)));
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  TRY(ort::check(api->GetTensorElementType(info, &element)));
  return TensorDescription{element_of(element), TRY(dims_of(api, info))};
}

// The names and descriptions of a session's inputs (or outputs).
Result<void, InferenceError> read_graph(const OrtApi* api, OrtSession* session, bool inputs,
                                        std::vector<std::string>& names,
                                        std::vector<TensorDescription>& descriptions) {
  // This is the runtime's shared default allocator; it is not owned here and must not be released.
  OrtAllocator* allocator = nullptr;
  TRY(ort::check(api->GetAllocatorWithDefaultOptions(&allocator)));
  size_t count = 0;
  TRY(ort::check(inputs ? api->SessionGetInputCount(session, &count)
                        : api->SessionGetOutputCount(session, &count)));
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    TRY(ort::check(inputs ? api->SessionGetInputName(session, i, allocator, &name)
                          : api->SessionGetOutputName(session, i, allocator, &name)));
    // Copied first, because the runtime allocated the name and it goes back to the same allocator
    // on the next line.
    names.emplace_back(name);
    TRY(ort::check(api->AllocatorFree(allocator, name)));
    OrtTypeInfo* type = nullptr;
    TRY(ort::check(inputs ? api->SessionGetInputTypeInfo(session, i, &type)
                          : api->SessionGetOutputTypeInfo(session, i, &type)));
    // describe takes over `type`, so it must not be released here as well. On an error the two
    // vectors may differ in length; build_session then discards them with the whole Impl.
    descriptions.push_back(TRY(describe(api, type)));
  }
  return {};
}

Result<void, InferenceError> attach(const OrtApi* api, OrtSessionOptions* options,
                                    const ProviderAttachment& attachment) {
  // CUDA has its own append function and options object. The object is used as created, with the
  // runtime's defaults, and attachment.options is not read.
  if (attachment.provider == ExecutionProvider::Cuda) {
    OrtCUDAProviderOptionsV2* raw = nullptr;
    TRY(ort::check(api->CreateCUDAProviderOptions(&raw)));
    ort::CudaOptionsPtr cuda(raw);
    return ort::check(api->SessionOptionsAppendExecutionProvider_CUDA_V2(options, cuda.get()));
  }
  // The append call takes these short names, not the "...ExecutionProvider" names by which the
  // runtime lists them. Anything that is neither Cuda nor DirectMl is registered as CoreML.
  const char* name = attachment.provider == ExecutionProvider::DirectMl ? "DML" : "CoreML";
  // The pointers borrow from attachment.options, which outlives the call. For DirectMl the arrays
  // are {"device_id"} and {"0"}, with a count of 1.
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : attachment.options) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  return ort::check(api->SessionOptionsAppendExecutionProvider(options, name, keys.data(),
                                                               values.data(), keys.size()));
}

// All options must be set before CreateSession, which reads them while it loads and optimises the
// model.
Result<ModelSession, InferenceError> build_session(std::string_view model_path,
                                                   ExecutionProvider provider,
                                                   bool layout_optimisation) {
  const OrtApi* api = ort::api();
  OrtEnv* env = ort::env();
  // Both are tested because the API table is published before the environment and remains if
  // creating the environment fails.
  if (!api || !env) {
    return Err{
        InferenceError{InferenceErrorKind::NativeRuntimeUnavailable, "ONNX Runtime is not loaded"}};
  }
  OrtSessionOptions* raw_options = nullptr;
  TRY(ort::check(api->CreateSessionOptions(&raw_options)));
  ort::SessionOptionsPtr options(raw_options);
  // Without this flag the options keep the optimisation level the runtime gave them at creation.
  if (layout_optimisation) {
    TRY(ort::check(api->SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_LAYOUT)));
  }
  // Up to two threads share the work inside one operator, while sequential mode runs the operators
  // one after another.
  TRY(ort::check(api->SetIntraOpNumThreads(options.get(), 2)));
  TRY(ort::check(api->SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL)));
  // DirectML does not support memory patterns or parallel execution, so this and the sequential
  // mode above are both required for it.
  if (provider == ExecutionProvider::DirectMl)
    TRY(ort::check(api->DisableMemPattern(options.get())));
  // Auto and providers the runtime does not list fail here, before the model file is opened.
  const std::optional<ProviderAttachment> attachment = TRY(apply_execution_provider(provider));
  if (attachment) TRY(attach(api, options.get(), *attachment));

  // A string_view need not end in a null character, which the C call requires.
  const std::string path(model_path);
  OrtSession* raw_session = nullptr;
  TRY(ort::check(api->CreateSession(env, path.c_str(), options.get(), &raw_session)));
  auto impl = std::make_unique<ModelSession::Impl>();
  // The Impl owns the session before the graph is read, so a failure in read_graph releases it.
  impl->session.reset(raw_session);
  TRY(read_graph(api, raw_session, true, impl->input_names, impl->inputs));
  TRY(read_graph(api, raw_session, false, impl->output_names, impl->outputs));
  return ModelSession(std::move(impl));
}

// T must match the tensor's element type, and `count` is in elements, not bytes. read_output
// ensures both by choosing T from the reported type.
template <class T>
Result<std::vector<T>, InferenceError> copy_values(const OrtApi* api, OrtValue* value,
                                                   size_t count) {
  void* data = nullptr;
  TRY(ort::check(api->GetTensorMutableData(value, &data)));
  const T* first = static_cast<const T*>(data);
  return std::vector<T>(first, first + count);
}

Result<OutputTensor, InferenceError> read_output(const OrtApi* api, OrtValue* value) {
  int is_tensor = 0;
  TRY(ort::check(api->IsTensor(value, &is_tensor)));
  // Tested first, since the shape and data queries below apply to tensors only.
  if (!is_tensor) return Err{onnx_error("unsupported output element type")};
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  TRY(ort::check(api->GetTensorTypeAndShape(value, &raw_info)));
  ort::TensorInfoPtr info(raw_info);
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  TRY(ort::check(api->GetTensorElementType(info.get(), &element)));
  size_t count = 0;
  // The element count is the product of the dimensions: shape [1, 3] gives 3, so three values are
  // copied.
  TRY(ort::check(api->GetTensorShapeElementCount(info.get(), &count)));
  OutputTensor out;
  out.shape = TRY(dims_of(api, info.get()));
  switch (element_of(element)) {
    case TensorElement::Float32: out.values = TRY(copy_values<float>(api, value, count)); break;
    case TensorElement::Int64: out.values = TRY(copy_values<int64_t>(api, value, count)); break;
    case TensorElement::Other: return Err{onnx_error("unsupported output element type")};
  }
  return out;
}

}  // namespace

Result<std::vector<OutputTensor>, InferenceError> ModelSession::run(
    std::span<const InputTensor> inputs) {
  // Requests every output in the graph's order, so result[i] matches output_names()[i].
  return run(inputs, std::span<const std::string>(impl_->output_names));
}

Result<std::vector<OutputTensor>, InferenceError> ModelSession::run(
    std::span<const InputTensor> inputs, std::span<const std::string> names) {
  const OrtApi* api = ort::api();
  OrtMemoryInfo* raw_memory = nullptr;
  TRY(ort::check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory)));
  ort::MemoryInfoPtr memory(raw_memory);

  // input_values owns the runtime's values until the function returns; input_ptrs holds the same
  // pointers in the plain array that Run expects.
  std::vector<ort::ValuePtr> input_values;
  std::vector<const OrtValue*> input_ptrs;
  std::vector<const char*> input_names;
  for (const InputTensor& input : inputs) {
    // The runtime only reads an input tensor; it takes a mutable pointer.
    void* data = nullptr;
    // The length is in bytes: a float [1, 448, 448, 3] input has 602,112 values, so 2,408,448
    // bytes.
    size_t bytes = 0;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    if (const auto* f = std::get_if<std::span<const float>>(&input.values)) {
      data = const_cast<float*>(f->data());
      bytes = f->size_bytes();
    } else {
      const auto& i = std::get<std::span<const int64_t>>(input.values);
      data = const_cast<int64_t*>(i.data());
      bytes = i.size_bytes();
      type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    }
    OrtValue* value = nullptr;
    // The value refers to the caller's buffer instead of copying it, so the buffer must stay alive
    // and unchanged until Run returns. The runtime rejects a buffer too small for the shape.
    TRY(ort::check(api->CreateTensorWithDataAsOrtValue(
        memory.get(), data, bytes, input.shape.data(), input.shape.size(), type, &value)));
    input_values.emplace_back(value);
    input_ptrs.push_back(value);
    input_names.push_back(input.name.c_str());
  }

  std::vector<const char*> output_names;
  for (const std::string& name : names) output_names.push_back(name.c_str());
  // A null entry asks the runtime to allocate that output itself.
  std::vector<OrtValue*> raw_outputs(output_names.size(), nullptr);
  OrtStatus* status =
      api->Run(impl_->session.get(), nullptr, input_names.data(), input_ptrs.data(),
               input_ptrs.size(), output_names.data(), output_names.size(), raw_outputs.data());
  std::vector<ort::ValuePtr> outputs;
  // Owners are made before the status is checked, so outputs already handed over are released if
  // the run failed. The releaser ignores entries that are still null.
  for (OrtValue* value : raw_outputs) outputs.emplace_back(value);
  TRY(ort::check(status));

  std::vector<OutputTensor> result;
  // Results keep the order of `names`. The data is copied because the runtime's values are
  // released on return.
  for (const ort::ValuePtr& value : outputs) result.push_back(TRY(read_output(api, value.get())));
  return result;
}

Result<ModelSession, InferenceError> build_onnx_session(std::string_view model_path,
                                                        ExecutionProvider provider) {
  return build_session(model_path, provider, false);
}

Result<ModelSession, InferenceError> build_wd14_session(std::string_view model_path,
                                                        ExecutionProvider provider) {
  // Differs from build_onnx_session in one option: the graph optimisation level is set to
  // ORT_ENABLE_LAYOUT.
  return build_session(model_path, provider, true);
}

}  // namespace corvale::inference
