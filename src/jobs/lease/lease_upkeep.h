// Lease upkeep and attempt outcomes: renewing a held lease and ending an
// attempt without a result.
//
// Each operation checks its arguments first (an InvalidValue never reaches
// the writer), then runs one write transaction with the 500 ms budget on
// the catalogue's writer and waits for it: call it from a runner's thread or
// a blocking task, never from a thread of the command runtime. Inside, the
// input guard (job_input_current) runs first, then one guarded UPDATE that
// must change exactly one row. A lost lease gives CasMismatch and changes
// nothing; any other storage failure gives Storage and rolls back.
//
// Effect on the row:
//   heartbeat_job  stays running; expiry raised to the later of the old and
//                  the new; nothing else changes
//   requeue_job    queued; attempts minus 1 (not below 0); token plus 1;
//                  lease cleared; next_attempt_ms = now
//   fail_job       the outcome's state; attempts kept; token plus 1; lease
//                  cleared; next_attempt_ms = now + delay; error_code = code
//   set_aside_job  cancelled; attempts minus 1 (not below 0); token plus 1;
//                  lease cleared; error_code = code; the enqueue never adds
//                  its key again, so it waits for a new revision or digest
//
//   if (auto r = heartbeat_job(storage, lease, unix_time_ms(), 60'000); !r.ok()) drop(lease);
//   fail_job(storage, lease, lease.attempts >= 3 ? FailOutcome::Failed : FailOutcome::Queued,
//            "worker_timeout", unix_time_ms(), 30'000);
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"

namespace corvale::jobs {

// The outcome given to fail_job and the state it writes.
enum class FailOutcome {
  Queued,   // "queued": retry after the delay
  Failed,   // "failed": give up
  Blocked,  // "blocked": give up under the separate state; never claimed again
};

// The state text of `outcome`.
std::string_view fail_state_text(FailOutcome outcome);

// Renews the lease to now_ms + lease_ms; the stored expiry never moves
// backwards, and on success `lease.lease_until_ms` holds the row's expiry
// (possibly later than asked). `lease` changes only after the commit.
// Requires the lease live at `now_ms` (a heartbeat at exactly the expiry is
// CasMismatch).
// Errors: InvalidValue "invalid heartbeat time" (now_ms < 0 or lease_ms < 1),
// "lease overflow" (the sum overflows).
Result<void, JobLeaseError> heartbeat_job(const storage::Storage& storage, JobLease& lease,
                                          int64_t now_ms, int64_t lease_ms);

// Gives the job back without counting the attempt; it is due again at
// `now_ms`. No argument checks.
Result<void, JobLeaseError> requeue_job(const storage::Storage& storage, const JobLease& lease,
                                        int64_t now_ms);

// Sets the job aside without counting the attempt, as "cancelled" with
// `error_code` (1 to 128 bytes): for a job this configuration cannot run.
// Errors: InvalidValue "invalid failure state" (now_ms negative, a code
// empty or longer than 128 bytes).
Result<void, JobLeaseError> set_aside_job(const storage::Storage& storage, const JobLease& lease,
                                          std::string_view error_code, int64_t now_ms);

// Ends the attempt with `outcome`, `error_code` (1 to 128 bytes) and the next
// attempt at now_ms + delay_ms. Attempts are left as they are: the runner
// reads lease.attempts and chooses the outcome itself.
// Errors: InvalidValue "invalid failure state" (now_ms or delay_ms negative,
// a code empty or longer than 128 bytes), "retry overflow" (the sum
// overflows).
Result<void, JobLeaseError> fail_job(const storage::Storage& storage, const JobLease& lease,
                                     FailOutcome outcome, std::string_view error_code,
                                     int64_t now_ms, int64_t delay_ms);

}  // namespace corvale::jobs
