// The subtitle focus row a playback start moves: the media item the user
// plays becomes the one item with subtitle_wanted 2, when it wants
// subtitles at all.
//
//   auto write = write_playback_focus(storage, last_focus, media_id);
//   bool applied = TRY(co_await std::move(write));
#pragma once

#include <sqlite3.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// The write body: nothing unless `last_focus` still holds media_id and the
// item is an audio or video item that wants subtitles; then every other
// focus row goes back to 1 and the item to 2. True when applied.
Result<bool, storage::StorageError> apply_playback_focus(sqlite3* db,
                                                         const std::atomic<int64_t>& last_focus,
                                                         int64_t media_id);

// apply_playback_focus as one write transaction of the default budget;
// `last_focus` is read inside the transaction and kept alive until it ends.
asio::awaitable<Result<bool, storage::StorageError>> write_playback_focus(
    storage::Storage storage, std::shared_ptr<const std::atomic<int64_t>> last_focus,
    int64_t media_id);

}  // namespace corvale::catalog
