#include "roots/exclusions.h"

#include <memory>
#include <utility>

#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::roots {

using storage::StorageError;

namespace {

constexpr char kExcludedRowsSql[] =
    "SELECT rowid,native_path,added_ms FROM excluded_root ORDER BY added_ms DESC,rowid DESC "
    "LIMIT 100000";
constexpr char kExclusionPathSql[] = "SELECT native_path FROM excluded_root WHERE rowid=?1";
constexpr char kDeleteExclusionSql[] = "DELETE FROM excluded_root WHERE rowid=?1";

using ReadPoolRef = std::shared_ptr<storage::ReadPool>;

Result<ExcludedRead, StorageError> read_exclusions(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, kExcludedRowsSql));
  auto rows = TRY(storage::collect_rows(st.get(), storage::next_id_blob_id_row));
  ExcludedRead read;
  read.rows.reserve(rows.size());
  for (auto& [id, blob, added_ms] : rows)
    read.rows.push_back(ExcludedRow{id, std::string(blob.begin(), blob.end()), added_ms});
  read.roots = TRY(load_root_paths(db));
  return read;
}

Result<RestoreRead, StorageError> read_restore(sqlite3* db, int64_t id) {
  auto st = TRY(storage::Statement::prepare(db, kExclusionPathSql));
  st.bind(1, id);
  RestoreRead read;
  if (TRY(st.step())) {
    const storage::Blob blob = TRY(st.blob(0));
    read.path_blob = std::string(blob.begin(), blob.end());
  }
  read.roots = TRY(load_root_paths(db));
  return read;
}

}  // namespace

asio::awaitable<Result<ExcludedRead, StorageError>> excluded_db(storage::Storage storage) {
  auto read = [](const ReadPoolRef& pool) -> Result<ExcludedRead, StorageError> {
    auto lease = TRY(storage::lease_read_connection(pool, "corvale::commands::works::excluded_db"));
    return read_exclusions(lease.connection());
  };
  auto call = storage::catalogue_task(storage, std::move(read));
  co_return co_await std::move(call);
}

asio::awaitable<Result<RestoreRead, StorageError>> restore_db(storage::Storage storage,
                                                              int64_t id) {
  auto read = [id](const ReadPoolRef& pool) -> Result<RestoreRead, StorageError> {
    auto lease = TRY(storage::lease_read_connection(pool, "corvale::commands::works::restore_db"));
    return read_restore(lease.connection(), id);
  };
  auto call = storage::catalogue_task(storage, std::move(read));
  co_return co_await std::move(call);
}

asio::awaitable<Result<void, StorageError>> delete_exclusion(storage::Storage storage,
                                                             int64_t id) {
  auto remove = [id](sqlite3* db) -> Result<bool, StorageError> {
    auto st = TRY(storage::Statement::prepare(db, kDeleteExclusionSql));
    st.bind(1, id);
    TRY(st.run());
    return true;
  };
  auto call = storage::catalogue_write(storage, std::move(remove));
  auto done = co_await std::move(call);
  if (!done) co_return Err{std::move(done).error()};
  co_return Result<void, StorageError>{};
}

}  // namespace corvale::roots
