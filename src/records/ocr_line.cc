#include "records/ocr_line.h"

namespace corvale::records {

void write_ocr_line(std::string& out, const OcrLine& line) { out.append(json::to_json(line)); }

json::Status read_ocr_lines(json::Reader& r, std::vector<OcrLine>& out) {
  return json::read(r, out);
}

}  // namespace corvale::records
