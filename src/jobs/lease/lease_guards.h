// Guards of the writes made on behalf of a held job, for use inside write
// transactions (the writer's connection, after BEGIN IMMEDIATE).
//
// The input guard: the row's id, file_id, input_revision, stage and
// $.config_digest equal the lease's, and the file's current revision equals
// input_revision. The lease guard: the row is `running` under the lease's
// owner and fencing token with lease_until_ms later than now. A guard that
// does not hold gives the lost-lease storage error StaleLease ("job lease is
// expired, superseded, or its file revision changed"), which the lease
// operations report as CasMismatch; a failed query gives its SQLite error.
//
// Every stage's result commit writes its results and closes the job in one
// transaction:
//
//   auto done = write_transaction(storage, [&](sqlite3* db) -> Result<void, StorageError> {
//     TRY(lease_still_held(db, lease, now_ms));
//     ... write the results ...
//     return complete_held_job(db, lease, now_ms);   // last: marks the job done
//   }, storage::kLongWriteBudget).wait();
//   if (!done.ok()) return Err{job_lease_error(std::move(done).error())};
#pragma once

#include <cstdint>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

// The input guard (above).
Result<void, storage::StorageError> job_input_current(sqlite3* db, const JobLease& lease);

// The input guard, then the lease guard at `now_ms`.
Result<void, storage::StorageError> lease_still_held(sqlite3* db, const JobLease& lease,
                                                     int64_t now_ms);

// The completion of a held job: state 'done', lease owner and expiry
// cleared, fencing token, attempts, next_attempt_ms and error_code kept.
// Requires the lease guard at `now_ms` and the file (when the job has one)
// still at the job's input revision; exactly one row must change, otherwise
// StaleLease, and the caller's whole transaction rolls back.
Result<void, storage::StorageError> complete_held_job(sqlite3* db, const JobLease& lease,
                                                      int64_t now_ms);

// StaleLease unless the last statement on `db` changed exactly one row.
Result<void, storage::StorageError> expect_one_changed_row(sqlite3* db);

}  // namespace corvale::jobs
