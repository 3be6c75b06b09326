// urgent_media_work_waiting: whether more urgent work of a running media
// job's stage is waiting, so that the job should give way. At most two
// catalogue reads, one after the other, each on its own blocking task:
//   1. `skip_all` (the job's own media is the focus): false, no read;
//   2. a focus media (the resource budget's focus id, read once, above 0):
//      true when a job of the focus media waits (jobs::focus_waiting: same
//      stage and digest, present file at its current revision, queued and
//      due, another file than the job's);
//   3. `skip_fast` (the job's own media is in focus already): false;
//   4. the fast-lane test (jobs::fast_waiting): a waiting job of any media
//      that is wanted and in focus, explicitly requested, or in the work of
//      a focus item.
// Without a focus media and with `skip_fast`, no read is made. A read's
// failure ends the check as the Job kind of WorkerError.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

asio::awaitable<Result<bool, WorkerError>> urgent_media_work_waiting(
    const MediaSupervisor& supervisor, const jobs::JobLease& job, bool skip_all, bool skip_fast);

// The same with the focus media id given (the caller's own budget).
asio::awaitable<Result<bool, WorkerError>> urgent_media_work_waiting(
    const MediaSupervisor& supervisor, const jobs::JobLease& job, bool skip_all, bool skip_fast,
    int64_t focus_media_id);

}  // namespace corvale::worker
