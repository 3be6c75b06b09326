/*
 * Two catalogue queries on one connection build the pack data: the credited names first, then the
 * files, whose two stored path parts are decoded and joined. The awaitable pack runs the same read
 * on a lease. The first failing prepare, step, column read or decode ends the read, so a caller
 * gets both halves or neither.
 */
#include "studio/pack_data.h"

#include <utility>

#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::studio {
namespace {

using storage::Statement;
using storage::StorageError;

// The decoder's error becomes a storage error here, so that TRY can pass it on unchanged from
// read_pack_data.
Result<std::string, StorageError> decoded_path(const storage::Blob& blob) {
  auto path = scan::decode_path_blob(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  if (!path.ok()) return Err{scan::to_storage_error(path.error())};
  return std::move(path).value();
}

}  // namespace

Result<PackData, StorageError> read_pack_data(sqlite3* db, int64_t work_id) {
  PackData data;
  auto actors = TRY(Statement::prepare(
      db,
      "SELECT p.name FROM work_credit wc JOIN contributor p ON p.id=wc.contributor_id "
      "WHERE wc.work_id=?1 AND wc.role='voice_actor' ORDER BY p.name"));
  actors.bind(1, work_id);
  data.voice_actors =
      TRY(actors.collect_rows([](Statement& row) { return row.text(0); }));

  // Inner joins: a media item without a present primary file yields no row and so has no key in
  // the map, which a lookup by media id must allow for.
  auto files = TRY(Statement::prepare(
      db,
      "SELECT m.id, r.native_path, f.relative_path, f.byte_size, f.duration_ms FROM media_item m "
      "JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND f.state='present' "
      "JOIN library_root r ON r.id=f.root_id WHERE m.work_id=?1"));
  files.bind(1, work_id);
  while (TRY(files.step())) {
    const int64_t media_id = TRY(files.integer(0));
    const std::string root = TRY(decoded_path(TRY(files.blob(1))));
    const std::string relative = TRY(decoded_path(TRY(files.blob(2))));
    PackTrackFile file;
    file.path = scan::path_join(root, relative);
    file.byte_size = TRY(files.integer(3));
    file.duration_ms = TRY(files.optional_integer(4));
    // A plain insert would keep the first row of a repeated media id; assigning makes the later
    // one replace it.
    data.files.insert_or_assign(media_id, std::move(file));
  }
  return data;
}

asio::awaitable<Result<PackData, StorageError>> pack(storage::Storage storage, int64_t work_id) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::studio::pack",
                                     [work_id](sqlite3* db) { return read_pack_data(db, work_id); });
  co_return co_await std::move(read);
}

}  // namespace corvale::studio
