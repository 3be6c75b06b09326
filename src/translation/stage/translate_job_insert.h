// The translate-job insert: one translate job per transcribed file revision,
// audio job, target and model revision, for the files of one id range.
//
// For each (target, digest) pair, in list order, one INSERT ... SELECT ... ON
// CONFLICT(idempotency_key) DO NOTHING runs, so repeating it is harmless. A
// file yields a job for an audio job of its current revision when
//   - the file is present, its media is audio or video and wanted;
//   - the audio job is done, or is failed, queued or running with at least
//     one chunk receipt (it has transcribed something);
//   - a finished (done or failed) audio job needs nothing more; one still
//     queued or running needs the media to be the focus (wanted 2), or to be
//     explicitly requested in the focus media's work; a partial translate job
//     already made for the same audio job, target and revision also lets a
//     new partial job in.
// The key is "translate:<file>:<revision>:<audio job>:<target>:<model
// revision>", followed by ":partial:<receipts>" while the audio job is not
// done, so every new transcribed chunk makes a new job. Focus media get
// priority 100. The payload is {"config_digest","target","model_revision",
// "audio_job"} in that order.
//
//   auto added = TRY(insert_translate_jobs(db, last_id, last_id + 400, rev, digests, focus));
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"
#include "translation/stage/config_digest.h"

namespace corvale::translation::stage {

// Runs inside the caller's write transaction on `db`, over the files with
// after < id <= upto; `focus_media_id` is 0 when there is no focus. Returns
// the number of rows inserted, or the first SQLite error (later pairs are not
// run; the caller rolls back).
Result<uint64_t, storage::StorageError> insert_translate_jobs(
    sqlite3* db, int64_t after, int64_t upto, std::string_view model_revision,
    const std::vector<TargetDigest>& digests, int64_t focus_media_id);

// The statement run once per pair: ?1 after, ?2 upto, ?3 target, ?4 model
// revision, ?5 digest, ?6 focus media id.
const std::string& translate_job_insert_sql();

}  // namespace corvale::translation::stage
