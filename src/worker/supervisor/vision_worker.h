// The vision supervisor's worker lifecycle and the recording of failed
// attempts.
//
// ensure_vision_worker(s): leaves a started and configured worker in the
// slot. A configured worker (one with an identity) is reused; an
// unconfigured one left by a start that did not complete is stopped first.
// A start runs `worker_exe --worker` (plus "--test-worker" when the
// settings ask for it), counts one spawn and puts the worker in the slot
// without identity, then, within `startup_deadline` from the start (else
// Timeout):
//   Ping, and one reply that must be Pong (anything else, or the output
//   ending: Protocol "expected Pong");
//   Configure with the model, and one reply: the output ending is Exited
//   "EOF during model startup"; InitializationFailed is Initialization with
//   its code and message; Configured whose identity carries the
//   supervisor's config digest makes that identity the worker's; anything
//   else is Protocol "unexpected configuration response".
// On any failure the worker stays in the slot without identity; the
// attempt's failure handling stops it.
//
// stop_vision_worker(s): empties the slot; a live process is killed with
// its group and reaped.
//
// shutdown_vision_worker(s): with a worker, writes Shutdown and waits for
// the process to end, both within `shutdown_grace` (2 s); when that fails
// or runs out, stop_vision_worker. Never fails.
//
// fail_vision_job(s, job, record): records one failed attempt. Blocked when
// the record blocks; otherwise failed when it is not retryable or the job's
// attempts reached max_attempts; otherwise queued again after retry_delay.
// Result Retry, Failed or Blocked; a lost lease is LeaseLost; any other
// job-store failure is the error. Its halves: vision_failure(s, job, record)
// is that rule, write_vision_failure(s, job, failure) the write (a lost lease
// is the Job kind with CasMismatch).
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/stage/stage_outcome.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/stage_hooks.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

inline constexpr std::string_view kExpectedPong = "expected Pong";
inline constexpr std::string_view kEofDuringStartup = "EOF during model startup";
inline constexpr std::string_view kUnexpectedConfiguration = "unexpected configuration response";

// One failed attempt as the job store records it.
struct FailureRecord {
  std::string code;  // 1 to 128 bytes
  bool retryable = false;
  bool blocking = false;
  jobs::StageFault fault = jobs::StageFault::Other;  // of a blocking failure
};

asio::awaitable<Result<void, WorkerError>> ensure_vision_worker(VisionSupervisor& s);
void stop_vision_worker(VisionSupervisor& s);
asio::awaitable<void> shutdown_vision_worker(VisionSupervisor& s);
StageFailure vision_failure(const VisionSupervisor& s, const jobs::JobLease& job,
                            FailureRecord record);
asio::awaitable<Result<void, WorkerError>> write_vision_failure(VisionSupervisor& s,
                                                                const jobs::JobLease& job,
                                                                const StageFailure& failure);
asio::awaitable<Result<jobs::StageOutcome, WorkerError>> fail_vision_job(VisionSupervisor& s,
                                                                         const jobs::JobLease& job,
                                                                         FailureRecord record);

}  // namespace corvale::worker
