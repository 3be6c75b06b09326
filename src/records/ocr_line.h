// OcrLine: one line of text found in an image -- its text, confidence and the
// four corners of its rectangle in pixel coordinates of the source image
// (for a horizontal line: top-left, top-right, bottom-right, bottom-left).
//
// JSON form: {"text":"…","confidence_bp":9000,"quad":[[x,y],[x,y],[x,y],[x,y]]};
// coordinates in the shortest text that reads back as the same 32-bit float
// ("0.0", "12.0", "0.5"), null when not finite. The same line always gives the
// same bytes (the text is stored as the line's catalogue detail). Reading
// takes the object (keys in any order, unknown keys skipped, a repeated key
// refused, all three required) or an array of the three values; a quad is
// exactly four points of exactly two numbers. The reader checks no values
// (line budget, text length, confidence range, geometry).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"

namespace corvale::records {

using OcrPoint = std::array<float, 2>;  // x rightwards, y downwards

struct OcrLine {
  std::string text;
  uint32_t confidence_bp = 0;
  std::array<OcrPoint, 4> quad{};
  friend bool operator==(const OcrLine&, const OcrLine&) = default;
};
CORVALE_JSON_RECORD(OcrLine, "OcrLine", CORVALE_FIELD(text), CORVALE_FIELD(confidence_bp),
                    CORVALE_FIELD(quad));

// Appends the JSON text of one line; cannot fail.
void write_ocr_line(std::string& out, const OcrLine& line);
// Reads an array of lines at the reader's position.
json::Status read_ocr_lines(json::Reader& r, std::vector<OcrLine>& out);

}  // namespace corvale::records
