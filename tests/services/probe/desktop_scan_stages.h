// The scan stages the desktop sets (folder works reconciled after each
// scan, the probe passes over `reader`) and a catalogue on a manual clock,
// for the probe tests that scan a library folder on disk.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "catalog/folder_works_reconcile.h"
#include "scan/scan_stages.h"
#include "services/probe/probe_pass.h"
#include "storage/storage.h"

namespace corvale::jobs::testing {

inline scan::ScanStages desktop_scan_stages(const MediaFactsReader& reader) {
  scan::ScanStages stages;
  stages.reconcile_folder_works =
      [](const storage::Storage& s,
         std::optional<int64_t> root) -> Result<scan::FolderWorkCounts, storage::StorageError> {
    auto report = catalog::folder_works::reconcile(s, root);
    if (!report.ok()) return Err{std::move(report).error()};
    return scan::FolderWorkCounts{report->linked, report->unlinked, report->removed};
  };
  services::set_probe_scan_stages(stages, reader);
  return stages;
}

// The catalogue at `path` with `clock` as its clock; a failure to open
// fails the test and gives none.
inline std::optional<storage::Storage> open_clocked_catalogue(const std::string& path,
                                                              std::shared_ptr<const Clock> clock) {
  storage::StorageConfig config;
  config.clock = std::move(clock);
  auto opened = storage::open_storage(path, config);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : storage::to_string(opened.error()));
  if (!opened.ok()) return std::nullopt;
  return std::move(opened).value();
}

}  // namespace corvale::jobs::testing
