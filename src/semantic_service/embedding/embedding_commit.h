// The commit of one vision.siglip job: the vector, the analysis run and the
// suggested scene tags of the job's file, stored in the caller's write
// transaction (write_transaction with kLongWriteBudget), all or nothing.
//
// commit_embedding(db, commit), statements in this order:
//   1. the job marked done under its lease (complete_held_job at
//      commit.commit_ms, the time taken before the transaction was
//      submitted), then job_input_current; either failing is StaleLease;
//   2. the processor "siglip:<digest>" inserted on first sight (engine
//      "onnx", model "siglip2-base-patch16-224", the configuration's
//      revision, vision_sha256 as artifact, licence, and the configuration's
//      JSON as manifest); an existing row is never rewritten;
//   3. every vision.siglip run of the file made inactive and every
//      embedding of those runs deleted (the catalogue's trigger queues a
//      'delete' outbox row for each);
//   4. the run of (file, revision, stage, processor, digest) inserted or
//      made active again (it keeps its id), provider "cpu", precision
//      "int8", completed_ms read from `clock` while the row is written and
//      elapsed_ms = a second reading minus claimed_ms, 0 when the wall clock
//      stepped back past the claim;
//   5. the new embedding (768 f32 values, the 3072 vector bytes) of the run
//      found by active_siglip_run (an 'upsert' outbox row);
//   6. the run's old evidence deleted, then per selected label its tag in
//      namespace "siglip" (created with the label's display name; an
//      existing tag keeps its name) and one 'suggested' evidence row:
//      confidence_bp and {"metric":"cosine_similarity","score":<the float
//      widened to double>,"prompt":<the label's prompt>,"photo_route":0|1,
//      "recipe":"labels-v3"};
//   7. for a photograph, every vision.wd14 run of the file, of any
//      revision, made inactive (the image-tagging commit does the converse
//      when it commits after this one).
// A label index outside the table or a configuration whose JSON cannot be
// written fails (InvalidConfiguration) before any statement runs; a failed
// statement gives its SQLite error (a vector of the wrong length fails the
// embedding table's check). The caller's transaction then rolls back.
//
// active_siglip_run(db, file_id): the id of the file's active vision.siglip
// run; none is the no-row error.
//
// confidence_bp(score): the score clamped to 0..1, times 10000 in float,
// rounded half away from zero: 0..10000.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/semantic_config.h"
#include "semantic_service/embedding/scene_selection.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::semantic_service {

inline constexpr const char* kSiglipStage = "vision.siglip";

struct EmbeddingCommit {
  jobs::JobLease job;         // owner, fencing token, id, file, revision, stage, job digest
  std::string config_digest;  // the service's configuration digest
  records::semantic::Config config;
  std::string vector_bytes;           // 768 little-endian floats
  std::vector<SelectedLabel> labels;  // best first
  bool photo_route = false;
  int64_t claimed_ms = 0;  // Unix ms taken just before the claim
  int64_t commit_ms = 0;   // Unix ms taken just before the submit: the lease test
  std::shared_ptr<const Clock> clock = system_clock();  // the run's times
};

Result<void, storage::StorageError> commit_embedding(sqlite3* db, const EmbeddingCommit& commit);

Result<int64_t, storage::StorageError> active_siglip_run(sqlite3* db, int64_t file_id);

int64_t confidence_bp(float score);

}  // namespace corvale::semantic_service
