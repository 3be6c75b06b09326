// Leases left by a process that is gone. A process killed while it held
// jobs (kill -9, a crash, a power cut) leaves them "running" under its
// lease until the lease runs out, and every runner of the next start waits
// for that. The process that opens the catalogue holds its exclusive lock,
// so no other process can hold a job at that moment: every running job's
// holder is gone, and its lease is given back at once.
//
//   auto opened = storage::open_storage(path, config);        // the lock is held
//   auto given = jobs::give_back_gone_leases(*opened, unix_time_ms());
//
// Call it once, after the catalogue is opened and before any runner of
// this process claims a job; it waits for the writer.
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>

#include "base/result.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::jobs {

// In the caller's write transaction: every running job back to queued and
// due at `now_ms`, its lease cleared and its fencing token raised (so a
// late write of the gone holder can never land); attempts stay counted.
// Returns the jobs given back.
Result<uint64_t, storage::StorageError> give_back_running_jobs(sqlite3* tx, int64_t now_ms);

// give_back_running_jobs in one write transaction (500 ms budget).
Result<uint64_t, storage::StorageError> give_back_gone_leases(const storage::Storage& storage,
                                                              int64_t now_ms);

}  // namespace corvale::jobs
