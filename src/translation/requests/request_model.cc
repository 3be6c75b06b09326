/*
 * Answers where the queue stands by reading media_item and app_setting, and writes nothing. Each
 * plain function works on a connection the caller already holds, and a coroutine further down runs
 * it on a read lease, so the SQL stays in the plain functions. The two stamp reads share one
 * helper and differ in their SQL: one demands a waiting row that carries the stamp, the other does
 * not.
 */
#include "translation/requests/request_model.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"

namespace corvale::translation::requests {

namespace {

using storage::Statement;
using storage::StorageError;

// The setting is stored as JSON text, and the cast turns a bare number such as 5000 into an
// integer. SQLite casts text without a leading number to 0, not to NULL.
constexpr std::string_view kStoredStampSql =
    "SELECT CAST(value_json AS INTEGER) FROM app_setting WHERE key=?1";

// `sql` must select the wanted integer as its first column and take the setting key as ?1, because
// the bulk stamp key is bound here whatever the text is. No row is a normal answer and gives an
// empty optional, not an error.
Result<std::optional<int64_t>, StorageError> optional_integer_row(sqlite3* db,
                                                                  std::string_view sql) {
  auto st = TRY(Statement::prepare(db, sql));
  st.bind(1, kBulkStampKey);
  if (!TRY(st.step())) return std::optional<int64_t>{};
  return TRY(st.optional_integer(0));
}

}  // namespace

// Probes one millisecond at a time: with items at 100 and 101, a start of 100 gives 102. The
// search ends because the table holds finitely many times.
Result<int64_t, StorageError> first_free_request_time(sqlite3* db, int64_t start) {
  for (int64_t t = start;; ++t) {
    auto st = TRY(Statement::prepare(
        db, "SELECT EXISTS(SELECT 1 FROM media_item WHERE subtitle_wanted_ms=?1)"));
    st.bind(1, t);
    TRY(st.step());
    if (!TRY(st.boolean(0))) return t;
  }
}

Result<bool, StorageError> works_listed_explicitly(sqlite3* db, std::span<const int64_t> work_ids) {
  // Without this check an empty list would fall through the loop and answer true.
  if (work_ids.empty()) return false;
  // The alias must stay `m`, since the shared explicit-request condition is written over it.
  const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM media_item m WHERE m.work_id=?1 AND m.kind IN "
      "('audio','video') AND " +
      std::string(explicit_request_sql) + " AND NOT " +
      requests::subtitle_ready_sql(requests::kMediaIdExpr) + ")";
  for (int64_t work_id : work_ids) {
    auto st = TRY(Statement::prepare(db, sql));
    st.bind(1, work_id);
    // SELECT EXISTS yields exactly one row, so the step is checked for errors and not for a
    // missing row.
    TRY(st.step());
    if (!TRY(st.boolean(0))) return false;
  }
  return true;
}

// With 5000 stored, one item at subtitle_wanted 1 and time 5000 gives 5000; if the focus (2) is
// the last item carrying it, the answer is empty. A missing setting makes the inner comparison
// NULL, which also gives no row. The key is spelled out inside the SQL as well as bound, so both
// must change together.
Result<std::optional<int64_t>, StorageError> active_bulk_stamp(sqlite3* db) {
  return optional_integer_row(
      db,
      "SELECT CAST(value_json AS INTEGER) FROM app_setting WHERE key=?1 AND EXISTS(SELECT 1 FROM "
      "media_item sb WHERE sb.subtitle_wanted=1 AND sb.subtitle_wanted_ms=(SELECT "
      "CAST(value_json AS INTEGER) FROM app_setting WHERE key='subtitles.bulk_ms'))");
}

Result<std::optional<int64_t>, StorageError> stored_bulk_stamp(sqlite3* db) {
  return optional_integer_row(db, kStoredStampSql);
}

asio::awaitable<Result<int64_t, StorageError>> prepare_subtitles_db(storage::Storage storage,
                                                                    int64_t start) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::commands::translation::prepare_subtitles_db",
      [start](sqlite3* db) { return first_free_request_time(db, start); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<bool, StorageError>> listed_already(storage::Storage storage,
                                                           std::vector<int64_t> work_ids) {
  // The closure owns the ids, so the span passed on stays valid while the task runs.
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::commands::translation::listed_already",
      [ids = std::move(work_ids)](sqlite3* db) { return works_listed_explicitly(db, ids); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::optional<int64_t>, StorageError>> bulk_ms(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::commands::translation::bulk_ms",
                                     [](sqlite3* db) { return active_bulk_stamp(db); });
  co_return co_await std::move(read);
}

// Cancels nothing itself: it reads the stored stamp, even when no item carries it any more.
asio::awaitable<Result<std::optional<int64_t>, StorageError>> cancel_library_db(
    storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage),
                                     "corvale::commands::translation::cancel_library_db",
                                     [](sqlite3* db) { return stored_bulk_stamp(db); });
  co_return co_await std::move(read);
}

}  // namespace corvale::translation::requests
