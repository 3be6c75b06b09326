// Favourite flags of media items: one item (set_favorite) or every item of
// a list of works (set_works_favorite).
//
// set_favorite is one write transaction that always raises the item's
// `revision` and sets `updated_ms`, even when the flag already has the
// value; an id that names no item is MEDIA_MISSING and changes nothing.
//
// set_works_favorite takes the list of work ids as storage::check_id_list
// returns it (the caller refuses a bad list before any write), takes one
// time stamp for the whole call and changes only items whose flag differs,
// at most kFavoriteBatchRows in each write transaction, until a batch
// changes fewer. Batches are transactions of their own: a failed batch
// ends the call with its error and leaves the earlier batches committed.
// The ids enter the SQL text only as integers (storage::join_ids).
//
//   auto changed = co_await set_works_favorite(state.storage, *ids, true, state.clock);
//   if (changed) publish_library_progress(state);   // changed->total
//
// Neither publishes the library progress; the commands do that on success.
#pragma once  // Map: docs/architecture.md#catalog

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog {

// Most media items one batch of set_works_favorite changes.
inline constexpr int64_t kFavoriteBatchRows = 500;

// The code of an item that is not there.
inline constexpr std::string_view kFavoriteMediaMissing = "MEDIA_MISSING";

// set_favorite's statement inside the caller's transaction: exactly one
// changed row, or the coded error MEDIA_MISSING.
Result<void, storage::StorageError> write_favorite(sqlite3* db, int64_t media_id, bool favorite,
                                                   int64_t now_ms);

// One batch inside the caller's transaction: the number of items changed.
// `id_list` is the text of storage::join_ids.
Result<int64_t, storage::StorageError> write_works_favorite_batch(sqlite3* db,
                                                                  std::string_view id_list,
                                                                  bool favorite, int64_t now_ms);

// write_favorite as one write transaction, stamped by `clock` inside it.
asio::awaitable<Result<void, storage::StorageError>> set_favorite(
    storage::Storage storage, int64_t media_id, bool favorite, std::shared_ptr<const Clock> clock);

struct WorksFavoriteOutcome {
  int64_t total = 0;             // items changed in all batches
  std::vector<int64_t> batches;  // items changed by each batch, in order
};

asio::awaitable<Result<WorksFavoriteOutcome, storage::StorageError>> set_works_favorite(
    storage::Storage storage, std::vector<int64_t> work_ids, bool favorite,
    std::shared_ptr<const Clock> clock);

}  // namespace corvale::catalog
