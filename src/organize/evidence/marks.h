// Genre and language proposals from short texts (titles, folder and file
// names, readme and OCR lines): two keyword tables, the operations that turn
// their hits into evidence candidates, the search form of a text and the
// excerpt that becomes a candidate's detail.
//
//   for (EvidenceCandidate& c : genre_candidates(title, EvidenceSource::folder)) ...
#pragma once  // Map: docs/architecture.md#organize

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "organize/evidence/evidence.h"

namespace corvale::organize {

// One proposed value and its keywords (or marks), in order.
struct KeywordRow {
  std::string_view value;
  std::vector<std::string_view> keywords;
};

// 18 genre rows in proposal order.
const std::vector<KeywordRow>& genre_keywords();
// 3 language rows (en, zh, ko) in proposal order.
const std::vector<KeywordRow>& language_marks();

// NFKC, then the full Unicode lower case.
std::string fold_for_search(std::string_view text);

// At most one candidate per genre row, in table order: the first keyword of
// the row found in the folded text. Short ASCII keywords (at most 5 bytes)
// count only where no ASCII letter or digit touches them. Confidence by
// source: readme 8500, folder 8500, file 7500, ocr 6500.
std::vector<EvidenceCandidate> genre_candidates(std::string_view text, EvidenceSource source);

// At most one candidate per language row, in table order: the first mark of
// the row found anywhere in the folded text. Confidence 6500 from ocr, 9000
// from any other source.
std::vector<EvidenceCandidate> language_candidates(std::string_view text, EvidenceSource source);

// The text's words joined by one space; when longer than limit characters,
// its first limit characters and "…".
std::string text_excerpt(std::string_view text, size_t limit);

}  // namespace corvale::organize
