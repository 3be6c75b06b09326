/*
 * Turns OCR lines into rows, writing each line's JSON before the line is moved into its row and
 * can no longer be read.
 */
#include "jobs/analysis/ocr_spans.h"

namespace corvale::jobs {

std::vector<OcrSpanRow> ocr_lines_to_spans(std::vector<records::OcrLine> lines) {
  std::vector<OcrSpanRow> rows;
  rows.reserve(lines.size());
  for (records::OcrLine& line : lines) {
    std::string json;
    json.reserve(128);
    records::write_ocr_line(json, line);
    rows.push_back(OcrSpanRow{std::move(line), std::move(json)});
  }
  return rows;
}

}  // namespace corvale::jobs
