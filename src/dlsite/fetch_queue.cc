/*
 * Reads and empties dlsite_queue. The three functions that take a connection run inside whatever
 * read or transaction the caller holds; the coroutines in store wrap the two reads in a lease for
 * callers such as the fetch loop.
 */
#include "dlsite/fetch_queue.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

Result<std::optional<QueueHead>, StorageError> read_queue_head(sqlite3* db) {
  // The count is a subquery of the same statement, so head and length describe one state of the
  // table even while another connection writes.
  auto st = TRY(Statement::cached(db,
                                  "SELECT code,(SELECT count(*) FROM dlsite_queue) FROM "
                                  "dlsite_queue ORDER BY queued_ms, rowid LIMIT 1"));
  if (!TRY(st->step())) return std::optional<QueueHead>{};
  QueueHead head;
  head.code = TRY(st->text(0));
  head.length = static_cast<uint64_t>(TRY(st->integer(1)));
  return std::optional<QueueHead>{std::move(head)};
}

Result<uint64_t, StorageError> read_queue_len(sqlite3* db) {
  auto st = TRY(Statement::cached(db, "SELECT count(*) FROM dlsite_queue"));
  // count(*) gives a row even for an empty table, so a missing row is reported as a failure and
  // not as length 0.
  if (!TRY(st->step())) return Err{StorageError{storage::sqlite_no_row()}};
  return static_cast<uint64_t>(TRY(st->integer(0)));
}

Result<void, StorageError> empty_fetch_queue(sqlite3* db) {
  auto st = TRY(Statement::cached(db, "DELETE FROM dlsite_queue"));
  return st->run();
}

namespace store {

asio::awaitable<Result<std::optional<QueueHead>, StorageError>> head(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::dlsite::store::head",
                                     [](sqlite3* db) { return read_queue_head(db); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<uint64_t, StorageError>> queue_len(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::dlsite::store::queue_len",
                                     [](sqlite3* db) { return read_queue_len(db); });
  co_return co_await std::move(read);
}

}  // namespace store
}  // namespace corvale::dlsite
