// The checks a TaggingSuccess must pass before it is committed, in order;
// each failure is InvalidValue ("invalid analysis result: " + text):
//   1. records::check_result_tags (at most 4096 tags, valid names, no
//      repeats, scores at most 10000): its text;
//   2. the job's stage is "vision.wd14", the identity's config digest is the
//      job's, the receipt time is not negative and elapsed_ms fits a signed
//      64-bit value: "config digest or elapsed time mismatch";
//   3. the identity's id has 1 to 256 characters, its engine is "native" or
//      "onnx", and model name, model revision, licence, provider and
//      precision are not empty: "invalid processor identity";
//   4. its manifest_json parses as JSON: the parser's message with its line
//      and column.
// The value is the tags as the JSON array the commit reads,
// [["name",score],...] in the worker's order.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/processor_info.h"
#include "records/worker_response.h"

namespace corvale::worker {

inline constexpr std::string_view kVisionResultMismatch = "config digest or elapsed time mismatch";
inline constexpr std::string_view kInvalidProcessorIdentity = "invalid processor identity";

Result<std::string, jobs::JobLeaseError> check_vision_result(
    const jobs::JobLease& job, const records::ProcessorInfo& identity,
    const std::vector<records::TagScore>& tags, uint64_t elapsed_ms, int64_t receipt_ms);

}  // namespace corvale::worker
