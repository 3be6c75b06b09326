// The media stages' pass: one pass of work for a media supervisor (speech
// recognition, stage "audio", or OCR, stage "ocr", by its configuration),
// the stage runner (services/stage/stage_pass.h) over the media hooks of
// worker/media_supervisor/media_jobs.h, which name its steps:
//   1 settle_media_left_over, 2-3 prepare_media_jobs, 4 claim_media_job
//   (kind "audio" or "image"), 5-7 run_media_attempt, 8 before_media_record,
//   media_failure and fail_media_job; a lost lease retires the worker
//   (retire_media_worker). A Retry outcome names the failure's code. The
//   OCR stage's link step (MediaLinkStep) is the "catalog.link" stage
//   (services/catalog_link/link_pass.h), run on the blocking pool.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/stage/stage_outcome.h"
#include "worker/media_supervisor/media_jobs.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::services {

asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> run_media_jobs(
    jobs::ClaimScope scope, worker::MediaSupervisor& supervisor, const worker::MediaJobDeps& deps);

}  // namespace corvale::services
