// The file a media item plays from, as the catalogue stores it: its
// present primary file entry with the library root's path, both paths
// still the stored blobs.
//
//   auto read = load_playback_file(storage, label, media_id, true,
//       [](PlaybackFileRow row) -> Result<Source, StorageError> { ... decode ... });
//   Source source = TRY(co_await std::move(read));
//
// With `cover_fallback` the item is first replaced by the lowest-id cover
// item of its work, when there is one. No item, or no present primary
// file: the no-row failure.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "storage/awaited.h"
#include "storage/read_pool.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

struct PlaybackFileRow {
  int64_t file_id = 0;
  int64_t revision = 0;
  std::string root_blob;      // library_root.native_path
  std::string relative_blob;  // file_entry.relative_path
  int64_t byte_size = 0;
  int64_t mtime_ns = 0;  // nanoseconds since the Unix epoch
  std::string kind;      // "audio", "video" or "image"
};

// The read on `db` (a read lease's connection), on cached statements.
Result<PlaybackFileRow, storage::StorageError> read_playback_file_row(sqlite3* db,
                                                                      int64_t media_id,
                                                                      bool cover_fallback);

// read_playback_file_row on a read lease labelled `label`, then
// `finish(row)` (returning a Result<T, StorageError>) in the same blocking
// task, before the lease goes back: what the caller makes of the row is
// made off the runtime too.
template <class F>
auto load_playback_file(storage::Storage storage, storage::ReadLabel label, int64_t media_id,
                        bool cover_fallback, F finish) {
  return storage::read_on_lease(
      std::move(storage), label,
      [media_id, cover_fallback, finish = std::move(finish)](
          sqlite3* db) mutable -> std::invoke_result_t<F&, PlaybackFileRow> {
        PlaybackFileRow row = TRY(read_playback_file_row(db, media_id, cover_fallback));
        return finish(std::move(row));
      });
}

}  // namespace corvale::catalog
