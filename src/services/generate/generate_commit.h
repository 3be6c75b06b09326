// The one write transaction that ends a generate job successfully: the job
// marked done and every row of its outcome stored, or nothing at all.
//
//   TRY(commit_generate_result(storage, claim, now_ms, outcome));
//
// Inside BEGIN IMMEDIATE (the 500 ms budget), in order:
//   1. the job becomes 'done' with no lease, only while it is running under
//      the claim's owner and fencing token with a lease ending after now_ms
//      and its file still at the job's input revision; exactly one row must
//      change, else the lease error (StaleLease);
//   2. the input guard (job_input_current: id, file, revision, stage, config
//      digest): a job claimed without a digest therefore never commits;
//   3. one generated_asset row per asset (recipe "v1", created_ms now_ms);
//      an existing cache key keeps its row and takes the new byte size,
//      meta JSON and time;
//   4. one fingerprint row per fingerprint (is_full_file 0); an existing row
//      of that file, revision and algorithm takes the new digest and keeps
//      its is_full_file;
//   5. with facts: the file revision's duration, size, codecs and container
//      (ffprobe's format name), each only where present.
// The first error rolls everything back and is the result.
#pragma once  // Map: docs/architecture.md#services

#include <cstdint>

#include "assets/generate_file.h"
#include "base/result.h"
#include "jobs/generate/generate_claim.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::services {

// The lease the lease operations take for `claim`.
jobs::JobLease generate_lease(const jobs::GenerateClaim& claim);

// The steps above on the writer's connection, inside the caller's transaction.
Result<void, storage::StorageError> write_generate_result(sqlite3* db,
                                                          const jobs::GenerateClaim& claim,
                                                          int64_t now_ms,
                                                          const assets::GenerateOutcome& outcome);

// write_generate_result as one write transaction of 500 ms; blocks.
Result<void, storage::StorageError> commit_generate_result(const storage::Storage& storage,
                                                           const jobs::GenerateClaim& claim,
                                                           int64_t now_ms,
                                                           const assets::GenerateOutcome& outcome);

}  // namespace corvale::services
