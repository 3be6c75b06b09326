// OCR lines become span rows with their JSON text.
#include <gtest/gtest.h>

#include <vector>

#include "jobs/analysis/ocr_spans.h"
#include "json/json.h"

namespace corvale::jobs {
namespace {

TEST(OcrLinesToSpans, PairsEveryLineWithItsJsonInOrder) {
  EXPECT_TRUE(ocr_lines_to_spans({}).empty());

  // The rows cover a fractional coordinate, a line with no text and no quad, and quotes that JSON
  // must escape.
  const std::vector<records::OcrLine> lines = {
      {"第一章", 9500, {{{0, 0}, {10.5f, 0}, {10.5f, 4}, {0, 4}}}},
      {"", 0, {}},
      {"\"quoted\" text", 10000, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}},
  };
  const auto rows = ocr_lines_to_spans(lines);
  // The empty line keeps its row too, so a row's index is also the index of its line.
  ASSERT_EQ(rows.size(), lines.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].line, lines[i]);
    auto back = json::from_json<records::OcrLine>(rows[i].detail_json);
    ASSERT_TRUE(back.ok()) << rows[i].detail_json;
    EXPECT_EQ(*back, lines[i]);
  }
  // Fixes the exact text: members in this order, whole coordinates written as 0.0, and a quad left
  // out by the caller written as four zero points.
  EXPECT_EQ(
      rows[1].detail_json,
      "{\"text\":\"\",\"confidence_bp\":0,\"quad\":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]]}");
}

}  // namespace
}  // namespace corvale::jobs
