// The count behind the library progress's partial-analysis warning: the
// present files with a failed ocr, audio or vision job for their current
// revision and no active analysis run of that stage for them. The scan
// snapshot clears a stale warning once it is 0.
//
//   auto n = TRY(count_failed_analysis_files(lease.connection()));
#pragma once

#include <cstdint>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

// Present files with a failed ocr/audio/vision job for their current
// revision and no active analysis run of that stage for it.
Result<int64_t, storage::StorageError> count_failed_analysis_files(sqlite3* db);

}  // namespace corvale::jobs
