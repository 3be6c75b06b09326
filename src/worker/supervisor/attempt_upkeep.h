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
// Every time is the monotonic time of the supervisor's clock (`s.clock`);
// the waiting is done by Asio timers, re-armed at each wake for what the
// clock says remains, so a clock a test holds still never lets a deadline
// or heartbeat pass.
//
// deadline_after(clock, d): the clock's now + d; a negative d is now, and a
// sum that would overflow becomes a point about thirty years ahead.
// wait_until(timer, clock, at): waits on `timer` until the clock reads `at`
// or later; the timer's error (its cancellation) ends the wait with it.
// The overloads without a clock read the system clock, for the workers
// whose owners hold none (previews, translation).
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>

#include "base/clock.h"

#include "jobs/lease/job_lease.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

using SteadyTime = Clock::Monotonic;

SteadyTime deadline_after(const Clock& clock, SupervisorDuration d);
SteadyTime deadline_after(SupervisorDuration d);

asio::awaitable<std::error_code> wait_until(asio::steady_timer& timer, const Clock& clock,
                                            SteadyTime at);

asio::awaitable<WorkerError> attempt_upkeep(VisionSupervisor& s, jobs::JobLease& job,
                                            std::optional<SteadyTime> deadline);

// Waits until the clock reads `deadline`; then Timeout. Cancelled with its
// `||` partner.
asio::awaitable<WorkerError> expire_at(std::shared_ptr<const Clock> clock, SteadyTime deadline);
asio::awaitable<WorkerError> expire_at(SteadyTime deadline);

// One lease renewal of `job` for the supervisor's lease, on a blocking task.
asio::awaitable<Result<void, WorkerError>> renew_vision_lease(VisionSupervisor& s,
                                                              jobs::JobLease& job);

}  // namespace corvale::worker
