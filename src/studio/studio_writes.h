// A studio change as one write transaction whose closure answers only
// success or a catalogue error: `write(db)` returns Result<void,
// StorageError>; the default budget unless given.
//
//   auto done = co_await run_write(storage, [id](sqlite3* db) { return delete_row(db, id); });
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <chrono>
#include <utility>

#include "base/result.h"
#include "storage/awaited.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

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
  auto written_call = storage::catalogue_write(std::move(storage), std::move(closure), budget);
  auto written = co_await std::move(written_call);
  if (!written) co_return Err{std::move(written).error()};
  co_return Result<void, storage::StorageError>{};
}

}  // namespace corvale::studio
