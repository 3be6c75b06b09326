// write_again(storage, closure, budget) is write_transaction(...).wait() for
// a write that must not be lost to a busy writer: a transaction that ran past
// its budget was rolled back whole and changed nothing, so it is sent again,
// kWriteAgainTries times in all (as catalogue_write_again does for awaited
// writes); the last overrun is the result, which the caller reports. Any
// other error is the result at once.
//
// The closure may so run more than once: it must depend on nothing but the
// connection and what it holds, and must not move out of what it holds.
//
//   auto marked = storage::write_again(storage, [ids](sqlite3* db) { ... });
#pragma once

#include <chrono>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::storage {

inline constexpr int kWriteAgainTries = 3;

template <class F>
Result<WriteValue<F>, StorageError> write_again(
    const Storage& storage, F closure, std::chrono::nanoseconds budget = kDefaultWriteBudget) {
  for (int tries = 1;; ++tries) {
    // wait() returns only once the writer is done with the job, so the
    // closure outlives every transaction that calls it.
    Result<WriteValue<F>, StorageError> r =
        write_transaction(
            storage, [&closure](sqlite3* db) { return closure(db); }, budget)
            .wait();
    if (r.ok() || !r.error().template is<DeadlineExceeded>() || tries >= kWriteAgainTries) return r;
  }
}

}  // namespace corvale::storage
