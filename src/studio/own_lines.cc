/*
 * Counts, switches, deletes and writes the user's own translation rows, which differ from machine
 * rows only in their model_revision. The reads and writes that start from a media item share one
 * subquery for its current speech spans, while write_own_lines works on the span ids it is given.
 * Each write goes through the catalogue writer as a lambda that receives the connection. Applying
 * a project first reads its language and lines, then hands the edited lines to write_own_lines
 * batch by batch.
 */
#include "studio/own_lines.h"

#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/writer_thread.h"
#include "studio/current_spans.h"
#include "studio/lines.h"
#include "studio/projects.h"
#include "studio/studio_text.h"
#include "studio/studio_writes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

namespace {

// The ids of the item's current speech spans, as a subquery.
std::string current_span_ids() {
  // The inner query takes the media id as ?1, so a statement that embeds this text must bind the
  // media id there and number its own parameters from ?2. The outer SELECT narrows the result to
  // the single column that IN requires.
  return "SELECT id FROM (" + std::string(kCurrentSpeechSpansSql) + ")";
}

}  // namespace

Result<OwnSubtitleState, StorageError> read_own_subtitle_state(sqlite3* db, int64_t media_id,
                                                               std::string_view language) {
  // A comparison counts as 1 or 0, so each sum counts the rows of one revision; coalesce turns the
  // NULL that sum gives over no rows into 0. The CASE has no ELSE, so own and parked rows become
  // NULL, which count skips. Example: span 7 with an 'own' row and two machine rows, and span 8
  // with an 'own-off' row, give own 1, parked 1, machine 1.
  const std::string sql =
      "SELECT coalesce(sum(t.model_revision=?3),0),coalesce(sum(t.model_revision=?4),0),"
      "count(DISTINCT CASE WHEN t.model_revision NOT IN (?3,?4) THEN t.span_id END) "
      "FROM transcript_translation t WHERE t.target_lang=?2 AND t.span_id IN (" +
      current_span_ids() + ")";
  auto st = TRY(Statement::prepare(db, sql));
  st.bind(1, media_id).bind(2, language).bind(3, kOwnRevision).bind(4, kParkedRevision);
  // An aggregate without GROUP BY yields exactly one row, even over an empty table, so only an
  // error needs handling here.
  TRY(st.step());
  OwnSubtitleState state;
  state.own = TRY(st.integer(0));
  state.parked = TRY(st.integer(1));
  state.machine = TRY(st.integer(2));
  return state;
}

asio::awaitable<Result<OwnSubtitleState, StorageError>> own_subtitle_state(
    storage::Storage storage, int64_t media_id, std::string language) {
  // The lambda owns the language string because the reader takes only a view of it and runs later,
  // on the lease.
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::studio::own_subtitle_state",
      [media_id, language = std::move(language)](sqlite3* db) {
        return read_own_subtitle_state(db, media_id, language);
      });
  co_return co_await std::move(read);
}

asio::awaitable<Result<int64_t, StorageError>> show_own_lines(storage::Storage storage,
                                                              int64_t media_id,
                                                              std::string language, bool mine) {
  // Both views point at constants that live for the whole program, so the write lambda can capture
  // them as views; the language has to be moved in as a string.
  const std::string_view from = mine ? kParkedRevision : kOwnRevision;
  const std::string_view to = mine ? kOwnRevision : kParkedRevision;
  auto write = [media_id, language = std::move(language), from,
                to](sqlite3* db) -> Result<int64_t, StorageError> {
    // When a span holds both revisions, the moved row wins and the other text is gone. With own
    // "A" and parked "B", mine=true leaves only "B" as 'own', so a later switch back parks "B" and
    // does not restore "A".
    const std::string sql =
        "UPDATE OR REPLACE transcript_translation SET model_revision=?4 "
        "WHERE target_lang=?2 AND model_revision=?3 AND span_id IN (" +
        current_span_ids() + ")";
    auto st = TRY(Statement::prepare(db, sql));
    st.bind(1, media_id).bind(2, std::string_view(language)).bind(3, from).bind(4, to);
    TRY(st.run());
    // changed_rows is given only the connection, so it must be asked before another statement
    // changes rows on it.
    return storage::changed_rows(db);
  };
  auto moved = storage::catalogue_write_again(std::move(storage), std::move(write),
                                              storage::kLongWriteBudget);
  co_return co_await std::move(moved);
}

asio::awaitable<Result<int64_t, StorageError>> remove_own_lines(storage::Storage storage,
                                                                int64_t media_id,
                                                                std::string language) {
  auto write = [media_id,
                language = std::move(language)](sqlite3* db) -> Result<int64_t, StorageError> {
    // Both revisions go, in use and parked; machine rows of the language stay and are what remains
    // to show.
    const std::string sql =
        "DELETE FROM transcript_translation WHERE target_lang=?2 AND model_revision IN (?3,?4) "
        "AND span_id IN (" +
        current_span_ids() + ")";
    auto st = TRY(Statement::prepare(db, sql));
    st.bind(1, media_id)
        .bind(2, std::string_view(language))
        .bind(3, kOwnRevision)
        .bind(4, kParkedRevision);
    TRY(st.run());
    return storage::changed_rows(db);
  };
  auto removed = storage::catalogue_write_again(std::move(storage), std::move(write),
                                                storage::kLongWriteBudget);
  co_return co_await std::move(removed);
}

// Deleting before inserting lets a span that already has an own or parked row take the new text.
// If a span id occurs twice in lines, the second pass deletes the row of the first: the last text
// stays, yet both inserts are counted. Nothing is undone here on an error, so the caller's
// transaction has to cover the whole call.
Result<int64_t, StorageError> write_own_lines(sqlite3* db, std::string_view language,
                                              const std::vector<OwnLine>& lines,
                                              int64_t created_ms) {
  auto del = TRY(Statement::cached(db,
                                   "DELETE FROM transcript_translation WHERE span_id=?1 AND "
                                   "target_lang=?2 AND model_revision IN (?3,?4)"));
  auto insert = TRY(Statement::cached(
      db,
      "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
      "VALUES(?1,?2,?3,?4,?5)"));
  int64_t inserted = 0;
  for (const auto& [span_id, text] : lines) {
    del->reset();
    del->bind(1, span_id).bind(2, language).bind(3, kOwnRevision).bind(4, kParkedRevision);
    TRY(del->run());
    // The shortened text is a named string so that the view bound below stays valid until the
    // insert has run.
    const std::string stored = first_chars(text, kOwnLineChars);
    insert->reset();
    insert->bind(1, span_id)
        .bind(2, language)
        .bind(3, kOwnRevision)
        .bind(4, std::string_view(stored))
        .bind(5, created_ms);
    TRY(insert->run());
    inserted += storage::changed_rows(db);
  }
  return inserted;
}

asio::awaitable<Result<int64_t, StorageError>> apply_project_to_player(
    storage::Storage storage, int64_t project_id, std::shared_ptr<const Clock> clock) {
  // The summary comes first because it supplies the target language and stops the call with its
  // error before any lines are read.
  auto summary_call = project_summary(storage, project_id);
  auto summary = co_await std::move(summary_call);
  if (!summary) co_return Err{std::move(summary).error()};
  auto read_call = lines(storage, project_id);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{std::move(read).error()};

  std::vector<OwnLine> work;
  // The edits are moved out of the list, so its edit texts must not be used after this loop.
  for (StudioLine& line : *read)
    if (line.edit && !is_blank(*line.edit)) work.emplace_back(line.span_id, std::move(*line.edit));
  if (work.empty()) co_return int64_t{0};

  // The lambda runs once for each batch and reads the clock each time: 450 lines make batches of
  // 200, 200 and 50, with three stamps. It holds the clock by shared pointer, so the clock lives
  // as long as the lambda does.
  auto written = write_in_batches(
      std::move(storage), std::move(work), kApplyBatchLines,
      [language = summary->target_lang, clock](sqlite3* db, const std::vector<OwnLine>& batch) {
        return write_own_lines(db, language, batch, stamp_ms(*clock));
      });
  co_return co_await std::move(written);
}

}  // namespace corvale::studio
