// requeue_ocr_density_cap: gives images whose OCR failed with "onnx_failed"
// (typically a text detector swamped by a dense image) one more OCR job per
// file revision and configuration digest, ever. One statement (run it with
// write_transaction and the default 50 ms budget); returns the number of
// jobs inserted.
//
// Chosen: present image files whose current revision has a failed "ocr" job
// with error code "onnx_failed", no active "ocr" run, and no job yet under
// the key "ocr-density-cap-v1:<file>:<revision>:<digest>"; the 32 lowest
// file ids per call. Each gets a queued "ocr" job of priority 10 whose
// payload holds the digest. A file whose re-queued job failed again keeps
// its key and is never chosen again under that digest.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

inline constexpr int64_t kDensityRequeueBatch = 32;
inline constexpr int64_t kDensityRequeuePriority = 10;

// `digest` is the OCR configuration digest (64 hexadecimal characters; the
// caller refuses any other form).
Result<int64_t, storage::StorageError> requeue_ocr_density_cap(sqlite3* db,
                                                               std::string_view digest);

}  // namespace corvale::jobs
