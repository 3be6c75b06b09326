/*
 * Moves the value 2 of subtitle_wanted, the focus, from one media row to another. Both entry
 * points share the lowering step and run it before they raise the new row; they expect to run
 * inside the caller's write transaction, so that no reader sees the moment without a focus.
 */
#include "translation/requests/focus_writes.h"

#include <string>
#include <string_view>

#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

namespace {

// Excluding the new id leaves a row that already holds the focus untouched.
constexpr std::string_view kLowerOtherFocus =
    "UPDATE media_item SET subtitle_wanted=1 WHERE subtitle_wanted=2 AND id<>?1";

Result<void, StorageError> lower_other_focus(sqlite3* db, int64_t media_id) {
  auto st = TRY(Statement::prepare(db, kLowerOtherFocus));
  st.bind(1, media_id);
  return st.run();
}

}  // namespace

Result<std::optional<int64_t>, StorageError> pick_focus_track(sqlite3* db, int64_t work_id) {
  const std::string ready = requests::subtitle_ready_sql(requests::kMediaIdExpr);
  const std::string translate_failed = requests::translate_failed_sql(requests::kMediaIdExpr);
  const std::string audio_failed = requests::audio_job_state_sql(requests::AudioStates::Failed);
  const std::string audio_done = requests::audio_job_state_sql(requests::AudioStates::Done);
  // A failed audio job rules a track out only while no audio job of it is done, so a successful
  // rerun outweighs an older failure. The EXISTS test in ORDER BY gives 0 or 1, and 0 sorts first:
  // if track 1 has its transcript and track 2 has none, track 2 is picked.
  const std::string sql =
      "SELECT m.id FROM media_item m JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND "
      "f.state='present' WHERE m.work_id=?1 AND m.kind IN ('audio','video') AND "
      "m.subtitle_wanted>0 AND NOT " +
      ready + " AND NOT (" + translate_failed + " OR (" + audio_failed + " AND NOT " + audio_done +
      ")) ORDER BY " + audio_done +
      ",coalesce(m.disc_number,1),coalesce(m.track_number,2147483647),m.id LIMIT 1";
  auto select = TRY(Statement::prepare(db, sql));
  select.bind(1, work_id);
  // Returning before the lowering step keeps the present focus when no track suits.
  if (!TRY(select.step())) return std::optional<int64_t>{};
  const int64_t picked = TRY(select.integer(0));
  TRY(lower_other_focus(db, picked));
  auto raise = TRY(Statement::prepare(db, "UPDATE media_item SET subtitle_wanted=2 WHERE id=?1"));
  raise.bind(1, picked);
  TRY(raise.run());
  return std::optional<int64_t>{picked};
}

Result<void, StorageError> write_focus_media(sqlite3* db, int64_t media_id, int64_t now_ms) {
  TRY(lower_other_focus(db, media_id));
  auto raise = TRY(Statement::prepare(
      db,
      "UPDATE media_item SET subtitle_wanted=2,subtitle_wanted_ms=?2 WHERE id=?1 AND kind IN "
      "('audio','video')"));
  raise.bind(1, media_id).bind(2, now_ms);
  return raise.run();
}

}  // namespace corvale::translation::requests
