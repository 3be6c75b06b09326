// The preview cache's rows in the catalogue table derived_asset: one row a
// cache file the preview workers made (thumbnails and waveforms), naming
// the source's file entry and revision, the cache file's name and length.
//
//   CacheFileRow row{file_id, revision, "thumb-812-3-v1.jpg", 5120};
//   auto recorded = co_await record_preview_asset(storage, record_thumbnail, row);
//
// Nothing here deletes a row; a row for a file entry that has moved on to
// another revision, or for a cache key recorded already, is not inserted.
#pragma once

#include <sqlite3.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// One derived_asset row: the cache file's source revision, its name (the
// row's cache_key) and its length.
struct CacheFileRow {
  int64_t file_id = 0;
  int64_t revision = 0;
  std::string cache_key;
  int64_t byte_size = 0;
};

// Runs `insert_sql` (an INSERT taking ?1 file id, ?2 revision, ?3 cache
// key, ?4 byte size) inside the caller's write transaction. How many rows it
// inserts is not looked at: the statements insert nothing when the file
// entry has moved on to another revision or the key exists already.
Result<void, storage::StorageError> record_cache_file(sqlite3* db, std::string_view insert_sql,
                                                      const CacheFileRow& row);

// The thumbnail's row: kind 'thumbnail', recipe 'ui-v1'.
Result<void, storage::StorageError> record_thumbnail(sqlite3* db, const CacheFileRow& row);

// The waveform's row: kind 'waveform', recipe 'ui-v2'.
Result<void, storage::StorageError> record_waveform_asset(sqlite3* db, const CacheFileRow& row);

// The write closure of one kind's row (record_thumbnail,
// record_waveform_asset).
using RecordCacheFile = Result<void, storage::StorageError> (*)(sqlite3* db,
                                                                const CacheFileRow& row);

// `record(row)` as one write transaction of the default budget.
asio::awaitable<Result<void, storage::StorageError>> record_preview_asset(storage::Storage storage,
                                                                          RecordCacheFile record,
                                                                          CacheFileRow row);

}  // namespace corvale::catalog
