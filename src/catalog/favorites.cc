/*
 * Sets or clears the favorite flag through two pairs: a plain function that runs one UPDATE on the
 * connection it is given, and a coroutine that wraps it in a lambda for storage::catalogue_write.
 * A statement error travels back through the lambda's Result and ends the coroutine. The coroutine
 * for many works repeats its write, and the rounds share one id text and one time stamp.
 */
#include "catalog/favorites.h"

#include <string>
#include <utility>

#include "base/clock.h"
#include "storage/awaited.h"
#include "storage/id_list.h"
#include "storage/statement.h"

namespace corvale::catalog {

using storage::Statement;
using storage::StorageError;

Result<void, StorageError> write_favorite(sqlite3* db, int64_t media_id, bool favorite,
                                          int64_t now_ms) {
  auto st = TRY(Statement::prepare(
      db, "UPDATE media_item SET favorite=?1,revision=revision+1,updated_ms=?2 WHERE id=?3"));
  st.bind(1, int64_t{favorite ? 1 : 0}).bind(2, now_ms).bind(3, media_id);
  TRY(st.run());
  // The update has no condition on the old flag, so zero rows mean that the id was not found.
  if (storage::changed_rows(db) != 1) return Err{storage::Refusal{kFavoriteMediaMissing}};
  return {};
}

Result<int64_t, StorageError> write_works_favorite_batch(sqlite3* db, std::string_view id_list,
                                                         bool favorite, int64_t now_ms) {
  // The inner SELECT picks only rows whose flag still differs, so rows changed by one batch drop
  // out of the next and no offset is kept.
  const std::string sql =
      "UPDATE media_item SET favorite=?1,revision=revision+1,updated_ms=?2 WHERE id IN (SELECT "
      "id FROM media_item WHERE work_id IN (" +
      std::string(id_list) + ") AND favorite<>?1 LIMIT " + std::to_string(kFavoriteBatchRows) + ")";
  auto st = TRY(Statement::prepare(db, sql));
  st.bind(1, int64_t{favorite ? 1 : 0}).bind(2, now_ms);
  TRY(st.run());
  return storage::changed_rows(db);
}

asio::awaitable<Result<void, StorageError>> set_favorite(storage::Storage storage, int64_t media_id,
                                                         bool favorite,
                                                         std::shared_ptr<const Clock> clock) {
  auto write = [media_id, favorite, clock](sqlite3* db) -> Result<bool, StorageError> {
    TRY(write_favorite(db, media_id, favorite, stamp_ms(*clock)));
    return true;
  };
  auto written_call = storage::catalogue_write(storage, std::move(write));
  auto written = co_await std::move(written_call);
  if (!written) co_return Err{std::move(written).error()};
  co_return Result<void, StorageError>{};
}

asio::awaitable<Result<WorksFavoriteOutcome, StorageError>> set_works_favorite(
    storage::Storage storage, std::vector<int64_t> work_ids, bool favorite,
    std::shared_ptr<const Clock> clock) {
  const std::string id_list = storage::join_ids(work_ids);
  const int64_t now_ms = stamp_ms(*clock);

  WorksFavoriteOutcome outcome;
  for (;;) {
    auto batch = [id_list, favorite, now_ms](sqlite3* db) -> Result<int64_t, StorageError> {
      return write_works_favorite_batch(db, id_list, favorite, now_ms);
    };
    auto changed_call = storage::catalogue_write(storage, std::move(batch));
    auto changed = co_await std::move(changed_call);
    if (!changed) co_return Err{std::move(changed).error()};
    outcome.total += *changed;
    outcome.batches.push_back(*changed);
    // A full batch may have left rows behind. With 1000 rows to change the rounds give 500, 500
    // and 0, so the last entry of batches can be zero.
    if (*changed < kFavoriteBatchRows) break;
  }
  co_return outcome;
}

}  // namespace corvale::catalog
