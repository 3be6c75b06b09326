// The setting autotag.on_scan: whether a finished scan runs the automatic
// tagging of its root. The after-scan steps read it on a read lease of
// their own.
//
//   bool autotag = read_autotag_on_scan(storage.read_pool()).value_or(true);
#pragma once

#include <memory>

#include "base/result.h"
#include "storage/read_pool.h"
#include "storage/storage_error.h"

namespace corvale::catalog_ext {

// The lease label of the read, the qualified name of the operation that
// reads.
inline constexpr storage::ReadLabel kAfterScanLabel{"corvale::commands::DesktopState::after_scan"};

// The setting autotag.on_scan (on when missing or not a JSON boolean).
Result<bool, storage::StorageError> read_autotag_on_scan(
    const std::shared_ptr<storage::ReadPool>& pool);

}  // namespace corvale::catalog_ext
