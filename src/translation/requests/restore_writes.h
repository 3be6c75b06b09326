// The write that puts withdrawn subtitle requests back (the undo of a
// cancel; the rows come from withdrawn_requests.h).
//
//   uint64_t restored = TRY(restore_request_rows(db, rows, /*focus=*/std::nullopt));
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"
#include "storage/storage_error.h"
#include "translation/requests/queue_rows.h"

struct sqlite3;

namespace corvale::translation::requests {

// Write body: each row whose item has subtitle_wanted 0 gets 1 (2 for the
// row of `focus`) and its remembered time. Gives the rows changed.
Result<uint64_t, storage::StorageError> restore_request_rows(
    sqlite3* db, std::span<const requests::WantedRow> rows, std::optional<int64_t> focus);

}  // namespace corvale::translation::requests
