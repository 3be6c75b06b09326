/*
 * Fills a StagePass with hooks that forward to the media worker functions, then awaits the stage
 * runner over it. The hooks share the supervisor, which carries the limits, the storage and the
 * job now held.
 */
#include "services/media/media_stage.h"

#include <string_view>
#include <utility>
#include <variant>

#include "jobs/stage/stage_names.h"
#include "services/catalog_link/link_pass.h"
#include "services/stage/stage_pass.h"
#include "worker/media_supervisor/job_task.h"

namespace corvale::services {

using worker::WorkerError;

namespace {

// The "catalog.link" stage for the supervisor's owner and digest, on the
// blocking pool.
worker::StageStep<void> link_codes(worker::MediaSupervisor& s) {
  // Captures references into the supervisor, so it must outlive the task; the co_await below keeps
  // this coroutine suspended until the task ends.
  auto link = worker::job_task([&storage = s.storage, &owner = s.owner, &digest = s.config_digest] {
    return run_catalog_link_stage(storage, owner, digest);
  });
  CO_TRY(co_await std::move(link));
  co_return Result<void, WorkerError>{};
}

}  // namespace

asio::awaitable<Result<jobs::StageOutcome, WorkerError>> run_media_jobs(
    jobs::ClaimScope scope, worker::MediaSupervisor& s, const worker::MediaJobDeps& deps) {
  // The configuration's type settles both names: OcrConfig gives the OCR stage with kind "image",
  // anything else the audio stage with kind "audio".
  const bool ocr = std::holds_alternative<records::OcrConfig>(s.limits.config);
  const std::string_view stage = ocr ? jobs::kOcrStage : jobs::kAudioStage;
  // The prepare and run_attempt hooks hold this local by reference. It lives in the coroutine's
  // frame, which lasts until the final co_await is done.
  const worker::MediaLinkStep link = [&s] { return link_codes(s); };
  StagePass pass;
  pass.settle_left_over = [&s, &deps] { return worker::settle_media_left_over(s, deps); };
  pass.prepare = [&s, stage, ocr, &link] { return worker::prepare_media_jobs(s, stage, ocr, link); };
  pass.claim = [&s, &scope, stage, ocr] {
    return worker::claim_media_job(s, scope, stage, ocr ? "image" : "audio");
  };
  pass.hold = [&s](const jobs::JobLease& job) { s.held_job = job; };
  pass.release = [&s] { s.held_job.reset(); };
  pass.run_attempt = [&s, &deps, &link](jobs::JobLease& job) {
    return worker::run_media_attempt(s, deps, job, link);
  };
  // The lease is ignored, since the supervisor's worker is retired whichever job it was; the
  // markers pointer must be set by then.
  pass.lease_lost = [&s, &deps](const jobs::JobLease&) {
    return worker::retire_media_worker(s, *deps.client.markers);
  };
  pass.before_record = [&s, stage](jobs::JobLease& job, const WorkerError& error) {
    return worker::before_media_record(s, stage, job, error);
  };
  // Weighs the job's attempts against the configured maximum; the record hook writes the resulting
  // outcome and code.
  pass.classify = [&s](const jobs::JobLease& job, const WorkerError& error) {
    return worker::media_failure(error, job.attempts, s.limits.max_attempts);
  };
  pass.record = [&s](const jobs::JobLease& job, const worker::StageFailure& failure) {
    return worker::fail_media_job(s, job, failure.outcome, failure.code);
  };
  pass.retry_names_code = true;
  auto run = run_stage_pass(pass);
  co_return co_await std::move(run);
}

}  // namespace corvale::services
