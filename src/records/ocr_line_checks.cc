#include "records/ocr_line_checks.h"

#include <cmath>
#include <string>

namespace corvale::records {
namespace {

bool line_ok(const OcrLine& line) {
  if (line.text.size() > kMaxOcrLineBytes || line.confidence_bp > 10'000) return false;
  for (const OcrPoint& point : line.quad)
    for (float v : point)
      if (!std::isfinite(v) || v < 0.0f) return false;  // -0.0f < 0.0f is false
  return true;
}

Err<InferenceError> invalid(std::string_view text) {
  return Err{InferenceError{InferenceErrorKind::InvalidModelConfiguration, std::string(text)}};
}

}  // namespace

Result<void, InferenceError> check_ocr_lines(std::span<const OcrLine> lines) {
  if (lines.size() > kMaxOcrLines) return invalid(kOcrLineBudgetExceeded);
  for (const OcrLine& line : lines)
    if (!line_ok(line)) return invalid(kBadOcrLine);
  return {};
}

}  // namespace corvale::records
