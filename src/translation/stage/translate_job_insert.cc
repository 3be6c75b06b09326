#include "translation/stage/translate_job_insert.h"

#include <string>

#include "storage/statement.h"
#include "translation/stage/translate_jobs.h"

namespace corvale::translation::stage {

namespace {

// The key of a translate job up to and including the model revision.
constexpr std::string_view kKeyStem =
    "'translate:'||f.id||':'||f.revision||':'||a.id||':'||?3||':'||?4";

// Files drive the walk (CROSS JOIN keeps them outside) and each file's
// audio jobs are found through the key index; the unary plus keeps the
// planner off the stage and file indexes, which on a fresh catalogue look
// as cheap but scan every audio job (or build an automatic index).
std::string build_insert_sql() {
  const std::string stem(kKeyStem);
  const std::string audio_key = "'audio:'||f.id||':'||f.revision||";
  return "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,payload_json)\n"
         "SELECT " +
         stem +
         "||CASE WHEN a.state='done' THEN '' ELSE ':partial:'||(SELECT count(*) FROM "
         "audio_chunk_receipt r WHERE r.parent_job_id=a.id) END,\n"
         "f.id,f.revision,'translate',CASE WHEN m.subtitle_wanted=2 THEN 100 ELSE 0 END,\n"
         "json_object('config_digest',?5,'target',?3,'model_revision',?4,'audio_job',a.id)\n"
         "FROM file_entry f JOIN media_item m ON m.id=f.media_id\n"
         "CROSS JOIN job a ON a.idempotency_key>=" +
         audio_key + "':' AND a.idempotency_key<" + audio_key +
         "';'\n"
         "WHERE f.id>?1 AND f.id<=?2 AND f.state='present' AND m.kind IN ('audio','video')\n"
         "AND +a.stage='audio' AND +a.file_id=f.id AND +a.input_revision=f.revision\n"
         "AND (+a.state='done' OR (+a.state IN ('failed','queued','running') AND EXISTS(SELECT 1 "
         "FROM audio_chunk_receipt r WHERE r.parent_job_id=a.id)))\n"
         "AND m.subtitle_wanted>0\n"
         "AND (+a.state IN ('done','failed') OR m.subtitle_wanted=2\n"
         "  OR (m.work_id IS NOT NULL AND m.work_id=(SELECT fm.work_id FROM media_item fm WHERE "
         "fm.id=?6) AND " +
         std::string(explicit_request_condition) +
         ")\n"
         "  OR EXISTS(SELECT 1 FROM job p WHERE p.idempotency_key>=" +
         stem + "||':partial:' AND p.idempotency_key<" + stem +
         "||':partial;'))\n"
         "ON CONFLICT(idempotency_key) DO NOTHING";
}

}  // namespace

const std::string& translate_job_insert_sql() {
  static const std::string sql = build_insert_sql();
  return sql;
}

Result<uint64_t, storage::StorageError> insert_translate_jobs(
    sqlite3* db, int64_t after, int64_t upto, std::string_view model_revision,
    const std::vector<TargetDigest>& digests, int64_t focus_media_id) {
  uint64_t inserted = 0;
  for (const auto& pair : digests) {
    auto st = TRY(storage::Statement::cached(db, translate_job_insert_sql()));
    st->bind(1, after)
        .bind(2, upto)
        .bind(3, pair.target)
        .bind(4, model_revision)
        .bind(5, pair.digest)
        .bind(6, focus_media_id);
    TRY(st->run());
    inserted += static_cast<uint64_t>(storage::changed_rows(db));
  }
  return inserted;
}

}  // namespace corvale::translation::stage
