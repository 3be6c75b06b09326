#include "catalog/product_candidates.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/utf8.h"
#include "catalog/cover_choice.h"
#include "catalog/path_parts.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::catalog {

using storage::changed_rows;
using storage::Statement;
using storage::StorageError;

Result<std::vector<CandidateRow>, StorageError> collect_candidate_rows(
    std::vector<CodeCandidate> candidates) {
  // The detail writer cannot fail for these records (every field is a
  // string, an integer or a float, and non-finite floats become null).
  std::vector<CandidateRow> rows;
  rows.reserve(candidates.size());
  for (CodeCandidate& c : candidates) {
    std::string detail = candidate_detail_json(c);
    rows.push_back({std::move(c), std::move(detail)});
  }
  return rows;
}

Result<void, StorageError> insert_product_candidate(sqlite3* tx, int64_t media_id,
                                                    std::optional<int64_t> run_id,
                                                    std::span<const CandidateRow> rows) {
  if (rows.empty()) return {};
  auto insert = TRY(Statement::cached(
      tx,
      "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
      "confidence_bp,evidence_key,detail_json) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) "
      "ON CONFLICT(media_id,evidence_key,normalized_code) DO UPDATE SET "
      "run_id=excluded.run_id,raw_text=excluded.raw_text,"
      "confidence_bp=excluded.confidence_bp,detail_json=excluded.detail_json"));
  for (const CandidateRow& row : rows) {
    const CodeCandidate& c = row.candidate;
    insert->bind(1, media_id)
        .bind(2, run_id)
        .bind(3, std::string_view(c.raw_text))
        .bind(4, std::string_view(c.normalized_code))
        .bind(5, candidate_source_name(c.source))
        .bind(6, int64_t{c.confidence_bp})
        .bind(7, std::string_view(c.evidence_key))
        .bind(8, std::string_view(row.detail_json));
    TRY(insert->run());
    insert->reset();
  }
  return {};
}

std::optional<std::string> pick_selected_candidate(std::span<const CodeCandidate> candidates) {
  std::optional<std::string> code = code_consensus(candidates);
  if (!code) return std::nullopt;
  bool path_seen = false;
  bool ocr_seen = false;
  for (const CodeCandidate& c : candidates) {
    if ((c.source == CandidateSource::kFilename || c.source == CandidateSource::kFolder) &&
        c.normalized_code == *code)
      path_seen = true;
    if (c.source == CandidateSource::kOcr &&
        (c.normalized_code == *code ||
         std::find(c.alternative_codes.begin(), c.alternative_codes.end(), *code) !=
             c.alternative_codes.end()))
      ocr_seen = true;
  }
  if (path_seen && ocr_seen) return code;
  return std::nullopt;
}

CleanedTitle code_folder_title(std::string_view path, std::string_view code) {
  std::vector<PathPart> parts = split_path(path);
  // Walk from the parent of the file upwards; a component without a name
  // (the root, "..") ends the walk. A folder that names the code but whose
  // title is only a container or image-folder word ("RJ01234567 scans")
  // gives no title: the walk goes on to the next folder naming the code,
  // and without one the first such folder gives its circle alone.
  bool passed_over = false;
  CleanedTitle circle_only;
  for (size_t i = parts.size(); i-- > 1;) {
    const PathPart& folder = parts[i - 1];
    if (!folder.has_name) break;
    std::string name = utf8_lossy(folder.name);
    if (text::to_nfkc(name).find(code) == std::string::npos) continue;
    CleanedTitle cleaned = clean_work_title(name);
    if (!cleaned.title || !is_untitled_folder_name(*cleaned.title)) return cleaned;
    if (!passed_over) circle_only.circle = cleaned.circle;
    passed_over = true;
  }
  return circle_only;
}

std::optional<std::string> pick_ocr_title(std::span<const OcrTitleLine> lines,
                                          std::string_view current_title) {
  std::optional<std::string> best;
  size_t best_len = 0;
  for (const OcrTitleLine& line : lines) {
    const std::string text = utf8_lossy(line.text);
    const std::string_view trimmed = text::trim_white_space(text);
    const size_t n = text::count_scalars(trimmed);
    if (line.confidence_bp < 6000 || n < 3 || n > 60) continue;
    const std::string normalized = text::to_nfkc(trimmed);
    if (normalized.find(current_title) != std::string::npos) continue;
    if (re2::RE2::PartialMatch(normalized, bracketed_code_pattern())) continue;
    if (re2::RE2::PartialMatch(normalized, credit_prefix_pattern())) continue;
    if (2 * text::count_alphabetic(trimmed) < n) continue;
    if (!best || n > best_len) {
      best = std::string(trimmed);
      best_len = n;
    }
  }
  return best;
}

Result<bool, StorageError> retitle_work_from_ocr(sqlite3* tx, int64_t work_id,
                                                 std::string_view expected_title,
                                                 std::span<const OcrTitleLine> lines) {
  std::optional<std::string> title = pick_ocr_title(lines, expected_title);
  if (!title) return false;
  Statement update = TRY(Statement::prepare(tx,
                                            "UPDATE work SET title=?1,metadata_source='ocr' "
                                            "WHERE id=?2 AND catalog_state='local' AND title=?3"));
  update.bind(1, std::string_view(*title)).bind(2, work_id).bind(3, expected_title);
  TRY(update.run());
  return changed_rows(tx) == 1;
}

}  // namespace corvale::catalog
