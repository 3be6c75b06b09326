// What the library scan driver shares with the commands that queue, cancel
// and remove roots: the running root, its folder and cancel flag, and the
// marks the commands set for the driver to honour.
#pragma once  // Map: docs/architecture.md#services

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace corvale::services {

struct ScanActivity {
  int64_t running_root = 0;  // meaningful while a scan runs
  std::optional<std::filesystem::path> busy_path;
  std::set<int64_t> removal_marks;
  std::set<int64_t> new_root_marks;
  std::shared_ptr<std::atomic<bool>> cancel;  // the running scan's flag
};

}  // namespace corvale::services
