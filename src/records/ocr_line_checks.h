// check_ocr_lines: the bounds every list of OCR lines must keep before it is
// stored, whether an engine made it or it arrived from a worker process.
//
//   - at most 128 lines, else "OCR line budget exceeded";
//   - each line, in order: text of at most 4096 bytes, confidence at most
//     10000 basis points, all eight corner numbers finite and not negative
//     (-0.0 counts as zero); the first line breaking a rule gives
//     "invalid OCR text/confidence/geometry".
// Both failures are InvalidModelConfiguration. An empty list passes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/result.h"
#include "records/inference_error.h"
#include "records/ocr_line.h"

namespace corvale::records {

inline constexpr size_t kMaxOcrLines = 128;
inline constexpr size_t kMaxOcrLineBytes = 4096;
inline constexpr std::string_view kOcrLineBudgetExceeded = "OCR line budget exceeded";
inline constexpr std::string_view kBadOcrLine = "invalid OCR text/confidence/geometry";

Result<void, InferenceError> check_ocr_lines(std::span<const OcrLine> lines);

}  // namespace corvale::records
