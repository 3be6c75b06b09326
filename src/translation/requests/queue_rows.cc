/*
 * Turns single result rows into records by column position and finds what to show for a queue
 * row's work. The readers hold no state: the caller's statement keeps the place in the result, and
 * an empty optional ends the loop. The work lookup runs one cached statement and falls back to the
 * caller's title when there is no work to read.
 */
#include "translation/requests/queue_rows.h"

#include <utility>

#include "catalog/code_named_title.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

RowStep<RunningTrackRow> running_track_row_step(Statement& st) {
  if (!TRY(st.step())) return std::optional<RunningTrackRow>{};
  // The order of these reads must match the SELECT: columns 5 and 6 are the two progress values
  // the caller's statement puts last.
  return RunningTrackRow{
      TRY(st.integer(0)),          TRY(st.optional_integer(1)), TRY(st.text(2)),
      TRY(st.optional_integer(3)), TRY(st.optional_integer(4)), TRY(st.optional_integer(5)),
      TRY(st.optional_integer(6))};
}

RowStep<QueueRow> queue_row_step(Statement& st) {
  if (!TRY(st.step())) return std::optional<QueueRow>{};
  return QueueRow{TRY(st.integer(0)), TRY(st.optional_integer(1)), TRY(st.integer(2)) != 0};
}

RowStep<TrackStateRow> track_subtitle_states_row_step(Statement& st) {
  if (!TRY(st.step())) return std::optional<TrackStateRow>{};
  return TrackStateRow{TRY(st.integer(0)), TRY(st.text(1)), TRY(st.optional_integer(2)),
                       TRY(st.optional_integer(3))};
}

RowStep<WantedRow> subtitle_wanted_row_step(Statement& st) {
  if (!TRY(st.step())) return std::optional<WantedRow>{};
  return WantedRow{TRY(st.integer(0)), TRY(st.integer(1)), TRY(st.optional_integer(2))};
}

Result<WorkDetails, StorageError> queue_work_details(sqlite3* db, std::optional<int64_t> work_id,
                                                     std::string fallback_title) {
  WorkDetails fallback{std::move(fallback_title), std::nullopt, std::nullopt};
  if (!work_id) return fallback;
  // The two cover lookups differ: the id needs a present primary file, the path does not. A work
  // whose cover file is gone has no cover id but can still pass the stored path to the title.
  auto st = TRY(Statement::cached(
      db,
      "SELECT w.title,w.rj_code,\n"
      "(SELECT cm.id FROM media_item cm JOIN file_entry f ON f.media_id=cm.id AND f.is_primary=1 "
      "AND f.state='present' WHERE cm.work_id=w.id AND cm.role='cover' LIMIT 1),\n"
      "(SELECT f.relative_path FROM media_item cm JOIN file_entry f ON f.media_id=cm.id AND "
      "f.is_primary=1 WHERE cm.work_id=w.id AND cm.role='cover' LIMIT 1)\n"
      "FROM work w WHERE w.id=?1"));
  st->bind(1, *work_id);
  if (!TRY(st->step())) return fallback;
  const std::string title = TRY(st->text(0));
  auto code = TRY(st->optional_text(1));
  auto cover_id = TRY(st->optional_integer(2));
  auto cover_path = TRY(st->optional_blob(3));
  std::optional<std::span<const uint8_t>> path;
  // The span borrows the bytes of cover_path, so that variable has to live until the title is
  // built.
  if (cover_path) path = std::span<const uint8_t>(*cover_path);
  return WorkDetails{catalog::title_for_code_named_media(title, path), std::move(code), cover_id};
}

}  // namespace corvale::translation::requests
