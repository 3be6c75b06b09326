// The failed-job selection: the one statement that decides which speech
// recognition and translation jobs count as failed. analysis_failures
// reports on it and retry_failed_analysis re-queues exactly what it yields.
//
// Columns `id`, `file_id`, `stage`; parameters ?1 the media configuration
// digest (NULL: speech jobs of any digest) and ?2 a media item id (NULL:
// every media item). A job is selected when it is 'failed', its file is
// present and at the job's revision, it is a speech job ("audio:" keys,
// stage 'audio') of digest ?1 or a translation job ("translate:" keys,
// stage 'translate'), and no later job of the same file, revision and
// stage is in any state but 'failed'. Key prefixes are ranges on the
// unique `idempotency_key` ("audio:" up to "audio;"), never patterns.
//
// The text has two branches, of which the bound ?2 leaves one: one media
// item's jobs are found from its files (file_media, then job_file_stage);
// the whole library's from the failed jobs themselves (job_ready, named, so
// that catalogue statistics never make the planner walk the key index
// instead: a re-queue batch would then read the whole table to find each
// next 500 jobs).
//
//   auto st = TRY(Statement::prepare(db, "SELECT count(*) FROM (" + failed_job_selection() + ")"));
//   bind_failed_job_selection(st, digest, std::nullopt);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/statement.h"

namespace corvale::jobs {

// The statement text (made once; no parameter reaches the text).
const std::string& failed_job_selection();

// Binds ?1 and ?2 of a statement that embeds the selection (NULL for none).
void bind_failed_job_selection(storage::Statement& st, const std::optional<std::string>& digest,
                               std::optional<int64_t> media_id);

}  // namespace corvale::jobs
