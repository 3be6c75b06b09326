// InferenceError: the one error value of the model engines (image tagger,
// OCR, image and text encoders). Each kind has a fixed display prefix and a
// stable code; the workers send the code in their failure replies so that
// the parent can tell the kinds apart without reading the text.
//
//   kind                        display                                  code
//   ModelPackUnavailable        "model pack unavailable: " + message     model_missing
//   NativeRuntimeUnavailable    "native ONNX runtime unavailable: " + m  runtime_missing
//   ModelPackIntegrityMismatch  "model pack integrity mismatch: " + m    model_integrity
//   InvalidModelConfiguration   "invalid model configuration: " + m      invalid_model_config
//   ImageDecode                 "image decode: " + message               decode_failed
//   OnnxInference               "ONNX inference: " + message             onnx_failed
//   TestInferenceDisabled       "test inference is disabled"             test_disabled
//
// The last kind carries no message; its `message` stays empty and is not
// shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::records {

enum class InferenceErrorKind : uint8_t {
  ModelPackUnavailable,
  NativeRuntimeUnavailable,
  ModelPackIntegrityMismatch,
  InvalidModelConfiguration,
  ImageDecode,
  OnnxInference,
  TestInferenceDisabled,
};

struct InferenceError {
  InferenceErrorKind kind = InferenceErrorKind::OnnxInference;
  std::string message;
  friend bool operator==(const InferenceError&, const InferenceError&) = default;
};

// The display text: the kind's prefix followed by the message.
std::string to_string(const InferenceError& e);

// The kind's stable code ("model_missing", ..., "test_disabled").
std::string_view inference_error_code(InferenceErrorKind kind);
inline std::string_view inference_error_code(const InferenceError& e) {
  return inference_error_code(e.kind);
}

// The kind whose stable code a worker sent: the one reading of such a code
// back into its kind; none for a code of no kind.
std::optional<InferenceErrorKind> inference_error_kind(std::string_view code);

}  // namespace corvale::records
