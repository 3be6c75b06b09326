// Importing an edited TSV table into a project's edits: import_tsv runs
// the whole import of one file's bytes: decoding and parsing (tsv_read.h),
// matching the rows against the project's lines by span id, and the writes,
// one transaction of kLongWriteBudget per chunk of kTsvChunkRows passing
// rows (apply_tsv_chunk), each awaited before the next. Decoding, parsing
// and matching run on the blocking pool, a chunk's rows at a time between
// the writes, so the task never parses on a runtime thread and holds the
// text and one chunk of rows, not every row of the file.
//
// A row passes when its span is one of the project's lines, that line's
// edit is not locked, and its translation has at most 2000 characters;
// every other row is counted as skipped. With no passing row nothing is
// written (the project's updated_ms stays). Codes, as coded catalogue
// errors: TSV_ENCODING, then the parser's, then PROJECT_MISSING. A failed
// chunk ends the import with its error; the chunks before it stay
// committed.
//
//   auto counts = co_await import_tsv(storage, project_id, bytes, clock);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "studio/tsv_read.h"

namespace corvale::studio {

inline constexpr size_t kTsvChunkRows = 300;

// Inside the caller's write transaction: each row with a non-blank
// translation upserts the project's edit of its span (the note cut to 500
// characters; an existing edit changes only when it is not locked), then
// the project's updated_ms moves to `now_ms`. The number of edit rows
// inserted or overwritten.
Result<int64_t, storage::StorageError> apply_tsv_chunk(sqlite3* db, int64_t project_id,
                                                       const std::vector<TsvEditRow>& rows,
                                                       int64_t now_ms);

// What an import did: edits inserted or overwritten, and rows skipped.
struct TsvImportCounts {
  int64_t imported = 0;
  int64_t skipped = 0;
  friend bool operator==(const TsvImportCounts&, const TsvImportCounts&) = default;
};

asio::awaitable<Result<TsvImportCounts, storage::StorageError>> import_tsv(
    storage::Storage storage, int64_t project_id, std::string bytes,
    std::shared_ptr<const Clock> clock);

}  // namespace corvale::studio
