/*
 * Records a finished analysis in SQLite through cached statements. commit_analysis_run settles the
 * processor row first, then clears the active flag of the file and stage, upserts the run, and
 * empties what hung off it. The steps depend on that order, and each returns at its first error
 * with the earlier writes still in place for the caller to undo. check_processor_identity stands
 * apart and needs no database.
 */
#include "jobs/analysis/analysis_run.h"

#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// An id already present is left untouched without an error; the comparison that follows decides
// whether it matches.
constexpr const char* kInsertProcessorSql =
    "INSERT INTO processor(id,engine,model_name,model_revision,artifact_sha256,license_spdx,"
    "manifest_json) VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(id) DO NOTHING";

// The digest may be NULL, and with = two NULLs would compare as NULL instead of true; IS gives 1.
constexpr const char* kSameProcessorSql =
    "SELECT engine=?2 AND model_name=?3 AND model_revision=?4 AND artifact_sha256 IS ?5 AND "
    "license_spdx=?6 AND manifest_json=?7 FROM processor WHERE id=?1";

// Leaves out ?6 but keeps the numbering, so bind_identity serves this statement too.
constexpr const char* kSameProcessorButLicenceSql =
    "SELECT engine=?2 AND model_name=?3 AND model_revision=?4 AND artifact_sha256 IS ?5 AND "
    "manifest_json=?7 FROM processor WHERE id=?1";

// Has no revision or processor condition, so runs of older revisions and other processors are
// deactivated as well.
constexpr const char* kDeactivateSql =
    "UPDATE analysis_run SET active=0 WHERE file_id=?1 AND stage=?2 AND active=1";

// On a repeat of the five key columns the row keeps its id, provider and precision; active is set
// again because the deactivation has just cleared it. RETURNING gives the id for both insert and
// update.
constexpr const char* kUpsertRunSql =
    "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
    "precision,active,completed_ms,elapsed_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,1,?8,?9)\n"
    "ON CONFLICT(file_id,file_revision,stage,processor_id,config_digest) DO UPDATE SET "
    "active=1,completed_ms=excluded.completed_ms,elapsed_ms=excluded.elapsed_ms\n"
    "RETURNING id";

constexpr const char* kDeleteSpansSql = "DELETE FROM analysis_span WHERE run_id=?1";
constexpr const char* kDeleteDocumentsSql = "DELETE FROM search_document WHERE run_id=?1";

// The parameter numbers must stay in step with the three processor statements above.
void bind_identity(storage::Statement& st, const records::ProcessorInfo& p) {
  st.bind(1, p.id).bind(2, p.engine).bind(3, p.model_name).bind(4, p.model_revision);
  if (p.artifact_sha256)
    st.bind(5, *p.artifact_sha256);
  else
    st.bind_null(5);
  st.bind(6, p.license_spdx).bind(7, p.manifest_json);
}

}  // namespace

Result<void, storage::StorageError> store_processor_identity(sqlite3* db,
                                                             const records::ProcessorInfo& p,
                                                             LicenceRule licence) {
  {
    auto insert = TRY(storage::Statement::cached(db, kInsertProcessorSql));
    bind_identity(*insert, p);
    TRY(insert->run());
  }
  // A row inserted just now goes through the same comparison as an older one.
  auto same = TRY(storage::Statement::cached(
      db, licence == LicenceRule::Compared ? kSameProcessorSql : kSameProcessorButLicenceSql));
  bind_identity(*same, p);
  if (!TRY(same->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  if (!TRY(same->boolean(0)))
    return Err{storage::StorageError{
        storage::InvalidConfiguration{std::string(kProcessorIdentityConflict)}}};
  return {};
}

namespace {

Result<void, storage::StorageError> run_with_id(sqlite3* db, const char* sql, int64_t run_id) {
  auto st = TRY(storage::Statement::cached(db, sql));
  st->bind(1, run_id);
  return st->run();
}

}  // namespace

Result<void, JobLeaseError> check_processor_identity(const JobLease& job,
                                                     const records::ProcessorInfo& processor) {
  // The qualified name picks the function that takes the digest; its error is turned into a lease
  // error that keeps the message.
  auto checked = records::check_processor_identity(job.config_digest, processor);
  if (!checked.ok()) return Err{invalid_value(std::move(checked).error().message)};
  return {};
}

Result<int64_t, storage::StorageError> commit_analysis_run(sqlite3* db, const JobLease& job,
                                                           std::string_view stage,
                                                           const records::ProcessorInfo& processor,
                                                           int64_t completed_ms,
                                                           int64_t elapsed_ms) {
  // Comes first so that an identity conflict returns before any run is changed.
  TRY(store_processor_identity(db, processor, LicenceRule::Compared));
  {
    // Must precede the upsert, or it would clear the new run's flag too. Say run 7 is active and
    // another processor commits: 7 goes to 0 and run 8 is added as active. If the first processor
    // commits the same key again, 8 goes to 0 and 7 back to 1.
    auto deactivate = TRY(storage::Statement::cached(db, kDeactivateSql));
    deactivate->bind(1, job.file_id).bind(2, stage);
    TRY(deactivate->run());
  }
  int64_t run_id = 0;
  {
    auto upsert = TRY(storage::Statement::cached(db, kUpsertRunSql));
    upsert->bind(1, job.file_id)
        .bind(2, job.input_revision)
        .bind(3, stage)
        .bind(4, processor.id)
        .bind(5, job.config_digest)
        .bind(6, processor.provider)
        .bind(7, processor.precision)
        .bind(8, completed_ms)
        .bind(9, elapsed_ms);
    if (!TRY(upsert->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
    run_id = TRY(upsert->integer(0));
  }
  // A repeated commit returns the old id, whose earlier spans and documents would otherwise mix
  // with those the caller writes next.
  TRY(run_with_id(db, kDeleteSpansSql, run_id));
  TRY(run_with_id(db, kDeleteDocumentsSql, run_id));
  return run_id;
}

}  // namespace corvale::jobs
