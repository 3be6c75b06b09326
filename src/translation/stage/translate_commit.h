// The writes of a running translate job, both fenced by its lease: after
// each translated batch the batch's lines and the job's progress, and at
// the end the job's completion. Each is a closure body for write_transaction
// (the runner gives them the 500 ms budget); a runner that lost its job (the
// lease ran out, the job was taken over, requeued or cancelled, or its file
// changed) writes nothing and gets the lease-lost error StaleLease ("job
// lease is expired, superseded, or its file revision changed").
//
//   auto store = storage::write_transaction(storage, [=](sqlite3* db) {
//     return store_translated_lines(db, job, now, "ko", rev, total, done, rows);
//   }, storage::kLongWriteBudget);
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"
#include "translation/stage/translate_claim.h"

namespace corvale::translation::stage {

// One translated line: the span id and its text.
using TranslatedLine = std::pair<int64_t, std::string>;

// The lease test; then each row inserted unless its span is gone or a
// translation of the same span, target and revision exists (that text is
// kept); then progress_total = max(total, 0) and progress_done =
// min(max(done, 0), total). An SQL error (a text above 16384 characters, a
// target or revision outside its checks) fails the whole batch.
Result<void, storage::StorageError> store_translated_lines(sqlite3* db,
                                                           const ClaimedTranslateJob& job,
                                                           int64_t now_ms, const std::string& target,
                                                           const std::string& model_revision,
                                                           int64_t total, int64_t done,
                                                           const std::vector<TranslatedLine>& rows);

// The job becomes done with its lease cleared (token kept) only while the
// lease is held and the file is at the job's revision (exactly one row, else
// StaleLease); the input test follows; then progress_done =
// coalesce(progress_total, progress_done).
Result<void, storage::StorageError> commit_translate_done(sqlite3* db,
                                                          const ClaimedTranslateJob& job,
                                                          int64_t now_ms);

}  // namespace corvale::translation::stage
