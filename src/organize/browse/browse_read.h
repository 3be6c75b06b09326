// One browse read awaited from a task: `read(db)` runs as one blocking task
// of the catalogue's pool on a read lease taken under `label` (the
// operation's qualified name), and the lease ends with the task. An
// exception in `read` becomes the storage error BlockingTask ("blocking
// task failed: <what>"); a lease that cannot be had is its own error.
//
//   co_return co_await read_on_lease(storage, "corvale::organize::browse::stats",
//       [](sqlite3* db) -> Result<LibraryStats, StorageError> { ... });
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "runtime/blocking.h"
#include "storage/read_pool.h"
#include "storage/storage.h"

namespace corvale::organize::browse {

template <class F>
using ReadValue = typename std::invoke_result_t<F&, sqlite3*>::value_type;

// Takes the storage by value: the read starts only when it is awaited.
template <class F>
asio::awaitable<Result<ReadValue<F>, storage::StorageError>> read_on_lease(storage::Storage storage,
                                                                           storage::ReadLabel label,
                                                                           F read) {
  using T = ReadValue<F>;
  auto job = [pool = storage.read_pool(), label,
              read = std::move(read)]() mutable -> Result<T, storage::StorageError> {
    try {
      auto lease = TRY(storage::lease_read_connection(pool, label));
      return read(lease.connection());
    } catch (...) {
      return Err{
          storage::StorageError{storage::BlockingTask{runtime::describe_current_exception()}}};
    }
  };
  co_return co_await runtime::await_blocking(
      [](std::function<void()> fn) { storage::post_blocking_task(std::move(fn)); }, std::move(job));
}

}  // namespace corvale::organize::browse
