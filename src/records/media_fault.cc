#include "records/media_fault.h"

#include <optional>
#include <utility>

#include "records/inference_error.h"

namespace corvale::records::media {

MediaFault media_fault(std::string_view code) {
  constexpr std::pair<std::string_view, MediaFault> kOwnCodes[] = {
      {kAsrInitialization, MediaFault::EngineStartFailed}, {kDecode, MediaFault::Undecodable}};
  for (const auto& [own, fault] : kOwnCodes) {
    if (own == code) return fault;
  }
  const std::optional<InferenceErrorKind> kind = inference_error_kind(code);
  if (!kind) return MediaFault::Other;
  switch (*kind) {
    case InferenceErrorKind::ModelPackUnavailable:
    case InferenceErrorKind::NativeRuntimeUnavailable:
    case InferenceErrorKind::ModelPackIntegrityMismatch:
    case InferenceErrorKind::InvalidModelConfiguration:
      return MediaFault::EngineUnusable;
    case InferenceErrorKind::ImageDecode:
      return MediaFault::Undecodable;
    case InferenceErrorKind::OnnxInference:
    case InferenceErrorKind::TestInferenceDisabled:
      break;
  }
  return MediaFault::Other;
}

}  // namespace corvale::records::media
