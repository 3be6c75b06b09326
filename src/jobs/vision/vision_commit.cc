/*
 * Stores a tagging result through a fixed chain of statements on the caller's connection. Each
 * step returns at its first error and nothing here begins or rolls back a transaction, so the
 * caller's transaction is what makes the chain atomic. The run id from the upsert ties the later
 * steps together: evidence is cleared and rewritten under it, and the photo check may switch that
 * same run off.
 */
#include "jobs/vision/vision_commit.h"

#include "jobs/analysis/analysis_run.h"
#include "jobs/lease/lease_guards.h"
#include "jobs/vision/vision_enqueue.h"
#include "storage/statement.h"

namespace corvale::jobs {
namespace {

// The conflict target is the run's identity. DO UPDATE is needed even for an unchanged row,
// because SQLite's RETURNING gives no row when DO NOTHING skips the insert.
constexpr const char* kUpsertRunSql =
    "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
    "precision,active,completed_ms,elapsed_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,1,?8,?9)\n"
    "ON CONFLICT(file_id,file_revision,stage,processor_id,config_digest) DO UPDATE SET "
    "active=1,completed_ms=excluded.completed_ms,elapsed_ms=excluded.elapsed_ms,"
    "provider=excluded.provider,precision=excluded.precision\n"
    "RETURNING id";

// Matches by file without the revision, so active runs of older revisions are switched off too.
constexpr const char* kDeactivateSql =
    "UPDATE analysis_run SET active=0 WHERE file_id=?1 AND stage='vision.wd14' AND active=1";

constexpr const char* kDeleteEvidenceSql = "DELETE FROM tag_evidence WHERE run_id=?1";

// "WHERE 1" lets SQLite read the upsert clause after a SELECT.
constexpr const char* kInsertTagsSql =
    "INSERT INTO tag(namespace,canonical_key,display_name)\n"
    "SELECT 'wd14',json_extract(e.value,'$[0]'),json_extract(e.value,'$[0]') "
    "FROM json_each(?1) e WHERE 1\n"
    "ON CONFLICT(namespace,canonical_key) DO NOTHING";

// Finds tag ids by joining on the name, so the tags must be inserted first. For [["cat",9100]],
// $[0] finds the tag "cat" and $[1] becomes confidence_bp 9100.
constexpr const char* kInsertEvidenceSql =
    "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision,evidence_json)\n"
    "SELECT ?2,t.id,json_extract(e.value,'$[1]'),'accepted',"
    "json_object('provider',?3,'confidence_unit','basis_points')\n"
    "FROM json_each(?1) e JOIN tag t ON t.namespace='wd14' AND "
    "t.canonical_key=json_extract(e.value,'$[0]')";

// Without such a photo row the EXISTS is false and the update changes nothing.
constexpr const char* kPhotoRouteSql =
    "UPDATE analysis_run SET active=0 WHERE id=?1 AND EXISTS (\n"
    "  SELECT 1 FROM analysis_run s JOIN tag_evidence ev ON ev.run_id=s.id\n"
    "  WHERE s.file_id=?2 AND s.file_revision=?3 AND s.stage='vision.siglip' AND s.active=1\n"
    "    AND json_extract(ev.evidence_json,'$.photo_route')=1)";

}  // namespace

Result<int64_t, storage::StorageError> insert_analysis_run(sqlite3* db, const AnalysisRunRow& run) {
  auto upsert = TRY(storage::Statement::cached(db, kUpsertRunSql));
  upsert->bind(1, run.file_id)
      .bind(2, run.file_revision)
      .bind(3, run.stage)
      .bind(4, run.processor_id)
      .bind(5, run.config_digest)
      .bind(6, run.provider)
      .bind(7, run.precision)
      .bind(8, run.completed_ms)
      .bind(9, run.elapsed_ms);
  // The id exists only in the returned row, so a step without one is reported as an error before
  // column 0 is read.
  if (!TRY(upsert->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  const int64_t id = TRY(upsert->integer(0));
  return id;
}

Result<int64_t, storage::StorageError> commit_vision_result(sqlite3* db,
                                                            const VisionCommit& commit) {
  const JobLease& job = commit.job;
  // Comes first so that a job no longer held stops the commit before any result is written.
  TRY(complete_held_job(db, job, commit.now_ms));
  TRY(job_input_current(db, job));
  TRY(store_processor_identity(db, commit.processor, LicenceRule::Ignored));
  {
    // Must precede the insert: run afterwards, it would also switch off the new run, which is
    // stored with active=1.
    auto deactivate = TRY(storage::Statement::cached(db, kDeactivateSql));
    deactivate->bind(1, job.file_id);
    TRY(deactivate->run());
  }
  const int64_t run_id = TRY(insert_analysis_run(
      db, AnalysisRunRow{job.file_id, job.input_revision, std::string(kVisionStage),
                         commit.processor.id, job.config_digest, commit.processor.provider,
                         commit.processor.precision, commit.now_ms, commit.elapsed_ms}));
  {
    // Finds nothing under a fresh run id; under a reused one it removes the previous commit's
    // rows, which would otherwise mix with the new tags.
    auto evidence = TRY(storage::Statement::cached(db, kDeleteEvidenceSql));
    evidence->bind(1, run_id);
    TRY(evidence->run());
  }
  {
    auto tags = TRY(storage::Statement::cached(db, kInsertTagsSql));
    tags->bind(1, commit.tags_json);
    TRY(tags->run());
  }
  {
    auto evidence = TRY(storage::Statement::cached(db, kInsertEvidenceSql));
    evidence->bind(1, commit.tags_json).bind(2, run_id).bind(3, commit.processor.provider);
    TRY(evidence->run());
  }
  {
    auto photo = TRY(storage::Statement::cached(db, kPhotoRouteSql));
    photo->bind(1, run_id).bind(2, job.file_id).bind(3, job.input_revision);
    TRY(photo->run());
  }
  // The id is returned even when the photo check has just made the run inactive.
  return run_id;
}

}  // namespace corvale::jobs
