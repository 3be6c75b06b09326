/*
 * Builds the scanner's stage set from its defaults, replaces the folder-works step, adds the probe
 * stages and installs the result as the new default.
 */
#include "shell/backend/scan_stages.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "assets/media_probe.h"
#include "catalog/folder_works_reconcile.h"
#include "scan/scan_stages.h"

namespace corvale::shell {

services::ProbePassOptions probe_pass_options() {
  services::ProbePassOptions options;
  // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps at least
  // one reader.
  options.readers = std::max(1u, std::thread::hardware_concurrency());
  return options;
}

void register_scan_stages() {
  scan::ScanStages stages = scan::default_scan_stages();
  stages.reconcile_folder_works =
      [](const storage::Storage& storage,
         std::optional<int64_t> root) -> Result<scan::FolderWorkCounts, storage::StorageError> {
    auto report = catalog::folder_works::reconcile(storage, root);
    if (!report.ok()) return Err{std::move(report).error()};
    return scan::FolderWorkCounts{report->linked, report->unlinked, report->removed};
  };
  services::set_probe_scan_stages(stages, assets::media_facts_reader(), probe_pass_options());
  // The set is moved away here, so every change to it has to come before.
  scan::set_default_scan_stages(std::move(stages));
}

}  // namespace corvale::shell
