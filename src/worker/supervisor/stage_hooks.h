// The values a background job stage's hooks trade with the stage runner
// (services/stage/stage_pass.h): the awaited step of a hook, a classified
// failure and the end of an attempt, the kinds of failure the runner tells
// apart, and the tests of a WorkerError the runner and the hooks both make.
// A step fails with the stage's own failure type (WorkerError for the stages
// that drive workers); the runner reads only its kind. The hooks themselves
// (claims, worker exchanges, commits) stay with the modules that own them;
// only the runner assembles them into a pass.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <variant>

#include "base/result.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/stage/stage_outcome.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

// A hook's awaited step, failing with the stage's failure type `E`.
template <class T, class E = WorkerError>
using StageStep = asio::awaitable<Result<T, E>>;

// What the runner needs to know of a failure: a write past its budget (made
// again, or recorded as the job's own failure), a lost lease (nothing more
// is written for the job), or any other failure.
enum class StageErrorKind { Other, Overrun, LeaseLost };

// A classified failure: the job's code, what becomes of the job and, for a
// blocked job, the kind of its cause (carried into the Blocked outcome).
struct StageFailure {
  std::string code;
  jobs::FailOutcome outcome = jobs::FailOutcome::Queued;
  jobs::StageFault fault = jobs::StageFault::Other;
};

// An attempt that failed with `error`; the pass classifies and records it.
template <class E>
struct StageAttemptFailed {
  E error;
};
template <class E>
using StageAttemptEnd = std::variant<jobs::StageOutcome, StageAttemptFailed<E>>;
using AttemptFailed = StageAttemptFailed<WorkerError>;
using AttemptEnd = StageAttemptEnd<WorkerError>;

// The outcome of a written failure (the runner's step 7): Retry, with the
// code when `retry_names_code`, Failed with the code, or Blocked with the
// code and the fault.
jobs::StageOutcome failure_outcome(int64_t job_id, StageFailure failure, bool retry_names_code);

// Whether `error` is a write past its budget: the Job kind with the
// storage error DeadlineExceeded.
bool is_overrun(const WorkerError& error);

// Whether `error` is a lost lease: the Job kind with CasMismatch.
bool is_lost_lease(const WorkerError& error);

// The kind of a WorkerError: Overrun by is_overrun, LeaseLost by
// is_lost_lease, else Other.
StageErrorKind stage_error_kind(const WorkerError& error);

}  // namespace corvale::worker
