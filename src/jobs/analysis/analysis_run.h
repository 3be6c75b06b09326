// Analysis runs: every result a worker hands back for a file (a recognised
// audio chunk, its acoustic measurements, OCR lines, image tags) is stored
// as one `analysis_run` row per file, file revision, stage, processor and
// config digest, made the only active run of its file and stage, with its
// spans and search documents hanging off it. The processor's identity is
// stored once in `processor` and never changes under its id.
//
// A result commit checks the processor once, before it opens its write
// transaction, and records each run inside that transaction after it has
// confirmed its lease (lease_guards.h):
//
//   TRY(check_processor_identity(lease, processor));
//   write_transaction(storage, [&](sqlite3* db) -> Result<..., StorageError> {
//     TRY(lease_still_held(db, lease, now_ms));
//     const int64_t run = TRY(commit_analysis_run(db, lease, stage, processor, now_ms, took_ms));
//     ... write the run's spans ...
//   });
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

// Whether `processor` may produce results for the held job: its config
// digest is the job's, and its identity is well formed (the rules of
// records::check_processor_identity). InvalidValue carrying
// "processor identity/config mismatch", or the manifest reader's message
// with " at line L column C". Reads and writes nothing.
Result<void, JobLeaseError> check_processor_identity(const JobLease& job,
                                                     const records::ProcessorInfo& processor);

// The text of the storage error for a processor id whose stored identity
// differs: "invalid storage configuration: processor identity conflict".
inline constexpr std::string_view kProcessorIdentityConflict = "processor identity conflict";

// Whether a stored processor row must also carry the same licence.
enum class LicenceRule { Compared, Ignored };

// Stores the processor's identity the first time its id is seen; a stored
// row under the id must match engine, model name, model revision, artifact
// digest (NULL matches NULL), manifest and, when compared, licence, or the
// call fails with the conflict above. A missing row after the insert is
// SQLite's no-row error.
Result<void, storage::StorageError> store_processor_identity(sqlite3* db,
                                                             const records::ProcessorInfo& p,
                                                             LicenceRule licence);

// Records one run inside the caller's write transaction and returns its id:
// stores the processor's identity the first time its id is seen (a later
// commit of the same id with other values fails with the conflict above),
// makes the run the only active one of the file and stage (a commit of the
// same file, revision, stage, processor and digest keeps the row and its id,
// with the new times), and deletes the spans and search documents of an
// earlier commit of the same run so that the caller writes them afresh.
// Opens, commits and rolls back nothing; on an error the caller's
// transaction must roll back.
Result<int64_t, storage::StorageError> commit_analysis_run(sqlite3* db, const JobLease& job,
                                                           std::string_view stage,
                                                           const records::ProcessorInfo& processor,
                                                           int64_t completed_ms,
                                                           int64_t elapsed_ms);

}  // namespace corvale::jobs
