/*
 * Reads the speech lines of a file's active run that still need translating, and counts how far
 * the track has come. The pending statement fetches each line together with the four texts before
 * it, and pending_after passes those through line_context to pick the context. progress_of uses
 * the same conditions for what is a speech line and what is translated, so a change to either rule
 * has to be made in both texts.
 */
#include "translation/stage/pending_lines.h"

#include <variant>

#include "storage/statement.h"
#include "text/unicode.h"
#include "transcript/line_check.h"

namespace corvale::translation::stage {

namespace {

// ?1 file, ?2 revision, ?3 target, ?4 model revision, ?5 limit, ?6 and ?7
// the cursor (NULL without one). The window spans every speech line of the
// run, translated or not, so the context is the dialogue as spoken.
constexpr std::string_view kPendingSql =
    "SELECT s.id,s.text,s.start_ms,s.p4,s.p3,s.p2,s.p1 FROM (\n"
    "  SELECT s.id AS id,s.text AS text,s.start_ms AS start_ms,lag(s.text,4) OVER w AS p4,"
    "lag(s.text,3) OVER w AS p3,lag(s.text,2) OVER w AS p2,lag(s.text,1) OVER w AS p1\n"
    "  FROM analysis_run r JOIN analysis_span s ON s.run_id=r.id\n"
    "  WHERE r.file_id=?1 AND r.file_revision=?2 AND r.active=1 AND s.kind='speech'\n"
    "  WINDOW w AS (ORDER BY s.start_ms,s.id)) s\n"
    "WHERE NOT EXISTS(SELECT 1 FROM transcript_translation t WHERE t.span_id=s.id AND "
    "t.target_lang=?3 AND t.model_revision IN (?4,'sidecar'))\n"
    "AND (?6 IS NULL OR s.start_ms>?6 OR (s.start_ms=?6 AND s.id>?7))\n"
    "ORDER BY s.start_ms,s.id LIMIT ?5";

// EXISTS gives 0 or 1, so the sum is the number of translated lines: five lines with three
// translated give (5, 3). Over no rows sum is NULL, which coalesce turns into 0.
constexpr std::string_view kProgressSql =
    "SELECT count(*),coalesce(sum(EXISTS(SELECT 1 FROM transcript_translation t WHERE "
    "t.span_id=s.id AND t.target_lang=?3 AND t.model_revision IN (?4,'sidecar'))),0)\n"
    "FROM analysis_run r JOIN analysis_span s ON s.run_id=r.id\n"
    "WHERE r.file_id=?1 AND r.file_revision=?2 AND r.active=1 AND s.kind='speech'";

}  // namespace

std::vector<std::string> line_context(const std::optional<std::string> (&preceding)[4]) {
  std::vector<std::string> kept;
  for (const auto& candidate : preceding) {
    if (!candidate) continue;
    const std::string_view trimmed = text::trim_white_space(*candidate);
    if (trimmed.empty()) continue;
    // Only the verdict of collapse_repeats is used. A line that passes is kept as its trimmed
    // original, not in collapsed form.
    if (std::holds_alternative<transcript::DropReason>(transcript::collapse_repeats(*candidate))) {
      continue;
    }
    kept.emplace_back(trimmed);
  }
  // Filtering comes before the cut, so a junk line does not use up a place: A, blank, C, D leaves
  // A, C, D and then C, D. The size check matters because end() - 2 is invalid with fewer than two
  // entries.
  if (kept.size() > 2) kept.erase(kept.begin(), kept.end() - 2);
  return kept;
}

// To page through a track, pass the (start_ms, id) of the last line handled as the next cursor.
// The cursor filter is applied outside the window, so the first line of a later page still gets
// its context from lines before the cursor.
Result<std::vector<PendingLine>, storage::StorageError> pending_after(
    const storage::Storage& storage, int64_t file_id, int64_t revision, std::string_view target,
    std::string_view model_revision, int64_t limit, std::optional<LineCursor> cursor) {
  return storage::read_leased(
      storage, "corvale::translation::stage::pending_after::{{closure}}::{{closure}}",
      [&](sqlite3* db) -> Result<std::vector<PendingLine>, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kPendingSql));
        st.bind(1, file_id)
            .bind(2, revision)
            .bind(3, target)
            .bind(4, model_revision)
            .bind(5, limit);
        // Without a cursor both are NULL and the `?6 IS NULL` branch lets every line through. The
        // id settles equal times: after (1000, 4), a line (1000, 9) is still returned.
        st.bind(6, cursor ? std::optional<int64_t>(cursor->first) : std::nullopt);
        st.bind(7, cursor ? std::optional<int64_t>(cursor->second) : std::nullopt);
        std::vector<PendingLine> lines;
        while (TRY(st.step())) {
          PendingLine line;
          line.id = TRY(st.integer(0));
          line.text = TRY(st.text(1));
          line.start_ms = TRY(st.integer(2));
          std::optional<std::string> preceding[4];
          // Columns 3 to 6 are p4 to p1, the oldest first, which is the order line_context relies
          // on when it keeps the last two.
          for (int i = 0; i < 4; ++i) preceding[i] = TRY(st.optional_text(3 + i));
          line.context = line_context(preceding);
          lines.push_back(std::move(line));
        }
        return lines;
      });
}

Result<LineProgress, storage::StorageError> progress_of(const storage::Storage& storage,
                                                        int64_t file_id, int64_t revision,
                                                        std::string_view target,
                                                        std::string_view model_revision) {
  return storage::read_leased(
      storage, "corvale::translation::stage::progress_of::{{closure}}::{{closure}}",
      [&](sqlite3* db) -> Result<LineProgress, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(db, kProgressSql));
        st.bind(1, file_id).bind(2, revision).bind(3, target).bind(4, model_revision);
        // An aggregate without GROUP BY yields a row even for an empty track, so no row here is an
        // error and not (0, 0).
        if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
        return LineProgress{TRY(st.integer(0)), TRY(st.integer(1))};
      });
}

}  // namespace corvale::translation::stage
