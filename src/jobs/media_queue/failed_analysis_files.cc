/*
 * Counts files, not jobs, with one aggregate query: a file whose ocr and audio jobs both failed
 * adds 1.
 */
#include "jobs/media_queue/failed_analysis_files.h"

#include "storage/statement.h"

namespace corvale::jobs {

namespace {

constexpr const char* kCountFailedAnalysisFiles =
    "SELECT count(DISTINCT j.file_id) FROM job j JOIN file_entry f ON f.id=j.file_id\n"
    "          WHERE j.state='failed' AND j.stage IN "
    "('ocr','audio','vision.wd14','vision.siglip')\n"
    "          AND f.state='present' AND j.input_revision=f.revision\n"
    "          AND NOT EXISTS(SELECT 1 FROM analysis_run r WHERE r.file_id=f.id AND "
    "r.file_revision=f.revision AND r.stage=j.stage AND r.active=1)";

}  // namespace

Result<int64_t, storage::StorageError> count_failed_analysis_files(sqlite3* db) {
  auto stmt = TRY(storage::Statement::prepare(db, kCountFailedAnalysisFiles));
  // An aggregate without GROUP BY yields one row even when nothing matches, so "none" arrives as 0
  // and a missing row is an error.
  if (!TRY(stmt.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return stmt.column_int64(0);
}

}  // namespace corvale::jobs
