// Catalogue calls awaited from a task, for the stores of this module.
//
// read_on_lease(storage, label, read) runs `read(db)` as one blocking task
// of the catalogue's pool on a read lease taken under `label` (the
// operation's qualified name); the lease ends with the task, also on
// failure. write_on_writer(storage, write) hands `write(db)` to the single
// writer as one write transaction (the default 50 ms budget) and waits for
// its outcome on the runtime's blocking pool, never on a runtime thread.
// An exception in either closure becomes the storage error BlockingTask.
// As everywhere with g++ 12, build a call as a named local before awaiting
// it: non-trivial temporaries inside a co_await expression are mishandled.
//
//   auto read = read_on_lease(storage, "corvale::catalog_ext::x",
//       [](sqlite3* db) -> Result<Rows, StorageError> { ... });
//   auto rows = co_await std::move(read);
//   auto write = write_on_writer(storage,
//       [](sqlite3* db) -> Result<int64_t, StorageError> { ... });
//   auto id = co_await std::move(write);
//
// stamp_ms(clock) is the time these stores write: the clock's Unix
// milliseconds, 0 for a clock that reads before 1970.
#pragma once

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "base/clock.h"
#include "base/result.h"
#include "runtime/blocking.h"
#include "storage/read_pool.h"
#include "storage/storage.h"

namespace corvale::catalog_ext {

inline int64_t stamp_ms(const Clock& clock) { return std::max<int64_t>(0, clock.now_ms()); }

template <class F>
using CallValue = typename std::invoke_result_t<F&, sqlite3*>::value_type;

// Takes the storage by value: the read starts only when it is awaited.
template <class F>
asio::awaitable<Result<CallValue<F>, storage::StorageError>> read_on_lease(storage::Storage storage,
                                                                           storage::ReadLabel label,
                                                                           F read) {
  using T = CallValue<F>;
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
  auto call = runtime::await_blocking(
      [](std::function<void()> fn) { storage::post_blocking_task(std::move(fn)); }, std::move(job));
  co_return co_await std::move(call);
}

template <class F>
asio::awaitable<Result<CallValue<F>, storage::StorageError>> write_on_writer(
    storage::Storage storage, F write) {
  using T = CallValue<F>;
  auto job = [storage = std::move(storage),
              write = std::move(write)]() mutable -> Result<T, storage::StorageError> {
    return storage::write_transaction(storage, std::move(write)).wait();
  };
  try {
    auto call = runtime::run_blocking(std::move(job));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{storage::StorageError{storage::BlockingTask{e.what()}}};
  }
}

}  // namespace corvale::catalog_ext
