/*
 * Extends, gives back, cancels or fails a held job, each in one write transaction. An operation
 * first checks its arguments where it has checks, then copies the lease into a closure that runs
 * the input guard and a conditional UPDATE and demands exactly one changed row. Requeue, set-aside
 * and fail raise the fencing token, so the lease the caller still holds stops matching afterwards.
 * Heartbeat keeps the token and instead updates the caller's lease.
 */
#include "jobs/lease/lease_upkeep.h"

#include <string>
#include <type_traits>
#include <utility>

#include "jobs/lease/lease_guards.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// max() keeps a heartbeat from shortening a lease: with 90000 stored and 80000 asked for, 90000
// stays.
constexpr const char* kHeartbeatSql =
    "UPDATE job SET lease_until_ms=max(lease_until_ms,?1) WHERE id=?2 AND state='running' AND "
    "lease_owner=?3 AND fencing_token=?4 AND lease_until_ms>?5";

constexpr const char* kStoredExpirySql = "SELECT lease_until_ms FROM job WHERE id=?1";

// The claim's attempt is refunded: a claim raised attempts from 2 to 3, and this puts back 2,
// never going below 0. ?1 serves twice, as the new due time and as the moment the lease must
// outlive, so the job is due again at once.
constexpr const char* kRequeueSql =
    "UPDATE job SET state='queued',next_attempt_ms=?1,attempts=max(0,attempts-1),"
    "lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE id=?2 AND "
    "state='running' AND lease_owner=?3 AND fencing_token=?4 AND lease_until_ms>?1";

// Unlike requeue, attempts stays as the claim left it, so a failure counts. ?3 is the retry time
// and ?7 the present time; testing the expiry against ?3 would reject a valid lease whenever the
// delay outlasts it.
constexpr const char* kFailSql =
    "UPDATE job SET state=?1,error_code=?2,next_attempt_ms=?3,lease_owner=NULL,"
    "lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE id=?4 AND state='running' AND "
    "lease_owner=?5 AND fencing_token=?6 AND lease_until_ms>?7";

// Cancelled is neither queued nor running, so claims pass the job over; the attempt is refunded
// and next_attempt_ms is left alone.
constexpr const char* kSetAsideSql =
    "UPDATE job SET state='cancelled',error_code=?1,attempts=max(0,attempts-1),"
    "lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE id=?2 AND "
    "state='running' AND lease_owner=?3 AND fencing_token=?4 AND lease_until_ms>?5";

constexpr size_t kMaxErrorCodeBytes = 128;

// Runs `body` as one lease write and maps its storage error.
template <class F>
auto lease_write(const storage::Storage& storage, F body)
    -> Result<storage::WriteValue<F>, JobLeaseError> {
  // Blocks the calling thread until the writer has finished the transaction.
  auto r = storage::write_transaction(storage, std::move(body), storage::kLongWriteBudget).wait();
  if (!r.ok()) return Err{job_lease_error(std::move(r).error())};
  // A void body has no value to move out, so the success result is built separately.
  if constexpr (std::is_void_v<storage::WriteValue<F>>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

}  // namespace

// The views point at string literals, so fail_job's closure can keep one without copying it.
std::string_view fail_state_text(FailOutcome outcome) {
  switch (outcome) {
    case FailOutcome::Queued: return "queued";
    case FailOutcome::Failed: return "failed";
    case FailOutcome::Blocked: return "blocked";
  }
  // Reached only by a value outside the enumerators, which then counts as a final failure.
  return "failed";
}

Result<void, JobLeaseError> heartbeat_job(const storage::Storage& storage, JobLease& lease,
                                          int64_t now_ms, int64_t lease_ms) {
  if (now_ms < 0 || lease_ms < 1) return Err{invalid_value("invalid heartbeat time")};
  int64_t until = 0;
  if (__builtin_add_overflow(now_ms, lease_ms, &until)) return Err{invalid_value("lease overflow")};
  auto stored = lease_write(
      storage,
      [held = lease, now_ms, until](sqlite3* db) -> Result<int64_t, storage::StorageError> {
        // Runs in the same transaction as the UPDATE, so the file's revision cannot change between
        // the check and the write.
        TRY(job_input_current(db, held));
        auto up = TRY(storage::Statement::cached(db, kHeartbeatSql));
        up->bind(1, until)
            .bind(2, held.job_id)
            .bind(3, held.lease_owner)
            .bind(4, held.fencing_token)
            .bind(5, now_ms);
        TRY(up->run());
        TRY(expect_one_changed_row(db));
        // The expiry is read back because max() may have kept a later one than `until`.
        auto read = TRY(storage::Statement::cached(db, kStoredExpirySql));
        read->bind(1, held.job_id);
        if (!TRY(read->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
        return read->integer(0);
      });
  if (!stored.ok()) return Err{std::move(stored).error()};
  // Set only after the write succeeded; on an error the caller's lease keeps its old expiry.
  lease.lease_until_ms = *stored;
  return {};
}

Result<void, JobLeaseError> requeue_job(const storage::Storage& storage, const JobLease& lease,
                                        int64_t now_ms) {
  return lease_write(storage,
                     [held = lease, now_ms](sqlite3* db) -> Result<void, storage::StorageError> {
                       TRY(job_input_current(db, held));
                       auto up = TRY(storage::Statement::cached(db, kRequeueSql));
                       up->bind(1, now_ms)
                           .bind(2, held.job_id)
                           .bind(3, held.lease_owner)
                           .bind(4, held.fencing_token);
                       TRY(up->run());
                       return expect_one_changed_row(db);
                     });
}

Result<void, JobLeaseError> set_aside_job(const storage::Storage& storage, const JobLease& lease,
                                          std::string_view error_code, int64_t now_ms) {
  // The limit counts bytes, not characters: 128 pass and 129 are refused before the writer is
  // involved.
  if (now_ms < 0 || error_code.empty() || error_code.size() > kMaxErrorCodeBytes) {
    return Err{invalid_value("invalid failure state")};
  }
  return lease_write(
      storage,
      [held = lease, code = std::string(error_code),
       now_ms](sqlite3* db) -> Result<void, storage::StorageError> {
        TRY(job_input_current(db, held));
        auto up = TRY(storage::Statement::cached(db, kSetAsideSql));
        up->bind(1, code)
            .bind(2, held.job_id)
            .bind(3, held.lease_owner)
            .bind(4, held.fencing_token)
            .bind(5, now_ms);
        TRY(up->run());
        return expect_one_changed_row(db);
      });
}

Result<void, JobLeaseError> fail_job(const storage::Storage& storage, const JobLease& lease,
                                     FailOutcome outcome, std::string_view error_code,
                                     int64_t now_ms, int64_t delay_ms) {
  if (now_ms < 0 || delay_ms < 0 || error_code.empty() || error_code.size() > kMaxErrorCodeBytes) {
    return Err{invalid_value("invalid failure state")};
  }
  int64_t next_attempt = 0;
  // With now 10000 and a delay of 5000 the job is due at 15000; a sum beyond 64 bits is refused,
  // as wrapping would give a time in the past.
  if (__builtin_add_overflow(now_ms, delay_ms, &next_attempt)) {
    return Err{invalid_value("retry overflow")};
  }
  return lease_write(
      storage,
      [held = lease, state = fail_state_text(outcome), code = std::string(error_code), next_attempt,
       now_ms](sqlite3* db) -> Result<void, storage::StorageError> {
        TRY(job_input_current(db, held));
        auto up = TRY(storage::Statement::cached(db, kFailSql));
        up->bind(1, state)
            .bind(2, code)
            .bind(3, next_attempt)
            .bind(4, held.job_id)
            .bind(5, held.lease_owner)
            .bind(6, held.fencing_token)
            .bind(7, now_ms);
        TRY(up->run());
        return expect_one_changed_row(db);
      });
}

}  // namespace corvale::jobs
