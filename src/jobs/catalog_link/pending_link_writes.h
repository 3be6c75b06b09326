// The write transactions of one "catalog.link" run, each one closure on the
// catalogue's writer. Every write but the completion first asks
// lease_still_held at the time the transaction runs (read from `clock`), so a
// run that lost its job writes nothing; the completion carries the same
// conditions in its update. A lost lease is the storage error StaleLease.
//
// They wait for the writer: call them from a runner's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "catalog/product_candidates.h"
#include "catalog/work_identity.h"
#include "catalog/work_title.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"

namespace corvale::jobs {

// Stores the path sightings of one media item, with no analysis run
// (budget 50 ms).
Result<void, storage::StorageError> write_link_candidates(
    const storage::Storage& storage, const Clock& clock, const JobLease& lease, int64_t media_id,
    std::span<const catalog::CandidateRow> rows);

// Links the page's batch to the code's work at `level`
// (catalog::link_media_to_code_work; budget 50 ms).
Result<void, storage::StorageError> write_page_links(
    const storage::Storage& storage, const Clock& clock, const JobLease& lease,
    std::string_view code, std::string_view new_work_title, const catalog::CleanedTitle& page_title,
    std::span<const catalog::LinkEntry> batch, catalog::ConfirmationLevel level);

// Saves `cursor` as the job payload's $.cursor (budget 50 ms).
Result<void, storage::StorageError> write_link_cursor(const storage::Storage& storage,
                                                      const Clock& clock, const JobLease& lease,
                                                      int64_t cursor);

// Marks the job done (complete_held_job at `now_ms`, then job_input_current;
// budget 500 ms).
Result<void, storage::StorageError> complete_link_job(const storage::Storage& storage,
                                                      const JobLease& lease, int64_t now_ms);

}  // namespace corvale::jobs
