#include "catalog/playback_file.h"

#include <string_view>

#include "storage/statement.h"

namespace corvale::catalog {
namespace {

using storage::Statement;
using storage::StorageError;

constexpr std::string_view kCoverSql =
    "SELECT coalesce((SELECT cover.id FROM media_item m JOIN media_item cover ON "
    "cover.work_id=m.work_id AND cover.role='cover' WHERE m.id=?1 ORDER BY cover.id LIMIT 1),?1)";

constexpr std::string_view kFileSql =
    "SELECT f.id,f.revision,r.native_path,f.relative_path,f.byte_size,f.mtime_ns,m.kind FROM "
    "file_entry f JOIN library_root r ON r.id=f.root_id JOIN media_item m ON m.id=f.media_id "
    "WHERE f.media_id=?1 AND f.is_primary=1 AND f.state='present'";

std::string blob_bytes(const storage::Blob& blob) {
  return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

}  // namespace

Result<PlaybackFileRow, StorageError> read_playback_file_row(sqlite3* db, int64_t media_id,
                                                             bool cover_fallback) {
  int64_t id = media_id;
  if (cover_fallback) {
    auto cover = TRY(Statement::cached(db, kCoverSql));
    cover->bind(1, media_id);
    if (!TRY(cover->step())) return Err{StorageError{storage::sqlite_no_row()}};
    id = TRY(cover->integer(0));
  }
  auto file = TRY(Statement::cached(db, kFileSql));
  file->bind(1, id);
  if (!TRY(file->step())) return Err{StorageError{storage::sqlite_no_row()}};
  PlaybackFileRow row;
  row.file_id = TRY(file->integer(0));
  row.revision = TRY(file->integer(1));
  row.root_blob = blob_bytes(TRY(file->blob(2)));
  row.relative_blob = blob_bytes(TRY(file->blob(3)));
  row.byte_size = TRY(file->integer(4));
  row.mtime_ns = TRY(file->integer(5));
  row.kind = TRY(file->text(6));
  return row;
}

}  // namespace corvale::catalog
