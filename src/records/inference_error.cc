#include "records/inference_error.h"

namespace corvale::records {

namespace {

struct KindText {
  std::string_view prefix;
  std::string_view code;
};

KindText kind_text(InferenceErrorKind kind) {
  switch (kind) {
    case InferenceErrorKind::ModelPackUnavailable:
      return {"model pack unavailable: ", "model_missing"};
    case InferenceErrorKind::NativeRuntimeUnavailable:
      return {"native ONNX runtime unavailable: ", "runtime_missing"};
    case InferenceErrorKind::ModelPackIntegrityMismatch:
      return {"model pack integrity mismatch: ", "model_integrity"};
    case InferenceErrorKind::InvalidModelConfiguration:
      return {"invalid model configuration: ", "invalid_model_config"};
    case InferenceErrorKind::ImageDecode: return {"image decode: ", "decode_failed"};
    case InferenceErrorKind::OnnxInference: return {"ONNX inference: ", "onnx_failed"};
    case InferenceErrorKind::TestInferenceDisabled:
      return {"test inference is disabled", "test_disabled"};
  }
  return {"ONNX inference: ", "onnx_failed"};
}

}  // namespace

std::string to_string(const InferenceError& e) {
  const KindText t = kind_text(e.kind);
  std::string out(t.prefix);
  if (e.kind != InferenceErrorKind::TestInferenceDisabled) out += e.message;
  return out;
}

std::string_view inference_error_code(InferenceErrorKind kind) { return kind_text(kind).code; }

std::optional<InferenceErrorKind> inference_error_kind(std::string_view code) {
  for (InferenceErrorKind kind :
       {InferenceErrorKind::ModelPackUnavailable, InferenceErrorKind::NativeRuntimeUnavailable,
        InferenceErrorKind::ModelPackIntegrityMismatch,
        InferenceErrorKind::InvalidModelConfiguration, InferenceErrorKind::ImageDecode,
        InferenceErrorKind::OnnxInference, InferenceErrorKind::TestInferenceDisabled}) {
    if (kind_text(kind).code == code) return kind;
  }
  return std::nullopt;
}

}  // namespace corvale::records
