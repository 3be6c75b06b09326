// commit_ocr_result: one finished OCR job written in one transaction (run it
// with write_transaction and kLongWriteBudget), in this order:
//   1. the job marked done under its lease (complete_held_job: running, same
//      owner and fencing token, lease_until_ms later than now, file still at
//      the job's revision), then job_input_current;
//   2. commit_analysis_run, stage "ocr" (an identity conflict fails with
//      "invalid storage configuration: processor identity conflict");
//   3. the file's media item, the spans in worker order with ordinals from 0
//      (kind "ocr"), the product-code candidates with the run id;
//   4. for an agreed code, the link job "catalog:<file>:<revision>:<digest>"
//      of stage "catalog.link" (an existing key is left as it is);
//   5. for a path code whose work exists, the work's OCR retitle.
// Returns the run id. Any failure leaves nothing behind (the caller's
// transaction rolls back); a lost lease is StaleLease.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/product_candidates.h"
#include "jobs/analysis/ocr_spans.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

struct OcrCommit {
  JobLease job;        // owner, fencing token, id, file, revision, stage, digest
  int64_t now_ms = 0;  // when the result arrived: the lease check and the run's time
  records::ProcessorInfo processor;
  std::vector<OcrSpanRow> spans;
  std::vector<catalog::CandidateRow> candidates;
  std::vector<catalog::OcrTitleLine> lines;  // for a work title
  std::optional<std::string> agreed_code;    // path and OCR evidence agree on it
  std::optional<std::string> path_code;      // chosen from the path alone
  int64_t elapsed_ms = 0;
};

Result<int64_t, storage::StorageError> commit_ocr_result(sqlite3* db, const OcrCommit& commit);

}  // namespace corvale::jobs
