// Catalogue reads awaited from a command task.
//
// catalogue_task(storage, closure) runs `closure(read_pool)` on the
// catalogue's blocking pool and resumes the awaiting task with its
// Result<T, StorageError>. The closure leases its own read connection under
// its operation's qualified name. A closure that throws gives the storage
// error BlockingTask ("blocking task failed: <what>"), so the command answers
// "STORAGE_ERROR: blocking task failed: <what>".
//
//   auto count = co_await catalogue_task(state.storage,
//       [](const std::shared_ptr<storage::ReadPool>& pool) -> Result<int64_t, storage::StorageError> {
//         auto lease = TRY(storage::lease_read_connection(pool, "corvale::commands::scan_snapshot"));
//         return count_rows(lease.connection());
//       });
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
      return Err{storage::StorageError{
          storage::BlockingTask{runtime::describe_current_exception()}}};
    }
  };
  co_return co_await runtime::await_blocking(
      [](std::function<void()> fn) { storage::post_blocking_task(std::move(fn)); },
      std::move(job));
}

}  // namespace corvale::commands
