// The command `scan_snapshot`: the current library progress, as the
// `library-progress` event carries it. A stale partial-analysis warning
// (commands/partial_analysis.h) is cleared, in the answer
// and in the shared record (published), once the catalogue holds no failed
// analysis for a present file at its current revision.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "commands/command_request.h"
#include "commands/desktop_state.h"
#include "storage/storage_error.h"

namespace corvale::commands {

// The command's work on the catalogue and the progress publisher; the
// handler adds the managed-object lookups.
asio::awaitable<CommandResult> take_scan_snapshot(storage::Storage storage,
                                                  LibraryProgressPublisher progress);

}  // namespace corvale::commands
