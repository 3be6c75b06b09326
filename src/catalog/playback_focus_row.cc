#include "catalog/playback_focus_row.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog {

using storage::Statement;
using storage::StorageError;

Result<bool, StorageError> apply_playback_focus(sqlite3* db, const std::atomic<int64_t>& last_focus,
                                                int64_t media_id) {
  if (last_focus.load() != media_id) return false;
  auto wanted = TRY(Statement::cached(
      db,
      "SELECT EXISTS(SELECT 1 FROM media_item WHERE id=?1 AND subtitle_wanted>0 AND kind IN "
      "('audio','video'))"));
  wanted->bind(1, media_id);
  if (!TRY(wanted->step()) || TRY(wanted->integer(0)) == 0) return false;
  auto lower = TRY(Statement::cached(
      db, "UPDATE media_item SET subtitle_wanted=1 WHERE subtitle_wanted=2 AND id<>?1"));
  lower->bind(1, media_id);
  TRY(lower->run());
  auto raise = TRY(Statement::cached(db, "UPDATE media_item SET subtitle_wanted=2 WHERE id=?1"));
  raise->bind(1, media_id);
  TRY(raise->run());
  return true;
}

// The call is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<Result<bool, StorageError>> write_playback_focus(
    storage::Storage storage, std::shared_ptr<const std::atomic<int64_t>> last_focus,
    int64_t media_id) {
  auto write = storage::catalogue_write(std::move(storage), [last_focus, media_id](sqlite3* db) {
    return apply_playback_focus(db, *last_focus, media_id);
  });
  co_return co_await std::move(write);
}

}  // namespace corvale::catalog
