// Root operations over the roots context: choosing the drop target, and the
// guarded removal and rescan of one root.
//
//   TRY(co_await set_drop_target(context, 12));   // stores 12's top-level root
//   TRY(co_await remove_root_marked(context, 7)); // children first, then 7
//   TRY(co_await rescan_root(context, 7));        // through add_roots
//
// remove_root_marked marks the root for removal (the scan driver then skips
// it), removes its child roots one after the other, and refuses to purge
// while a scan runs over a folder that contains the root's folder or lies
// inside it, unless that scan's own root is marked: then it asks the scan to
// stop and checks again every 100 ms for up to 60 s. After the purge it
// publishes the library progress with a null root_id and error. A failed
// removal takes its mark out again; a successful one leaves it (the import
// clears it when the id is registered again).
//
// Errors (RootsError): InvalidRoot (id below 1), ScanLock, RootLock,
// ScanInProgress (rescan of a queued or running root),
// ScanInProgressRemove, catalogue failures (no row: MEDIA_MISSING; the
// removal's ROOT_MISSING; STORAGE_ERROR: ...), the path blob's message
// "invalid scan configuration: invalid UTF-16 path BLOB" and, for the
// rescan, every error of add_roots.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "roots/roots_context.h"
#include "roots/roots_error.h"

namespace corvale::roots {

inline constexpr std::chrono::milliseconds kRemovalPoll{100};
inline constexpr std::chrono::seconds kRemovalScanWait{60};

using OperationResult = Result<void, RootsError>;

asio::awaitable<OperationResult> set_drop_target(RootsContext context,
                                                 std::optional<int64_t> root_id);

asio::awaitable<OperationResult> remove_root_marked(RootsContext context, int64_t root_id);

asio::awaitable<OperationResult> rescan_root(RootsContext context, int64_t root_id);

}  // namespace corvale::roots
