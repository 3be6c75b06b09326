// The queue of generate jobs (stage "generate"): one job a file revision and
// option set, key "generate:<file id>:<revision>:<digest>", priority 10,
// payload {"config_digest":"<digest>","options":{…six flags…}}.
//
// A light job is one whose payload's $.options.sprites extracts as 0; only
// light jobs are claimed and requeued. Every statement here is one fixed SQL
// text over the whole table (no statement a file); a list of media ids
// travels as one JSON array text bound to one parameter and is expanded by
// json_each.
//
// The sqlite3* functions run inside the caller's write transaction and
// commit nothing; cancel_storyboard_jobs runs one write transaction with the
// 50 ms budget and waits for it (call it from a runner thread or a blocking
// task, never from a catalogue task). The two enqueues' insert looks up
// every file's key: over 100,000 files it takes about 170 ms, more than the
// 50 ms default budget.
//
//   auto inserted = TRY(write_generate_enqueue(db, "[4,9]", options, false, true));
//   if (inserted > 0) generate_wake().notify();   // after the commit
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "jobs/generate/generate_options.h"
#include "resources_budget/wake_signal.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::jobs {

inline constexpr int64_t kGeneratePriority = 10;
// The error codes this queue writes.
inline constexpr std::string_view kStaleRevision = "stale_revision";
inline constexpr std::string_view kStoryboardsOff = "storyboards_off";

// The generate runner's wake-up: one stored permit, so a notify while the
// runner is busy ends its next wait at once and several count as one.
resources_budget::WakeSignal& generate_wake();

// Inside an open write transaction, in this order:
//   1. the stale sweep, over every digest and medium: queued or running
//      generate jobs whose file's revision is no longer the job's become
//      'cancelled' with kStaleRevision and no lease;
//   2. one INSERT … SELECT of a job for every present primary file of a
//      video or image medium (of `media_ids`, a JSON array text, when given)
//      that passes the filter, existing keys left untouched whatever their
//      state. The filter: with `phash_only`, no perceptual-hash fingerprint
//      at the file's revision; else with `overwrite`, none; else no done
//      generate job of the revision covers every requested output
//      (sprites, phash, oshash; a flag missing from the done job's options
//      counts as done, an image's sprites flag is not looked at).
// Returns the rows inserted.
Result<uint64_t, storage::StorageError> insert_generate_jobs(
    sqlite3* db, const GenerateOptions& options, const std::optional<std::string>& media_ids,
    bool phash_only);

// Inside an open write transaction: first the requeue of light jobs of
// video or image media (of `media_ids` when given) in the states done,
// failed and cancelled (`requeue_done`) or failed and cancelled
// (`requeue_failed`): 'queued', due at once, no error or lease, attempts 0,
// fencing token + 1, priority at least 10. Then insert_generate_jobs (not
// phash-only). Returns the rows inserted; requeued rows are not counted.
Result<uint64_t, storage::StorageError> write_generate_enqueue(
    sqlite3* db, const std::optional<std::string>& media_ids, const GenerateOptions& options,
    bool requeue_done, bool requeue_failed);

// What the preparation of the phash-only run changed.
struct SimilarEnqueueCounts {
  uint64_t revived = 0;   // cancelled jobs of the run sent back to the queue
  uint64_t inserted = 0;  // new jobs
  friend bool operator==(const SimilarEnqueueCounts&, const SimilarEnqueueCounts&) = default;
};

// Inside an open write transaction: cancelled generate jobs of `digest`
// whose file is still present at the job's revision become 'queued', due at
// once, no error, attempts 0 (lease columns, token and priority kept); then
// insert_generate_jobs with the phash-only set, all media, phash-only
// filter. Failed jobs of the run stay as they are.
Result<SimilarEnqueueCounts, storage::StorageError> write_similar_enqueue(sqlite3* db,
                                                                         std::string_view digest);

// Queued or running generate jobs whose $.options.sprites does not extract
// as 0 (true, absent, anything else) become 'cancelled' with
// kStoryboardsOff and no lease. Returns the rows changed.
Result<uint64_t, storage::StorageError> write_storyboard_cancel(sqlite3* db);
Result<uint64_t, storage::StorageError> cancel_storyboard_jobs(const storage::Storage& storage);

// Queued generate jobs become 'cancelled'; every other column (the error
// code included) is kept, running jobs are left alone. Returns the rows
// changed.
Result<uint64_t, storage::StorageError> write_queued_generate_cancel(sqlite3* db);

// Progress of a generate run: over its jobs (payload $.config_digest =
// digest) whose file is present at the job's revision and whose medium is a
// video or an image, `total` counts all and `done` those done, failed,
// blocked or cancelled. Written {"done":…,"total":…}.
struct SimilarProgress {
  int64_t done = 0;
  int64_t total = 0;
  friend bool operator==(const SimilarProgress&, const SimilarProgress&) = default;
};
std::string write_similar_progress(const SimilarProgress& progress);

// The counting read on any connection.
Result<SimilarProgress, storage::StorageError> read_run_progress(sqlite3* db,
                                                                 std::string_view digest);
// The read label of the progress read.
inline constexpr storage::ReadLabel kSimilarProgressLabel{
    "catalog_ext::generate::similar_progress"};

}  // namespace corvale::jobs
