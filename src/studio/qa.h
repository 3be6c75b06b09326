// Subtitle QA: the checks every line of a project goes through, reported as
// a flat list of findings in line order and, within a line, in the order of
// the checks. Nothing is stored or changed.
//
// A line's text is its edit when it has one (also an empty one), else its
// machine text when not empty, else "". The checks, per line:
//   EMPTY (error)         the trimmed text is empty; no other check runs
//   UNTRANSLATED (error)  the normalized text equals the normalized source,
//                         the source holds kana or CJK ideographs and the
//                         target tag is not exactly "ja"
//   UNTRANSLATED (warn.)  "kana N": 2 or more kana left in the text, when
//                         the primary subtag is neither "ja" nor "zh" and
//                         the error above did not fire
//   TOO_LONG (warning)    "N/max": the first subtitle line (split at LF, a
//                         CR before the LF dropped) over max_chars
//   CPS (warning)         "18.0/17": more than 8 visible characters read
//                         faster than max_cps
//   SHORT (warning)       "500ms": shown for less than 700 ms
//   OVERLAP (error)       "120ms": the previous line of the same media item
//                         ends after this one starts
//   GLOSSARY (warning)    "source → target": a term's source is in the
//                         source, its target not in the text (normalized)
//   NUMBERS (warning)     "3,5 ≠ 3": the digit runs differ
//   INCONSISTENT (warn.)  "#span": an earlier line with the same normalized
//                         source of 4 or more characters was translated
//                         differently
//
//   auto issues = co_await run_project_qa(storage, project_id);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "studio/glossary.h"
#include "studio/lines.h"

namespace corvale::studio {

struct QaIssue {
  int64_t span_id = 0;
  std::string code;
  std::string severity;  // "error" or "warning"
  std::string detail;

  friend bool operator==(const QaIssue&, const QaIssue&) = default;
};
CORVALE_JSON_RECORD(QaIssue, "QaIssue", CORVALE_FIELD(span_id), CORVALE_FIELD(code),
                    CORVALE_FIELD(severity), CORVALE_FIELD(detail));

// One line as the checks see it.
struct QaLine {
  int64_t span_id = 0;
  int64_t media_id = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string source;
  std::string text;
};

// (term source, term target), as stored.
using GlossaryPair = std::pair<std::string, std::string>;

struct QaLimits {
  uint32_t max_chars = 42;
  double max_cps = 17;
};

// By the tag's part before the first "-": "ko" 20 and 12, "zh" 16 and 9,
// "ja" 20 and 9, anything else 42 and 17.
QaLimits qa_limits(std::string_view target_lang);

// NFKC, full lower case (final sigma in context), White_Space runs as one
// space, no space at either end.
std::string qa_normalize(std::string_view text);

// The maximal runs of ASCII digits of the NFKC text, sorted by bytes,
// duplicates kept.
std::vector<std::string> digit_runs(std::string_view text);

QaLine qa_line(const StudioLine& line);
std::vector<GlossaryPair> glossary_pairs(const std::vector<GlossaryTerm>& terms);

// The findings of the lines (in line order) for the target language.
std::vector<QaIssue> check_subtitle_lines(const std::vector<QaLine>& lines,
                                          std::string_view target_lang,
                                          const std::vector<GlossaryPair>& glossary);

// The project (PROJECT_MISSING), its lines and its glossary, read one after
// the other, then the checks.
asio::awaitable<Result<std::vector<QaIssue>, storage::StorageError>> run_project_qa(
    storage::Storage storage, int64_t project_id);

}  // namespace corvale::studio
