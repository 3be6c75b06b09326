// The upkeep that runs beside each phase of a vision attempt: the lease
// heartbeat, the playback poll and the phase's deadline.
//
// attempt_upkeep(s, job, deadline) returns only when the phase must end:
//   - every `heartbeat` (first tick one interval from the start) the lease
//     is renewed with heartbeat_job for `lease`; its failure ends the phase
//     with the Job kind (a lost lease is its CasMismatch);
//   - every `pause_poll` the supervisor's playback_active hook is asked; a
//     foreground hold ends the phase with PlaybackPriority;
//   - the deadline, when given, ends it with Timeout.
// Events due at the same wake are looked at in an order starting at a
// random one. Run it beside the phase's own operation with Asio's `||`: the
// operation finishing first cancels the upkeep (a renewal already under way
// finishes first).
//
// deadline_after(d): now + d on the steady clock; a sum that would overflow
// becomes a point about thirty years ahead.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <chrono>
#include <optional>

#include "jobs/lease/job_lease.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime deadline_after(SupervisorDuration d);

asio::awaitable<WorkerError> attempt_upkeep(VisionSupervisor& s, jobs::JobLease& job,
                                            std::optional<SteadyTime> deadline);

// Waits until `deadline`; then Timeout. Cancelled with its `||` partner.
asio::awaitable<WorkerError> expire_at(SteadyTime deadline);

// One lease renewal of `job` for the supervisor's lease, on a blocking task.
asio::awaitable<Result<void, WorkerError>> renew_vision_lease(VisionSupervisor& s,
                                                             jobs::JobLease& job);

}  // namespace corvale::worker
