// Product candidates: stores code sightings as product_candidate rows,
// decides which code path and OCR sightings agree on, takes a work title from
// the folder that names a code, and picks a title from a cover's OCR lines
// for a work that still has its placeholder title.
//
// The writes run inside the caller's write transaction (a plain sqlite3
// connection of the catalogue writer); the caller rolls back on error.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalog/product_code.h"
#include "catalog/work_title.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// A candidate with its detail text, ready to be stored.
struct CandidateRow {
  CodeCandidate candidate;
  std::string detail_json;
};

// One line of text read from a cover image, with its confidence.
struct OcrTitleLine {
  std::string text;
  uint32_t confidence_bp = 0;
};

// The candidates with their detail texts, in the same order.
Result<std::vector<CandidateRow>, storage::StorageError> collect_candidate_rows(
    std::vector<CodeCandidate> candidates);

// Upserts every row for the media item, keyed by (media, evidence key, code).
// A row seen again takes the new run id, raw text, confidence and detail;
// its source and status (a rejection) stay. Stops at the first SQLite error.
Result<void, storage::StorageError> insert_product_candidate(sqlite3* tx, int64_t media_id,
                                                             std::optional<int64_t> run_id,
                                                             std::span<const CandidateRow> rows);

// The code both a path sighting and an OCR sighting support, when all the
// candidates agree on one code; else none.
std::optional<std::string> pick_selected_candidate(std::span<const CodeCandidate> candidates);

// The cleaned name of the nearest folder above the file whose NFKC name
// contains the code; neither title nor circle when no folder does. A
// folder whose cleaned title is a container or image-folder word
// (is_untitled_folder_name: "RJ01234567 scans") is passed over for the next
// folder naming the code; when there is none, its circle comes alone.
CleanedTitle code_folder_title(std::string_view path, std::string_view code);

// The longest qualifying OCR line as a title (the first of equal length):
// confidence at least 6000, 3 to 60 characters, mostly letters, without the
// current title, a product code or a credit label. None when none qualifies.
std::optional<std::string> pick_ocr_title(std::span<const OcrTitleLine> lines,
                                          std::string_view current_title);

// Gives the work an OCR title when it is still 'local' and still titled
// `expected_title`; true when the work was retitled.
Result<bool, storage::StorageError> retitle_work_from_ocr(sqlite3* tx, int64_t work_id,
                                                          std::string_view expected_title,
                                                          std::span<const OcrTitleLine> lines);

}  // namespace corvale::catalog
