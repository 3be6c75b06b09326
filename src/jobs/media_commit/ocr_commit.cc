/*
 * Writes the results of one finished OCR job on the connection of the caller's transaction. The
 * lease and input checks come first, then the run, because the spans and candidates carry its id.
 * Each step hands its error straight back, and undoing the earlier steps is left to the caller's
 * rollback.
 */
#include "jobs/media_commit/ocr_commit.h"

#include "catalog/work_identity.h"
#include "jobs/analysis/analysis_run.h"
#include "jobs/lease/lease_guards.h"
#include "jobs/stage/stage_names.h"
#include "storage/statement.h"

namespace corvale::jobs {

using storage::Statement;
using storage::StorageError;

namespace {

Result<int64_t, StorageError> media_of_file(sqlite3* db, int64_t file_id) {
  auto st = TRY(Statement::prepare(db, "SELECT media_id FROM file_entry WHERE id=?1"));
  st.bind(1, file_id);
  if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st.integer(0);  // a NULL media id is the column's type error
}

Result<void, StorageError> insert_spans(sqlite3* db, int64_t run_id,
                                        const std::vector<OcrSpanRow>& spans) {
  auto st = TRY(Statement::prepare(
      db,
      "INSERT INTO analysis_span(run_id,ordinal,kind,text,confidence_bp,detail_json) "
      "VALUES(?1,?2,'ocr',?3,?4,?5)"));
  int64_t ordinal = 0;
  for (const OcrSpanRow& span : spans) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // must come before the binds.
    st.reset();
    st.bind(1, run_id)
        .bind(2, ordinal++)
        .bind(3, std::string_view(span.line.text))
        .bind(4, int64_t{span.line.confidence_bp})
        .bind(5, std::string_view(span.detail_json));
    TRY(st.run());
  }
  return {};
}

// File 7 at revision 2 with digest d gives the key "catalog:7:2:d". The code is not part of the
// key, so a second call with another code for the same three values keeps the first job and its
// code.
Result<void, StorageError> insert_link_job(sqlite3* db, const JobLease& job,
                                           const std::string& code) {
  auto st = TRY(Statement::prepare(
      db,
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) "
      "VALUES('catalog:'||?1||':'||?2||':'||?3,?1,?2,'catalog.link',"
      "json_object('config_digest',?3,'code',?4,'cursor',0)) "
      "ON CONFLICT(idempotency_key) DO NOTHING"));
  st.bind(1, job.file_id)
      .bind(2, job.input_revision)
      .bind(3, std::string_view(job.config_digest))
      .bind(4, std::string_view(code));
  return st.run();
}

}  // namespace

Result<int64_t, StorageError> commit_ocr_result(sqlite3* db, const OcrCommit& c) {
  TRY(complete_held_job(db, c.job, c.now_ms));
  TRY(job_input_current(db, c.job));
  const int64_t run_id =
      TRY(commit_analysis_run(db, c.job, kOcrStage, c.processor, c.now_ms, c.elapsed_ms));
  const int64_t media_id = TRY(media_of_file(db, c.job.file_id));
  TRY(insert_spans(db, run_id, c.spans));
  TRY(catalog::insert_product_candidate(db, media_id, run_id, c.candidates));
  if (c.agreed_code) TRY(insert_link_job(db, c.job, *c.agreed_code));
  // Independent of the agreed code: either step can run without the other. A path code that has no
  // work yet is passed over without an error.
  if (c.path_code) {
    if (auto work = TRY(catalog::work_of_code(db, *c.path_code)))
      TRY(catalog::retitle_work_from_ocr(db, *work, *c.path_code, c.lines));
  }
  return run_id;
}

}  // namespace corvale::jobs
