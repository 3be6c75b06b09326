// The top-up of the semantic embedding stage "vision.siglip": every present
// image and video file gets one job for its current revision and the
// service's configuration digest.
//
// enqueue_siglip_jobs(db, digest): a write-transaction closure (the pass runs
// it under the 50 ms budget). One INSERT ... SELECT, the digest bound as ?1,
// adds at most 64 jobs keyed "siglip:<file id>:<revision>:<digest>" with the
// payload {"config_digest":<digest>} and every other column at its default
// (queued, priority 0, attempts 0, token 0, due at once). Candidates are the
// present files whose media item is an image or a video and whose key does
// not exist in any state, so a job that ended failed, blocked or cancelled
// is never added again for the same revision and digest; which 64 come first
// is whatever order SQLite yields. Result: the rows inserted.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::semantic_service {

inline constexpr int64_t kSiglipEnqueueLimit = 64;

// The statement, for plan checks and the benchmark.
extern const char* const kSiglipEnqueueSql;

Result<uint64_t, storage::StorageError> enqueue_siglip_jobs(sqlite3* db, std::string_view digest);

}  // namespace corvale::semantic_service
