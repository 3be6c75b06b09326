// A studio change as one write transaction whose closure answers only
// success or a catalogue error: `write(db)` returns Result<void,
// StorageError>; the default budget unless given.
//
// A studio change is the user's own: a transaction of either call that ran
// past its budget is made again (catalogue_write_again) before its overrun
// is the answer, so `write` may run more than once.
//
// write_in_batches: a list of rows written in consecutive batches of at
// most `batch` rows, each batch its own write transaction of
// kLongWriteBudget, the next one started only after the previous one
// committed. `write(db, rows)` returns Result<int64_t, StorageError>, the
// rows it wrote; the answer is their sum. A failed batch ends the call with
// its error; the batches before it stay committed.
//
//   auto done = co_await run_write(storage, [id](sqlite3* db) { return delete_row(db, id); });
//   auto added = co_await write_in_batches(storage, std::move(pairs), 300,
//       [](sqlite3* db, const std::vector<Pair>& rows) { return insert_rows(db, rows); });
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/awaited.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "storage/writer_thread.h"

namespace corvale::studio {

template <class F>
asio::awaitable<Result<void, storage::StorageError>> run_write(
    storage::Storage storage, F write,
    std::chrono::nanoseconds budget = storage::kDefaultWriteBudget) {
  // The writer hands back values; a flag stands for "done".
  auto closure = [write = std::move(write)](sqlite3* db) -> Result<bool, storage::StorageError> {
    TRY(write(db));
    return true;
  };
  auto written_call =
      storage::catalogue_write_again(std::move(storage), std::move(closure), budget);
  auto written = co_await std::move(written_call);
  if (!written) co_return Err{std::move(written).error()};
  co_return Result<void, storage::StorageError>{};
}

template <class Row, class F>
asio::awaitable<Result<int64_t, storage::StorageError>> write_in_batches(storage::Storage storage,
                                                                        std::vector<Row> rows,
                                                                        size_t batch, F write) {
  int64_t total = 0;
  for (size_t begin = 0; begin < rows.size(); begin += batch) {
    const size_t end = std::min(rows.size(), begin + batch);
    std::vector<Row> part(std::make_move_iterator(rows.begin() + begin),
                          std::make_move_iterator(rows.begin() + end));
    auto closure = [write, part = std::move(part)](
                       sqlite3* db) -> Result<int64_t, storage::StorageError> {
      return write(db, part);
    };
    auto written_call =
        storage::catalogue_write_again(storage, std::move(closure), storage::kLongWriteBudget);
    auto written = co_await std::move(written_call);
    if (!written) co_return Err{std::move(written).error()};
    total += *written;
  }
  co_return total;
}

}  // namespace corvale::studio
