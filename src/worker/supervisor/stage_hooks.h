// The values a background job stage's hooks trade with the stage runner
// (services/stage/stage_pass.h): the awaited step of a hook, a classified
// failure and the end of an attempt, and the two tests of a WorkerError the
// runner and the hooks both make. The hooks themselves (claims, worker
// exchanges, commits) stay with the modules that own them; only the runner
// assembles them into a pass.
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

template <class T>
using StageStep = asio::awaitable<Result<T, WorkerError>>;

// A classified failure: the job's code and what becomes of the job.
struct StageFailure {
  std::string code;
  jobs::FailOutcome outcome = jobs::FailOutcome::Queued;
};

// An attempt that failed with `error`; the pass classifies and records it.
struct AttemptFailed {
  WorkerError error;
};
using AttemptEnd = std::variant<jobs::StageOutcome, AttemptFailed>;

// The outcome of a written failure (the runner's step 7): Retry, with the
// code when `retry_names_code`, Failed or Blocked with the code.
jobs::StageOutcome failure_outcome(int64_t job_id, StageFailure failure, bool retry_names_code);

// Whether `error` is a write past its budget: the Job kind with the
// storage error DeadlineExceeded.
bool is_overrun(const WorkerError& error);

// Whether `error` is a lost lease: the Job kind with CasMismatch.
bool is_lost_lease(const WorkerError& error);

}  // namespace corvale::worker
