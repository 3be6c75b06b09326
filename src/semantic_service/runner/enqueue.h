// The top-up of the semantic embedding stage "vision.siglip": every present
// image and video file gets one job for its current revision and the
// service's configuration digest.
//
// enqueue_siglip_jobs(db, digest, cursor): a write-transaction closure (the
// pass runs it under the 50 ms budget). One INSERT ... SELECT, the digest
// bound as ?1, adds at most 64 jobs keyed "siglip:<file id>:<revision>:
// <digest>" with the payload {"config_digest":<digest>} and every other
// column at its default (queued, priority 0, attempts 0, token 0, due at
// once). Candidates are the present files whose media item is an image or a
// video and whose key does not exist in any state, so a job that ended
// failed, blocked or cancelled is never added again for the same revision
// and digest.
//
// The window. Each call looks only at the next kSiglipEnqueueWindow present
// files after `cursor.after_file_id`, in file id order: in the steady state
// (every file already has its job) the key test costs about a microsecond a
// file, so a test over the whole catalogue ran over the 50 ms budget from
// about 40,000 images on, was rolled back at every pass and no job was ever
// claimed. The result says where the next call starts: the same window
// again while a call filled its 64 rows (more candidates may remain in it),
// else the window's last file, or the start once a window came back short
// (the end of the catalogue). A full sweep therefore takes one call a
// window; a new file or a new revision gets its job within one sweep.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::semantic_service {

inline constexpr int64_t kSiglipEnqueueLimit = 64;
// 4,096 key tests take about 5 ms: a tenth of the write budget.
inline constexpr int64_t kSiglipEnqueueWindow = 4096;

// The statement, for plan checks and the benchmark: ?1 digest, ?2 the file id
// the window starts after, ?3 the window's size.
extern const char* const kSiglipEnqueueSql;

// Where the next call's window starts; kept by the pass between calls.
struct SiglipEnqueueCursor {
  int64_t after_file_id = 0;
};

struct SiglipEnqueueResult {
  uint64_t inserted = 0;
  SiglipEnqueueCursor next;
};

Result<SiglipEnqueueResult, storage::StorageError> enqueue_siglip_jobs(
    sqlite3* db, std::string_view digest, SiglipEnqueueCursor cursor,
    int64_t window = kSiglipEnqueueWindow);

// One call from the start of the catalogue; the rows inserted.
Result<uint64_t, storage::StorageError> enqueue_siglip_jobs(sqlite3* db, std::string_view digest);

}  // namespace corvale::semantic_service
