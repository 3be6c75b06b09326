// The command `scan_snapshot`: the current library progress, as the
// `library-progress` event carries it. A stale partial-analysis warning
// ("analysis_partial_..." in `analysis_error`) is cleared, in the answer
// and in the shared record (published), once the catalogue holds no failed
// analysis for a present file at its current revision.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "commands/command_request.h"
#include "commands/desktop_state.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::commands {

// Present files with a failed ocr/audio/vision job for their current
// revision and no active analysis run of that stage for it.
Result<int64_t, storage::StorageError> count_failed_analysis_files(sqlite3* db);

// The command's work on `state`; the handler adds the managed-object lookup.
asio::awaitable<CommandResult> take_scan_snapshot(DesktopState state);

}  // namespace corvale::commands
