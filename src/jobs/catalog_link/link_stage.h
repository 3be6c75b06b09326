// The "catalog.link" stage: after OCR read a product code on a cover image,
// one job links the audio files of the image's library root whose own path
// names that code, and the image itself, to the code's work with the level
// path_and_ocr. The run walks the files of the code's work by id in pages of
// 32 (those below the work's folder and those already in the work; the
// whole root when the work has no folder of its own: link_scope), stores
// the path sightings of every file that agrees with the code, links each
// page as one batch and saves the last file id of the page as the payload's
// $.cursor, so that a job claimed again resumes after its last finished page.
//
// The job row: stage "catalog.link", the image's file and revision, payload
// {"config_digest", "code", "cursor"}. Times come from the storage's clock.
//
// These are the stage's hooks; its pass on the stage runner is
// services/catalog_link/link_pass.h (run_catalog_link_stage). Every one
// waits for its reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/stage/stage_names.h"
#include "storage/storage.h"

namespace corvale::jobs {

inline constexpr std::string_view kCatalogLinkKind = "image";
// Lease length at the claim and at the heartbeat of every page.
inline constexpr int64_t kCatalogLinkLeaseMs = 30'000;
// The error code of a job whose run failed.
inline constexpr std::string_view kCatalogLinkConflict = "catalog_link_conflict";
// The delay before a job whose run met a passing storage condition is due
// again.
inline constexpr int64_t kCatalogLinkRetryMs = 5'000;

// How a run ended without an error.
enum class LinkRunEnd {
  kDone,       // the job is done
  kLeaseLost,  // the job is no longer held (expired, claimed again, file changed)
};

// How the stage ended without an error (services/catalog_link/link_pass.h).
enum class LinkStageEnd {
  kIdle,       // no "catalog.link" job is due
  kLeaseLost,  // a run lost its job; the job was left as it is
};

// One run of a claimed job, page by page: heartbeat, payload, page; an
// empty page completes the job. A step that finds the lease lost ends the
// run with kLeaseLost and writes nothing more. Errors: the storage error of
// the failed step; a stored path that does not decode or is not a plain
// relative path is UndecodableValue; other rule violations ("excessive path
// evidence", a batch or link that the linking rules refuse) are
// InvalidConfiguration.
Result<LinkRunEnd, storage::StorageError> reconcile_pending(const storage::Storage& storage,
                                                            JobLease& lease);

// Claims the next due "catalog.link" job (kind image, a 30 s lease from the
// storage's clock); none when no job is due.
Result<std::optional<JobLease>, JobLeaseError> claim_catalog_link_job(
    const storage::Storage& storage, std::string_view owner, std::string_view config_digest);

// The fate of a job whose run failed with `error`: Queued after a read
// checkout time-out or a write budget overrun, which pass; Blocked
// otherwise.
FailOutcome catalog_link_fail_outcome(const storage::StorageError& error);

// Records a failed run: fail_job with the code kCatalogLinkConflict, due
// again in `retry_ms` (kCatalogLinkRetryMs unless given) when Queued, at
// once otherwise.
Result<void, JobLeaseError> fail_catalog_link_job(const storage::Storage& storage,
                                                  const JobLease& lease, FailOutcome outcome,
                                                  int64_t retry_ms = kCatalogLinkRetryMs);

}  // namespace corvale::jobs
