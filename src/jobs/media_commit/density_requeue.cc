/*
 * Queues the repeat OCR jobs with a single INSERT from a SELECT, so choosing the files and adding
 * their jobs cannot drift apart.
 */
#include "jobs/media_commit/density_requeue.h"

#include "storage/statement.h"

namespace corvale::jobs {

Result<int64_t, storage::StorageError> requeue_ocr_density_cap(sqlite3* db,
                                                               std::string_view digest) {
  // The key text stands twice and must stay identical. The NOT EXISTS on it filters before LIMIT:
  // with ON CONFLICT alone, 32 low file ids that already have their key would fill each batch and
  // later files would never be reached.
  auto st = TRY(storage::Statement::prepare(
      db,
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,payload_json) "
      "SELECT 'ocr-density-cap-v1:'||f.id||':'||f.revision||':'||?1, f.id, f.revision, 'ocr', "
      "?2, json_object('config_digest',?1) "
      "FROM file_entry f JOIN media_item m ON m.id=f.media_id "
      "WHERE m.kind='image' AND f.state='present' "
      "AND EXISTS(SELECT 1 FROM job j WHERE j.file_id=f.id AND j.input_revision=f.revision "
      "AND j.stage='ocr' AND j.state='failed' AND j.error_code='onnx_failed') "
      "AND NOT EXISTS(SELECT 1 FROM analysis_run r WHERE r.file_id=f.id "
      "AND r.file_revision=f.revision AND r.stage='ocr' AND r.active=1) "
      "AND NOT EXISTS(SELECT 1 FROM job k WHERE "
      "k.idempotency_key='ocr-density-cap-v1:'||f.id||':'||f.revision||':'||?1) "
      "ORDER BY f.id LIMIT ?3 "
      "ON CONFLICT(idempotency_key) DO NOTHING"));
  st.bind(1, digest).bind(2, kDensityRequeuePriority).bind(3, kDensityRequeueBatch);
  TRY(st.run());
  // Counts the rows of the INSERT just run, so no other write may come between.
  return int64_t{sqlite3_changes(db)};
}

}  // namespace corvale::jobs
