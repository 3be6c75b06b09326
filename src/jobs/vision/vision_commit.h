// commit_vision_result: stores one image-tagging result (stage
// "vision.wd14") in the caller's write transaction (run it with
// write_transaction and kLongWriteBudget), in this order:
//   1. the job marked done under its lease (complete_held_job: running under
//      the owner and fencing token, lease_until_ms later than now, the file
//      still at the job's revision), then job_input_current;
//   2. the processor stored on first sight; a stored row under the same id
//      must have the same engine, model name, model revision, artifact
//      digest (NULL matches NULL) and manifest, otherwise "invalid storage
//      configuration: processor identity conflict". The licence is not
//      compared and the stored one stays;
//   3. every earlier active "vision.wd14" run of the file deactivated, then
//      insert_analysis_run with the job's revision and config digest;
//   4. the run's old evidence deleted, the tags of namespace "wd14" stored
//      (an existing tag keeps its display name) and one "accepted" evidence
//      row per tag with {"provider":<provider>,"confidence_unit":"basis_points"};
//   5. the run made inactive when an active "vision.siglip" run of the same
//      file and revision routed the image as a photo ($.photo_route = 1 in
//      one of its evidence rows).
// Returns the run id. Bad tags JSON, a confidence outside 0..10000 or a
// repeated name fail with SQLite's error; every failure leaves nothing
// behind once the caller's transaction rolls back.
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>
#include <string>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

struct VisionCommit {
  JobLease job;        // owner, fencing token, id, file, revision, stage, digest
  int64_t now_ms = 0;  // the lease check and the run's completion time
  records::ProcessorInfo processor;  // its config_digest is not used
  std::string tags_json;             // [["name",basis points],...]
  int64_t elapsed_ms = 0;
};

Result<int64_t, storage::StorageError> commit_vision_result(sqlite3* db,
                                                            const VisionCommit& commit);

// One analysis run, inserted active or, when the same file, revision,
// stage, processor and digest were stored before, made active again with
// the new times, provider and precision (the row keeps its id).
struct AnalysisRunRow {
  int64_t file_id = 0;
  int64_t file_revision = 0;
  std::string stage;
  std::string processor_id;
  std::string config_digest;
  std::string provider;
  std::string precision;
  int64_t completed_ms = 0;
  int64_t elapsed_ms = 0;
};
Result<int64_t, storage::StorageError> insert_analysis_run(sqlite3* db, const AnalysisRunRow& run);

}  // namespace corvale::jobs
