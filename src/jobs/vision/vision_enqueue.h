// enqueue_vision_jobs: tops up the image-tagging stage "vision.wd14" inside
// a write transaction (the caller runs it with a 50 ms budget).
//
// Nothing is inserted while the setting "vision.auto_tag" is not JSON true;
// jobs queued earlier stay claimable. Otherwise at most `limit` new jobs, one
// per present file of an image or video media item that has a `scan` job at
// the file's current revision in a state other than paused, cancelled,
// failed or blocked; files are taken by that scan job's priority (highest
// first), then file id. A job is keyed "vision:wd14:<file>:<revision>:<digest>";
// files whose key exists are passed over (so a full page of old keys never
// stalls the enqueue). A new job takes the scan job's priority and the
// payload {"config_digest":<digest>,"parent_job_id":<scan job id>}.
// The result is the number of rows inserted.
//
// check_vision_enqueue(digest, limit) is the argument check that runs
// before the write: "expected a 64-character config digest" unless the
// digest is 64 hexadecimal characters, "enqueue limit must be 1..=256".
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "jobs/stage/stage_names.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

inline constexpr int64_t kVisionEnqueueLimit = 256;
inline constexpr std::string_view kBadVisionDigest = "expected a 64-character config digest";
inline constexpr std::string_view kBadVisionLimit = "enqueue limit must be 1..=256";

Result<void, Error> check_vision_enqueue(std::string_view config_digest, int64_t limit);

Result<uint64_t, storage::StorageError> enqueue_vision_jobs(sqlite3* db,
                                                            std::string_view config_digest,
                                                            int64_t limit);

}  // namespace corvale::jobs
