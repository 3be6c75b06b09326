// Catalogue reads and writes awaited from a command task.
//
// catalogue_task(storage, closure) runs `closure(read_pool)` on the
// catalogue's blocking pool and resumes the awaiting task with its
// Result<T, StorageError>. The closure leases its own read connection under
// its operation's qualified name. A closure that throws gives the storage
// error BlockingTask ("blocking task failed: <what>"), so the command answers
// "STORAGE_ERROR: blocking task failed: <what>".
//
//   auto count = co_await catalogue_task(state.storage,
//       [](const std::shared_ptr<storage::ReadPool>& pool) -> Result<int64_t,
//       storage::StorageError> {
//         auto lease = TRY(storage::lease_read_connection(pool,
//         "corvale::commands::scan_snapshot")); return count_rows(lease.connection());
//       });
//
// catalogue_write(storage, closure) hands `closure(db)` to the single writer
// as one write transaction and resumes the awaiting task with its result;
// the wait for the writer runs on the blocking pool, never on the runtime.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "runtime/blocking.h"
#include "storage/storage.h"

namespace corvale::commands {

template <class F>
asio::awaitable<Result<storage::TaskValue<F>, storage::StorageError>> catalogue_task(
    const storage::Storage& storage, F closure) {
  using T = storage::TaskValue<F>;
  auto pool = storage.read_pool();
  auto job = [pool, closure = std::move(closure)]() mutable -> Result<T, storage::StorageError> {
    try {
      return closure(pool);
    } catch (...) {
      return Err{
          storage::StorageError{storage::BlockingTask{runtime::describe_current_exception()}}};
    }
  };
  co_return co_await runtime::await_blocking(
      [](std::function<void()> fn) { storage::post_blocking_task(std::move(fn)); }, std::move(job));
}

template <class F>
asio::awaitable<Result<storage::WriteValue<F>, storage::StorageError>> catalogue_write(
    const storage::Storage& storage, F closure) {
  storage::Storage held = storage;
  auto job = [held, closure = std::move(closure)]() mutable {
    return storage::write_transaction(held, std::move(closure)).wait();
  };
  auto call = runtime::run_blocking(std::move(job));
  co_return co_await std::move(call);
}

}  // namespace corvale::commands
