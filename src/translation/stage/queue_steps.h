// The steps through which the rest of the program steers translate jobs
// without running them: raise one media item's waiting jobs, keep the jobs
// in step with the media the user wants subtitles for, cancel the jobs of a
// configuration that is no longer in force, send failed ones of the current
// configuration back to the queue, queue jobs for the files of a set of
// (audio) jobs, and record the ready rule.
//
// Every statement reaches translate jobs through the key range
// "translate:".."translate;" (bound as ?1 and ?2) and none filters on the
// job's stage. A configuration is a model revision and a target list; the
// list reaches SQL only as one bound JSON array text (targets_json.h).
//
// Each step is one write transaction of the single writer (the wanted sync
// one a pass) awaited off the runtime's threads; every failure is a
// StorageError and rolls its transaction back whole.
//
//   auto raise = prioritize_media_translation(storage, media_id);
//   uint64_t raised = TRY(co_await std::move(raise));
//   auto sync = sync_wanted_translation_jobs(storage);
//   auto last_pass = co_await std::move(sync);
//
// Transitions:
//   raise           queued, priority < 100, a file of the media -> priority 100
//   wanted sync     queued/running of unwanted media -> cancelled "not_wanted"
//                   (a running job gives its attempt back, not below 0; lease
//                   and token untouched, so the holder's next lease check
//                   fails); cancelled "not_wanted" of wanted media -> queued
//                   (code NULL, due now, lease cleared, token + 1, attempts
//                   kept). A job whose file has no media row is left alone.
//   cancel stale    queued/running outside the configuration (every one
//                   without a revision) -> cancelled; nothing else changes
//   retry           cancelled/failed/blocked of the configuration, code not
//                   "not_wanted" -> queued, attempts 0, due now, code NULL,
//                   lease cleared, token + 1
#pragma once

#include <sqlite3.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "json/value.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/stage/config_digest.h"

namespace corvale::translation::stage {

// The most jobs one wanted-sync statement changes.
inline constexpr uint64_t kWantedSyncBatch = 256;

// The setting the subtitle-queue views read to decide which lines count as
// translated.
inline constexpr std::string_view kReadyRuleKey = "translation.ready_rule";

// Queued translate jobs of the media's files below priority 100 go to 100;
// the number raised. 50 ms.
asio::awaitable<Result<uint64_t, storage::StorageError>> prioritize_media_translation(
    storage::Storage storage, int64_t media_id);

// Passes of one 50 ms transaction each until a pass changes fewer than
// kWantedSyncBatch jobs in both of its statements; the last pass's larger
// count, or the first error (passes already committed stay).
asio::awaitable<Result<uint64_t, storage::StorageError>> sync_wanted_translation_jobs(
    storage::Storage storage);

// With a revision: queued or running jobs whose model revision differs or
// whose target is not in `targets` (SQL comparison rules: a job without a
// model revision is caught only by the target test; an empty list catches
// every job). Without one: every queued or running job. The number
// cancelled. 50 ms.
asio::awaitable<Result<uint64_t, storage::StorageError>> cancel_stale_translation_jobs(
    storage::Storage storage, std::optional<std::string> model_revision,
    std::vector<std::string> targets);

// The number requeued. 50 ms.
asio::awaitable<Result<uint64_t, storage::StorageError>> retry_failed_translation_jobs(
    storage::Storage storage, std::string model_revision, std::vector<std::string> targets);

// Stores `rule` (translation_config_json of the configuration in force) as
// "translation.ready_rule" through the settings store, with its rules and
// errors ("INVALID_SETTING" above 16384 bytes).
asio::awaitable<Result<void, storage::StorageError>> store_translation_ready_rule(
    storage::Storage storage, json::Value rule, std::shared_ptr<const Clock> clock = system_clock());

// One 500 ms transaction: for each id in order, the job's file (an id that
// names no job, or a job without a file, is skipped) gets insert_translate_jobs
// for exactly that file. The rows inserted over all ids; any error rolls
// back every id's rows.
asio::awaitable<Result<uint64_t, storage::StorageError>> enqueue_translation_for_jobs(
    storage::Storage storage, std::vector<int64_t> job_ids, std::string model_revision,
    std::vector<TargetDigest> digests, int64_t focus_media_id);

// The bodies, on the writer's connection inside the caller's transaction
// (the steps above run them; a caller already on a blocking thread may run
// them through write_transaction itself).
Result<uint64_t, storage::StorageError> raise_media_translate_jobs(sqlite3* db, int64_t media_id);
// One wanted-sync pass: the cancel statement, then the requeue; the larger
// count.
Result<uint64_t, storage::StorageError> wanted_sync_pass(sqlite3* db);
Result<uint64_t, storage::StorageError> cancel_stale_jobs(
    sqlite3* db, const std::optional<std::string>& model_revision, const std::string& targets_json);
Result<uint64_t, storage::StorageError> retry_failed_jobs(sqlite3* db,
                                                          const std::string& model_revision,
                                                          const std::string& targets_json);
Result<uint64_t, storage::StorageError> insert_translate_jobs_for(
    sqlite3* db, const std::vector<int64_t>& job_ids, const std::string& model_revision,
    const std::vector<TargetDigest>& digests, int64_t focus_media_id);

}  // namespace corvale::translation::stage
