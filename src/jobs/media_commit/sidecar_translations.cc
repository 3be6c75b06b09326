/*
 * Attaches subtitle cues to recognised speech by start time alone. The speech spans are read once,
 * then each cue of each track is matched against that list and inserted through one reused
 * statement. A failed insert ends the loop with its error, and the rows before it are undone only
 * by the caller's rollback.
 */
#include "jobs/media_commit/sidecar_translations.h"

#include <cstdlib>
#include <utility>

#include "storage/statement.h"

namespace corvale::jobs {

using storage::Statement;
using storage::StorageError;

namespace {

struct SpanStart {
  int64_t id = 0;
  int64_t start_ms = 0;
};

// Spans without a start are left out since they have no distance to a cue. The sort by start, then
// id, is what decides ties in nearest_span.
Result<std::vector<SpanStart>, StorageError> speech_spans(sqlite3* db, int64_t file_id,
                                                          int64_t revision) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT s.id, s.start_ms FROM analysis_span s JOIN analysis_run r ON r.id=s.run_id "
      "WHERE r.file_id=?1 AND r.file_revision=?2 AND r.active=1 AND s.kind='speech' "
      "AND s.start_ms IS NOT NULL ORDER BY s.start_ms, s.id"));
  st.bind(1, file_id).bind(2, revision);
  std::vector<SpanStart> spans;
  while (TRY(st.step())) spans.push_back({TRY(st.integer(0)), TRY(st.integer(1))});
  return spans;
}

// The span nearest `start_ms`; the first in order on a tie.
int64_t nearest_span(const std::vector<SpanStart>& spans, int64_t start_ms) {
  // Needs at least one span, as front() of an empty vector is undefined;
  // store_sidecar_translations returns before this when there are none.
  const SpanStart* best = &spans.front();
  uint64_t best_distance = static_cast<uint64_t>(std::llabs(best->start_ms - start_ms));
  for (const SpanStart& s : spans) {
    const uint64_t d = static_cast<uint64_t>(std::llabs(s.start_ms - start_ms));
    // Strictly less, so the earlier span wins a tie: with spans at 1000 and 3000, a cue at 2000 is
    // 1000 from both and stays with the first.
    if (d < best_distance) {
      best = &s;
      best_distance = d;
    }
  }
  return best->id;
}

}  // namespace

Result<void, StorageError> store_sidecar_translations(sqlite3* db, int64_t file_id,
                                                      int64_t file_revision,
                                                      const std::vector<TranslationTrack>& tracks,
                                                      int64_t created_ms) {
  const std::vector<SpanStart> spans = TRY(speech_spans(db, file_id, file_revision));
  if (spans.empty()) return {};
  // DO NOTHING skips uniqueness conflicts only; a language that fails the table's check still ends
  // the call with an error.
  auto st = TRY(Statement::prepare(
      db,
      "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
      "VALUES(?1,?2,'sidecar',?3,?4) ON CONFLICT DO NOTHING"));
  for (const TranslationTrack& track : tracks) {
    for (const records::TranscriptSegment& cue : track.cues) {
      // Cue starts beyond the signed range cannot come from a parsed file;
      // clamp rather than wrap.
      const int64_t start = cue.start_ms > static_cast<uint64_t>(INT64_MAX)
                                ? INT64_MAX
                                : static_cast<int64_t>(cue.start_ms);
      st.reset();
      st.bind(1, nearest_span(spans, start))
          .bind(2, std::string_view(track.target_lang))
          .bind(3, std::string_view(cue.text))
          .bind(4, created_ms);
      TRY(st.run());
    }
  }
  return {};
}

}  // namespace corvale::jobs
