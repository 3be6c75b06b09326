// OCR line spans: the lines an OCR run found in an image, each paired with
// its JSON text (records/ocr_line.h), ready for the OCR commit, which stores
// them as the run's `ocr` spans numbered from 0 in this order (text and
// confidence in their columns, the JSON text as the span's detail).
#pragma once

#include <string>
#include <vector>

#include "records/ocr_line.h"

namespace corvale::jobs {

struct OcrSpanRow {
  records::OcrLine line;
  std::string detail_json;  // the line's compact JSON form
  friend bool operator==(const OcrSpanRow&, const OcrSpanRow&) = default;
};

// One row per line, in the worker's order; nothing is dropped or merged.
std::vector<OcrSpanRow> ocr_lines_to_spans(std::vector<records::OcrLine> lines);

}  // namespace corvale::jobs
