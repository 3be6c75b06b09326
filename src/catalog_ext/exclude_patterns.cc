/*
 * Lists, adds and deletes the stored scan patterns. The three bodies work on the connection they
 * are given and open no transaction, so the caller decides what commits together; the awaited list
 * runs the read body on a lease of its own.
 */
#include "catalog_ext/exclude_patterns.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog_ext {

using storage::StorageError;

namespace {

// The 500 repeats kExcludePatternListLimit as a literal, so the two have to change together.
constexpr char kListSql[] = "SELECT id,pattern FROM scan_exclude_pattern ORDER BY id LIMIT 500";
constexpr char kInsertSql[] =
    "INSERT INTO scan_exclude_pattern(pattern,added_ms) VALUES(?1,?2) ON CONFLICT(pattern) DO "
    "NOTHING";
constexpr char kIdSql[] = "SELECT id FROM scan_exclude_pattern WHERE pattern=?1";
constexpr char kDeleteSql[] = "DELETE FROM scan_exclude_pattern WHERE id=?1";

}  // namespace

Result<std::vector<ExcludePatternRow>, StorageError> read_exclude_patterns(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, kListSql));
  return st.collect_rows([](storage::Statement& s) -> Result<ExcludePatternRow, StorageError> {
    return ExcludePatternRow{TRY(s.integer(0)), TRY(s.text(1))};
  });
}

Result<int64_t, StorageError> insert_exclude_pattern(sqlite3* db, std::string_view pattern,
                                                     int64_t now_ms) {
  auto insert = TRY(storage::Statement::prepare(db, kInsertSql));
  insert.bind(1, pattern).bind(2, now_ms);
  TRY(insert.run());
  // The id is looked up by the text because an insert that hits the conflict adds no row, and
  // SQLite's last insert rowid would then belong to an earlier insert.
  auto select = TRY(storage::Statement::prepare(db, kIdSql));
  select.bind(1, pattern);
  // After the insert the text must be there, whether new or old, so a missing row is reported as
  // an error.
  if (!TRY(select.step())) return Err{StorageError{storage::sqlite_no_row()}};
  return select.integer(0);
}

Result<void, StorageError> delete_exclude_pattern(sqlite3* db, int64_t id) {
  auto st = TRY(storage::Statement::prepare(db, kDeleteSql));
  st.bind(1, id);
  return st.run();
}

namespace settings {

asio::awaitable<Result<std::vector<ExcludePatternRow>, StorageError>> list_exclude_patterns(
    storage::Storage storage) {
  auto call = storage::read_on_lease(std::move(storage),
                                     "corvale::catalog_ext::settings::list_exclude_patterns",
                                     &read_exclude_patterns);
  co_return co_await std::move(call);
}

}  // namespace settings

}  // namespace corvale::catalog_ext
