// The "catalog.link" stage on the stage runner (services/stage/stage_pass.h),
// over the hooks of jobs/catalog_link/link_stage.h. The OCR stage runs it in
// its preparation and after each committed OCR job.
//
// run_catalog_link_stage(storage, owner, digest) claims the due jobs one
// after another (one pass each) and runs each page by page
// (reconcile_pending); it returns kIdle once none is due, kLeaseLost as
// soon as a run loses its job. A failed run ends the stage with its error
// (Storage), after the job is
//   - left alone when the storage has shut down (a later claim resumes it),
//   - queued again (code kCatalogLinkConflict) after a read checkout
//     time-out or a write budget overrun, which pass: due at once and run
//     again by the same call, which goes on, for the first 8 such runs of
//     a call; due in kCatalogLinkRetryMs and the call's end after those,
//   - blocked (code kCatalogLinkConflict, no delay) otherwise;
// when recording that fails, its error is returned instead (a lost lease
// there is kLeaseLost). The claim's own error is returned as is. A claim or
// record past its write budget is made once, not again, and a run past its
// budget keeps the stage's own code.
//
// Each pass runs to its end on the calling thread, which waits for the
// reads and writes: call it from a thread that may block (the media job
// loop's catalogue task), never from a runtime thread.
//
//   auto end = run_catalog_link_stage(storage, owner, digest);
//   if (!end.ok()) ...                               // JobLeaseError: end the pass
//   else if (*end == jobs::LinkStageEnd::kLeaseLost) // another runner holds a job
//   else ...                                         // idle: go on with the next stage
#pragma once  // Map: docs/architecture.md#services

#include <string_view>

#include "base/result.h"
#include "jobs/catalog_link/link_stage.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"

namespace corvale::services {

Result<jobs::LinkStageEnd, jobs::JobLeaseError> run_catalog_link_stage(
    const storage::Storage& storage, std::string_view owner, std::string_view config_digest);

}  // namespace corvale::services
