// The narrow contexts the roots services work over: the drop grants, and
// what the path import and the root operations use of the desktop process
// (the catalogue, the clock, the scan queue's sending end, the queued
// folders and scan activity they share with the scan driver, the drop
// target, the drop grants and the library progress). The commands build
// them over the desktop state (commands::roots_context,
// commands::drop_grants_of); every copy shares every member.
//
//   auto ids = co_await roots::add_roots(commands::roots_context(state), paths, true);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "records/interface_payloads.h"
#include "services/library_scan/scan_activity.h"
#include "services/library_scan/scan_queue.h"
#include "storage/storage.h"

namespace corvale::roots {

// The one-shot permissions of dropped paths, each with its expiry on the
// monotonic clock of `clock` (drop_grants.h).
struct DropGrants {
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<PoisonMutex<std::map<std::filesystem::path, Clock::Monotonic>>> grants;
};

using LibraryProgressChange = std::function<void(records::LibraryProgress&)>;

struct RootsContext {
  storage::Storage storage;
  // Request times and the removal's wait for a running scan.
  std::shared_ptr<const Clock> clock;
  // Null: no driver takes requests, an import that would queue a scan fails
  // with ScannerClosed.
  std::shared_ptr<services::ScanQueueSender> scan_queue;
  // Shared with the scan driver: the folders queued for a scan, and the
  // removal and new-root marks.
  std::shared_ptr<PoisonMutex<std::set<std::filesystem::path>>> queued_scan_paths;
  std::shared_ptr<PoisonMutex<services::ScanActivity>> scan_activity;
  // The top-level root that new roots of a drop join.
  std::shared_ptr<PoisonMutex<std::optional<int64_t>>> drop_target;
  DropGrants drop_grants;
  // Advances the library generation first when asked, applies the change to
  // the library progress and publishes the record.
  std::function<void(const LibraryProgressChange& change, bool advance_generation)>
      update_progress;
};

}  // namespace corvale::roots
