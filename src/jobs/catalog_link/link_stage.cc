/*
 * Drives a claimed job to its end in a loop that carries only the lease from one page to the next.
 * Each turn renews the lease, reads the payload afresh, plans and writes up to 32 files, and last
 * of all stores the cursor from which the next turn starts. The steps after the heartbeat go
 * through LINK_STEP, which leaves run_page at the first failure, with a value when the lease is
 * gone and with the error otherwise. The outcome that catalog_link_fail_outcome picks for such an
 * error is what fail_catalog_link_job takes to record it.
 */
#include "jobs/catalog_link/link_stage.h"

#include <optional>
#include <string>
#include <vector>

#include "catalog/work_identity.h"
#include "jobs/catalog_link/link_page.h"
#include "jobs/catalog_link/pending_link_reads.h"
#include "jobs/catalog_link/pending_link_writes.h"
#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"

namespace corvale::jobs {

using storage::StorageError;

namespace {

// A step's result inside a run: its value, or the end of the run (kLeaseLost
// for the lost-lease error, else the error).
#define LINK_STEP(expr)                                           \
  ({                                                              \
    auto _step = (expr);                                          \
    if (!_step.ok()) {                                            \
      if (_step.error().template is<storage::StaleLease>())       \
        return std::optional<LinkRunEnd>(LinkRunEnd::kLeaseLost); \
      return Err{std::move(_step).error()};                       \
    }                                                             \
    std::move(_step).value();                                     \
  })

// A lease operation's error as the run's storage error.
StorageError storage_error_of(JobLeaseError e) {
  if (auto* s = e.get_if<JobLeaseError::Storage>()) return s->error;
  if (e.is<JobLeaseError::CasMismatch>()) return StorageError(storage::StaleLease{});
  return StorageError(storage::InvalidConfiguration{to_string(e)});
}

// Conditions of the catalogue that pass by themselves: the job is tried
// again shortly instead of being blocked for good.
bool passing_condition(const StorageError& e) {
  return e.is<storage::ReaderTimeout>() || e.is<storage::DeadlineExceeded>();
}

const Clock& clock_of(const storage::Storage& storage) { return *storage.engine().clock; }

// Handles one page; kDone when it was empty and the job completed. Returns
// nothing while pages remain.
Result<std::optional<LinkRunEnd>, StorageError> run_page(const storage::Storage& storage,
                                                         JobLease& lease) {
  const Clock& clock = clock_of(storage);
  // Comes before the reads, so that each page starts with a newly extended lease and a job already
  // lost costs no further work.
  auto beat = heartbeat_job(storage, lease, unix_time_ms(clock), kCatalogLinkLeaseMs);
  if (!beat.ok()) {
    if (beat.error().is<JobLeaseError::CasMismatch>())
      return std::optional<LinkRunEnd>(LinkRunEnd::kLeaseLost);
    return Err{storage_error_of(std::move(beat).error())};
  }
  // Read again on every page because the stored cursor is the only link between pages: the value
  // written at the end of the last turn comes back here.
  const LinkPayload payload = LINK_STEP(read_link_payload(storage, lease.job_id));
  // The code's work first: the page reads the files of that work and of the
  // work's folder, not the whole root.
  const std::optional<int64_t> code_work = LINK_STEP(read_code_work(storage, payload.code));
  const std::vector<PendingLinkRow> rows =
      LINK_STEP(read_pending_page(storage, payload.root_id, payload.cursor, payload.media_id,
                                  link_scope(payload, code_work)));
  // A short page does not end the run, only an empty one does. With 40 matching rows the turns
  // read 32, 8 and 0 rows, and the third completes the job.
  if (rows.empty()) {
    LINK_STEP(complete_link_job(storage, lease, unix_time_ms(clock)));
    return std::optional<LinkRunEnd>(LinkRunEnd::kDone);
  }

  LinkPage page;
  page.code_work = code_work;
  for (const PendingLinkRow& row : rows) {
    std::optional<LinkRowPlan> plan = LINK_STEP(plan_link_row(row, payload.code, page));
    if (!plan) continue;
    // Each file's sightings are written in a transaction of their own, ahead of the page's links.
    // If the run ends between them, the cursor has not moved, and the next run goes through the
    // whole page again.
    LINK_STEP(write_link_candidates(storage, clock, lease, row.media_id, plan->candidates));
    if (plan->entry) page.batch.push_back(std::move(*plan->entry));
  }
  if (!page.batch.empty()) {
    // A page that found only a circle, or no folder title at all, offers the code itself as the
    // title of a new work. page.title is still passed on unchanged beside it.
    const std::string title =
        page.title.title && !page.title.title->empty() ? *page.title.title : payload.code;
    // Checked before the write, so a refused batch ends the run without opening the link
    // transaction.
    LINK_STEP(catalog::validate_link_batch(payload.code, title, page.batch));
    LINK_STEP(write_page_links(storage, clock, lease, payload.code, title, page.title, page.batch,
                               catalog::ConfirmationLevel::kPathAndOcr));
  }
  // The rows come ordered by file id, so the last one holds the highest. It is taken from the rows
  // and not from the batch: a page where no file matched must move the cursor too, or the loop
  // would read it forever. Storing it before the links would let a failed page be skipped.
  LINK_STEP(write_link_cursor(storage, clock, lease, rows.back().file_id));
  return std::optional<LinkRunEnd>();
}

#undef LINK_STEP

}  // namespace

Result<LinkRunEnd, StorageError> reconcile_pending(const storage::Storage& storage,
                                                   JobLease& lease) {
  for (;;) {
    std::optional<LinkRunEnd> end = TRY(run_page(storage, lease));
    if (end) return *end;
  }
}

Result<std::optional<JobLease>, JobLeaseError> claim_catalog_link_job(
    const storage::Storage& storage, std::string_view owner, std::string_view config_digest) {
  return claim_job_async(storage, owner, config_digest, kCatalogLinkStage, kCatalogLinkKind,
                         unix_time_ms(clock_of(storage)), kCatalogLinkLeaseMs);
}

FailOutcome catalog_link_fail_outcome(const StorageError& error) {
  return passing_condition(error) ? FailOutcome::Queued : FailOutcome::Blocked;
}

Result<void, JobLeaseError> fail_catalog_link_job(const storage::Storage& storage,
                                                  const JobLease& lease, FailOutcome outcome,
                                                  int64_t retry_ms) {
  const int64_t delay = outcome == FailOutcome::Queued ? retry_ms : 0;
  return fail_job(storage, lease, outcome, kCatalogLinkConflict, unix_time_ms(clock_of(storage)),
                  delay);
}

}  // namespace corvale::jobs
