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
//   auto st = TRY(Statement::prepare(db, "SELECT count(*) FROM (" + selection + ")"));
//   bind_failed_job_selection(st, digest, std::nullopt);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/statement.h"

namespace corvale::commands {

inline constexpr char kFailedJobSelection[] =
    "SELECT j.id,j.file_id,j.stage FROM job j JOIN file_entry f ON f.id=j.file_id"
    " WHERE j.state='failed' AND f.revision=j.input_revision AND f.state='present'"
    " AND (?2 IS NULL OR f.media_id=?2)"
    " AND ((j.idempotency_key>='audio:' AND j.idempotency_key<'audio;' AND j.stage='audio'"
    " AND (?1 IS NULL OR json_extract(j.payload_json,'$.config_digest')=?1))"
    " OR (j.idempotency_key>='translate:' AND j.idempotency_key<'translate;'"
    " AND j.stage='translate'))"
    " AND NOT EXISTS(SELECT 1 FROM job n WHERE n.file_id=j.file_id AND n.stage=j.stage"
    " AND n.input_revision=j.input_revision AND n.id>j.id AND n.state<>'failed')";

// Binds ?1 and ?2 of a statement that embeds the selection (NULL for none).
void bind_failed_job_selection(storage::Statement& st, const std::optional<std::string>& digest,
                               std::optional<int64_t> media_id);

}  // namespace corvale::commands
