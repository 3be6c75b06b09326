// The image-tagging stage's pass: the stage runner
// (services/stage/stage_pass.h) over the vision supervisor's hooks
// (worker/supervisor/vision_pass.h, where the steps and outcomes are
// listed). run_vision_pass runs one pass; run_vision_supervisor runs the
// attempt alone on a job the caller holds, with the same failure road (the
// job is not released: its holder settles it).
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/stage/stage_outcome.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/vision_pass.h"
#include "worker/supervisor/vision_worker.h"

namespace corvale::services {

asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> run_vision_pass(
    worker::VisionSupervisor& s);

asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> run_vision_supervisor(
    worker::VisionSupervisor& s, jobs::JobLease& job);

}  // namespace corvale::services
