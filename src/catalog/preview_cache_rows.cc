#include "catalog/preview_cache_rows.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog {

namespace {

constexpr std::string_view kThumbnailRowSql =
    "INSERT INTO derived_asset(file_id,file_revision,kind,recipe_version,cache_key,byte_size) "
    "SELECT ?1,?2,'thumbnail','ui-v1',?3,?4 WHERE EXISTS(SELECT 1 FROM file_entry WHERE id=?1 "
    "AND revision=?2) ON CONFLICT(cache_key) DO NOTHING";

constexpr std::string_view kWaveformRowSql =
    "INSERT INTO derived_asset(file_id,file_revision,kind,recipe_version,cache_key,byte_size) "
    "SELECT ?1,?2,'waveform','ui-v2',?3,?4 WHERE EXISTS(SELECT 1 FROM file_entry WHERE id=?1 "
    "AND revision=?2) ON CONFLICT(cache_key) DO NOTHING";

}  // namespace

Result<void, storage::StorageError> record_cache_file(sqlite3* db, std::string_view insert_sql,
                                                      const CacheFileRow& row) {
  auto st = TRY(storage::Statement::cached(db, insert_sql));
  st->bind(1, row.file_id).bind(2, row.revision).bind(3, row.cache_key).bind(4, row.byte_size);
  TRY(st->run());
  return {};
}

Result<void, storage::StorageError> record_thumbnail(sqlite3* db, const CacheFileRow& row) {
  return record_cache_file(db, kThumbnailRowSql, row);
}

Result<void, storage::StorageError> record_waveform_asset(sqlite3* db, const CacheFileRow& row) {
  return record_cache_file(db, kWaveformRowSql, row);
}

// The call is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<Result<void, storage::StorageError>> record_preview_asset(storage::Storage storage,
                                                                          RecordCacheFile record,
                                                                          CacheFileRow row) {
  auto write_row = storage::catalogue_write(
      std::move(storage), [record, row = std::move(row)](sqlite3* db) { return record(db, row); });
  co_return co_await std::move(write_row);
}

}  // namespace corvale::catalog
