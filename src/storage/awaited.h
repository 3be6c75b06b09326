// Catalogue reads and writes awaited from an Asio task, so a task never
// blocks a runtime thread on SQLite.
//
// catalogue_task(storage, closure) runs `closure(read_pool)` as one task of
// the catalogue's blocking pool; the closure leases its own read connection.
// read_on_lease(storage, label, read) is the common case: `read(db)` runs on
// one read lease taken under `label` (the operation's qualified name) and
// the lease ends with the task, also on failure.
// catalogue_write(storage, closure, budget) hands `closure(db)` to the single
// writer as one write transaction (kDefaultWriteBudget unless given) and
// waits for its outcome on the runtime's blocking pool, never on a runtime
// thread; an overrun is its result at once (callers that split their work
// on it rely on that).
// catalogue_write_again(storage, closure, budget) is catalogue_write for a
// write that must not be lost to a busy writer: a transaction that ran past
// its budget changed nothing and is made again, kCatalogueWriteTries times
// in all; the last overrun is the result, which the command then reports.
// The closure may so run more than once: it must depend on nothing but the
// connection and what it holds.
// A closure that throws gives the storage error BlockingTask ("blocking task
// failed: <what>"); a lease that cannot be had is its own error.
//
// With g++ 12, build a call as a named local before awaiting it:
// non-trivial temporaries inside a co_await expression are mishandled.
//
//   auto read = storage::read_on_lease(storage, "corvale::organize::browse::stats",
//       [](sqlite3* db) -> Result<LibraryStats, StorageError> { ... });
//   auto stats = co_await std::move(read);
//   auto write = storage::catalogue_write(storage,
//       [](sqlite3* db) -> Result<int64_t, StorageError> { ... });
//   auto id = co_await std::move(write);
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "runtime/blocking.h"
#include "storage/read_pool.h"
#include "storage/storage.h"

namespace corvale::storage {

template <class F>
asio::awaitable<Result<TaskValue<F>, StorageError>> catalogue_task(Storage storage, F closure) {
  using T = TaskValue<F>;
  auto job = [pool = storage.read_pool(),
              closure = std::move(closure)]() mutable -> Result<T, StorageError> {
    try {
      return closure(pool);
    } catch (...) {
      return Err{StorageError{BlockingTask{runtime::describe_current_exception()}}};
    }
  };
  auto call = runtime::await_blocking(
      [](std::function<void()> fn) { post_blocking_task(std::move(fn)); }, std::move(job));
  co_return co_await std::move(call);
}

// Takes the storage by value: the read starts only when it is awaited.
template <class F>
asio::awaitable<Result<LeaseValue<F>, StorageError>> read_on_lease(Storage storage, ReadLabel label,
                                                                   F read) {
  using T = LeaseValue<F>;
  auto closure = [label, read = std::move(read)](
                     const std::shared_ptr<ReadPool>& pool) mutable -> Result<T, StorageError> {
    auto lease = TRY(lease_read_connection(pool, label));
    return read(lease.connection());
  };
  auto call = catalogue_task(storage, std::move(closure));
  co_return co_await std::move(call);
}

template <class F>
asio::awaitable<Result<WriteValue<F>, StorageError>> catalogue_write(
    Storage storage, F closure, std::chrono::nanoseconds budget = kDefaultWriteBudget) {
  using T = WriteValue<F>;
  auto job = [storage = std::move(storage), closure = std::move(closure),
              budget]() mutable -> Result<T, StorageError> {
    return write_transaction(storage, std::move(closure), budget).wait();
  };
  try {
    auto call = runtime::run_blocking(std::move(job));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{StorageError{BlockingTask{e.what()}}};
  }
}

inline constexpr int kCatalogueWriteTries = 3;

template <class F>
asio::awaitable<Result<WriteValue<F>, StorageError>> catalogue_write_again(
    Storage storage, F closure, std::chrono::nanoseconds budget = kDefaultWriteBudget) {
  using T = WriteValue<F>;
  auto job = [storage = std::move(storage), closure = std::move(closure),
              budget]() mutable -> Result<T, StorageError> {
    for (int tries = 1;; ++tries) {
      // The blocking task waits for the writer, so the closure outlives
      // the transaction that calls it.
      Result<T, StorageError> r =
          write_transaction(storage, [&closure](sqlite3* db) { return closure(db); }, budget)
              .wait();
      if (r.ok() || !r.error().template is<DeadlineExceeded>() || tries >= kCatalogueWriteTries)
        return r;
    }
  };
  try {
    auto call = runtime::run_blocking(std::move(job));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{StorageError{BlockingTask{e.what()}}};
  }
}

}  // namespace corvale::storage
