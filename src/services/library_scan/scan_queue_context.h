// What the commands share with the library scan driver about the scans
// asked for: the queue's sending end, the folders queued and not yet
// scanned, and the driver's activity with the marks the commands set.
// The desktop state holds one (commands::DesktopState); the root commands
// and the scan driver's context are built from it. Every copy shares every
// member.
//
//   ScanQueueContext scans = state;       // the desktop state's
//   scans.scan_queue.reset();            // a background task's copy
#pragma once  // Map: docs/architecture.md#services

#include <filesystem>
#include <memory>
#include <set>

#include "base/poison_mutex.h"
#include "services/library_scan/scan_activity.h"
#include "services/library_scan/scan_queue.h"

namespace corvale::services {

struct ScanQueueContext {
  // Null in the scan driver's copy and in every background task's copy, so
  // that the queue closes when the last command-side holder goes.
  std::shared_ptr<ScanQueueSender> scan_queue;
  std::shared_ptr<PoisonMutex<std::set<std::filesystem::path>>> queued_scan_paths;
  std::shared_ptr<PoisonMutex<ScanActivity>> scan_activity;
};

}  // namespace corvale::services
