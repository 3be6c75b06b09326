/*
 * Writes play activity as updates by id on the caller's connection. The row id that a start
 * returns comes back as `play_id` in later progress saves, which is how a receipt gathers its
 * time. Played time is added up in SQL, so saving the same delta twice counts it twice, while the
 * resume point and subtitle offset are overwritten.
 */
#include "catalog_ext/activity.h"

#include <sqlite3.h>

#include "storage/statement.h"

namespace corvale::catalog_ext {

using storage::StorageError;

namespace {

constexpr char kCountStartSql[] =
    "UPDATE media_item SET play_count=play_count+1,last_played_ms=?2 WHERE id=?1";
constexpr char kInsertReceiptSql[] =
    "INSERT INTO play_history(media_id,played_ms,duration_ms) VALUES(?1,?2,0)";
constexpr char kItemProgressSql[] =
    "UPDATE media_item SET resume_ms=?1,play_duration_ms=play_duration_ms+?2,last_played_ms=?3 "
    "WHERE id=?4";
// Matching `media_id` too keeps a receipt of another item untouched: the update then finds no row.
constexpr char kReceiptProgressSql[] =
    "UPDATE play_history SET duration_ms=duration_ms+?1 WHERE id=?2 AND media_id=?3";
constexpr char kOffsetSql[] = "UPDATE media_item SET subtitle_offset_ms=?1 WHERE id=?2";

}  // namespace

Result<int64_t, StorageError> start_play_receipt(sqlite3* db, int64_t media_id, int64_t now_ms) {
  auto count = TRY(storage::Statement::prepare(db, kCountStartSql));
  count.bind(1, media_id).bind(2, now_ms);
  TRY(count.run());
  // Must be read before the insert, which would replace the count; 0 means no item has this id.
  if (sqlite3_changes(db) != 1) return Err{storage::Refusal{kMediaMissingItem}};
  auto insert = TRY(storage::Statement::prepare(db, kInsertReceiptSql));
  insert.bind(1, media_id).bind(2, now_ms);
  // If this fails, the play count is already raised in the open transaction, so the caller has to
  // roll back.
  TRY(insert.run());
  return sqlite3_last_insert_rowid(db);
}

Result<void, StorageError> store_play_progress(sqlite3* db, const PlayProgress& progress,
                                               int64_t now_ms) {
  auto item = TRY(storage::Statement::prepare(db, kItemProgressSql));
  item.bind(1, progress.resume_ms)
      .bind(2, progress.played_delta_ms)
      .bind(3, now_ms)
      .bind(4, progress.media_id);
  TRY(item.run());
  if (!progress.play_id) return {};
  auto receipt = TRY(storage::Statement::prepare(db, kReceiptProgressSql));
  receipt.bind(1, progress.played_delta_ms).bind(2, *progress.play_id).bind(3, progress.media_id);
  return receipt.run();
}

Result<void, StorageError> store_subtitle_offset(sqlite3* db, int64_t media_id, int64_t offset_ms) {
  auto st = TRY(storage::Statement::prepare(db, kOffsetSql));
  st.bind(1, offset_ms).bind(2, media_id);
  return st.run();
}

}  // namespace corvale::catalog_ext
