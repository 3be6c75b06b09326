// Catalogue reads and writes awaited from a command task: the storage
// module's awaited calls, under the names the command families use.
//
//   auto count = co_await catalogue_task(state.storage,
//       [](const std::shared_ptr<storage::ReadPool>& pool) -> Result<int64_t,
//       storage::StorageError> {
//         auto lease = TRY(storage::lease_read_connection(pool,
//         "corvale::commands::scan_snapshot")); return count_rows(lease.connection());
//       });
//
// A closure that throws gives the storage error BlockingTask, so the command
// answers "STORAGE_ERROR: blocking task failed: <what>".
#pragma once

#include "storage/awaited.h"

namespace corvale::commands {

using storage::catalogue_task;
using storage::catalogue_write;
using storage::catalogue_write_again;

}  // namespace corvale::commands
