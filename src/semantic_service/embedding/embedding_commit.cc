/*
 * Writes the result of one embedding job to the catalogue through cached statements on the
 * caller's connection. Input that can be refused without the database is checked first, then the
 * lease is settled, then older runs and vectors give way to the new ones. The vector and evidence
 * hang on a run id read back midway, so the order of statements matters. No transaction is opened
 * here: after an error, earlier statements stay applied until the caller rolls back.
 */
#include "semantic_service/embedding/embedding_commit.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

#include "jobs/lease/lease_guards.h"
#include "semantic/config/scene_labels.h"
#include "storage/statement.h"

namespace corvale::semantic_service {
namespace {

constexpr const char* kProcessorSql =
    "INSERT INTO processor(id,engine,model_name,model_revision,artifact_sha256,license_spdx,"
    "manifest_json) VALUES(?1,'onnx','siglip2-base-patch16-224',?2,?3,?4,?5) "
    "ON CONFLICT(id) DO NOTHING";

constexpr const char* kRunsOffSql =
    "UPDATE analysis_run SET active=0 WHERE file_id=?1 AND stage='vision.siglip'";

constexpr const char* kVectorsGoneSql =
    "DELETE FROM embedding WHERE run_id IN (SELECT id FROM analysis_run WHERE file_id=?1 AND "
    "stage='vision.siglip')";

// The conflict branch leaves provider and precision as first written and refreshes only the flag
// and the two times; excluded names the values this INSERT offered.
constexpr const char* kRunSql =
    "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
    "precision,active,completed_ms,elapsed_ms) VALUES(?1,?2,'vision.siglip',?3,?4,'cpu','int8',1,"
    "?5,?6) ON CONFLICT(file_id,file_revision,stage,processor_id,config_digest) DO UPDATE SET "
    "active=1,completed_ms=excluded.completed_ms,elapsed_ms=excluded.elapsed_ms";

constexpr const char* kActiveRunSql =
    "SELECT id FROM analysis_run WHERE file_id=?1 AND stage='vision.siglip' AND active=1";

constexpr const char* kVectorSql =
    "INSERT INTO embedding(run_id,space_id,dimension,dtype,vector) VALUES(?1,?2,768,'f32',?3)";

constexpr const char* kEvidenceGoneSql = "DELETE FROM tag_evidence WHERE run_id=?1";

constexpr const char* kTagSql =
    "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('siglip',?1,?2) "
    "ON CONFLICT(namespace,canonical_key) DO NOTHING";

// The SELECT finds the tag's id by its key. With no matching tag it yields no row and inserts
// nothing, without an error, so kTagSql has to run first.
constexpr const char* kEvidenceSql =
    "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision,evidence_json) "
    "SELECT ?1,id,?3,'suggested',json_object('metric','cosine_similarity','score',?4,'prompt',?5,"
    "'photo_route',?6,'recipe','labels-v3') FROM tag WHERE namespace='siglip' AND "
    "canonical_key=?2";

constexpr const char* kWd14OffSql =
    "UPDATE analysis_run SET active=0 WHERE file_id=?1 AND stage=?2";

storage::StorageError invalid(std::string message) {
  return storage::StorageError{storage::InvalidConfiguration{std::move(message)}};
}

// Binds a REAL (the statement wrapper binds integers, texts and blobs).
Result<void, storage::StorageError> bind_real(sqlite3* db, storage::Statement& st, int index,
                                              double value) {
  // A REAL binding makes json_object write the score as a number; a text binding would come out as
  // a quoted string.
  const int rc = sqlite3_bind_double(st.get(), index, value);
  if (rc != SQLITE_OK) return Err{storage::StorageError{storage::sqlite_failure(db, rc)}};
  return {};
}

}  // namespace

int64_t confidence_bp(float score) {
  // Cosine scores can be negative: -0.2 becomes 0, while 0.25 becomes 2500 and anything above 1
  // becomes 10000.
  const float clamped = std::clamp(score, 0.0f, 1.0f);
  const float scaled = clamped * 10000.0f;
  return static_cast<int64_t>(std::round(scaled));
}

Result<int64_t, storage::StorageError> active_siglip_run(sqlite3* db, int64_t file_id) {
  auto st = TRY(storage::Statement::cached(db, kActiveRunSql));
  st->bind(1, file_id);
  if (!TRY(st->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return TRY(st->integer(0));
}

Result<void, storage::StorageError> commit_embedding(sqlite3* db, const EmbeddingCommit& commit) {
  const auto& labels = semantic::scene_labels();
  // Checked before any write, so labels[l.index] in the loop below stays in bounds; a table of 12
  // accepts 0 to 11.
  for (const SelectedLabel& l : commit.labels)
    if (l.index >= labels.size()) return Err{invalid("scene label index out of range")};
  std::string manifest;
  if (auto written = records::semantic::write_semantic_config(commit.config, manifest);
      !written.ok())
    return Err{invalid(std::move(written).error().message)};

  const jobs::JobLease& job = commit.job;
  // Comes before the other writes, so a worker whose lease is gone stops here and does not replace
  // the file's vectors.
  TRY(jobs::complete_held_job(db, job, commit.commit_ms));
  TRY(jobs::job_input_current(db, job));

  const std::string processor_id = "siglip:" + commit.config_digest;
  {
    auto st = TRY(storage::Statement::cached(db, kProcessorSql));
    st->bind(1, processor_id)
        .bind(2, commit.config.revision)
        .bind(3, commit.config.vision_sha256)
        .bind(4, commit.config.license_spdx)
        .bind(5, manifest);
    TRY(st->run());
  }
  {
    // Matches on file and stage alone, so runs of older revisions go inactive too. Run after the
    // insert below, it would also switch off the new run.
    auto st = TRY(storage::Statement::cached(db, kRunsOffSql));
    st->bind(1, job.file_id);
    TRY(st->run());
  }
  {
    auto st = TRY(storage::Statement::cached(db, kVectorsGoneSql));
    st->bind(1, job.file_id);
    TRY(st->run());
  }
  {
    // With claimed_ms at 5000, a second reading of 6500 gives an elapsed time of 1500, and one of
    // 4200 gives 0 instead of -800.
    const int64_t completed_ms = stamp_ms(*commit.clock);
    // A wall clock set back between claim and commit would make the
    // difference negative, which the table refuses: the finished job would
    // fail over a clock correction, so the elapsed time counts as zero.
    const int64_t elapsed_ms = std::max<int64_t>(0, stamp_ms(*commit.clock) - commit.claimed_ms);
    auto st = TRY(storage::Statement::cached(db, kRunSql));
    st->bind(1, job.file_id)
        .bind(2, job.input_revision)
        .bind(3, processor_id)
        .bind(4, commit.config_digest)
        .bind(5, completed_ms)
        .bind(6, elapsed_ms);
    TRY(st->run());
  }
  // Looked up by query because sqlite3_last_insert_rowid does not change when the upsert takes its
  // UPDATE branch.
  const int64_t run_id = TRY(active_siglip_run(db, job.file_id));
  {
    auto st = TRY(storage::Statement::cached(db, kVectorSql));
    st->bind(1, run_id)
        .bind(2, commit.config_digest)
        .bind_blob(3, std::string_view(commit.vector_bytes));
    TRY(st->run());
  }
  {
    // A reactivated run keeps its id and with it the earlier evidence; without this delete, labels
    // no longer selected would remain beside the new ones.
    auto st = TRY(storage::Statement::cached(db, kEvidenceGoneSql));
    st->bind(1, run_id);
    TRY(st->run());
  }
  for (const SelectedLabel& l : commit.labels) {
    const semantic::SceneLabel& label = labels[l.index];
    {
      auto st = TRY(storage::Statement::cached(db, kTagSql));
      st->bind(1, label.key).bind(2, label.display);
      TRY(st->run());
    }
    auto st = TRY(storage::Statement::cached(db, kEvidenceSql));
    st->bind(1, run_id).bind(2, label.key).bind(3, confidence_bp(l.score));
    TRY(bind_real(db, *st, 4, static_cast<double>(l.score)));
    st->bind(5, label.prompt).bind(6, int64_t{commit.photo_route ? 1 : 0});
    TRY(st->run());
  }
  // For anything but a photograph the file's vision.wd14 runs stay as they are.
  if (commit.photo_route) {
    auto st = TRY(storage::Statement::cached(db, kWd14OffSql));
    st->bind(1, job.file_id).bind(2, std::string_view("vision.wd14"));
    TRY(st->run());
  }
  return {};
}

}  // namespace corvale::semantic_service
