// The catalogue reads of a scan's start and end, and the vanish pass.
//
// load_scan_exclusions: the excluded roots (decoded; the first bad blob
// fails the whole read) and the first 500 exclude patterns in id order.
// read_vanish_page: up to 256 present entries of a root that the scan did
// not see (scan_epoch below the root's epoch), after a given id.
// mark_vanished: for every root overlapping the scan path, pages through
// those entries, probes each file inside the scan path on disk (lstat; a
// parent folder listed once per page to check the exact name, letter case
// included) and marks the gone ones 'missing', one write per page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"
#include "storage/storage.h"

namespace corvale::scan {

inline constexpr int64_t kVanishPageSize = 256;
inline constexpr int64_t kExcludePatternLimit = 500;

struct ScanExclusions {
  std::vector<std::string> excluded_roots;  // decoded paths, in row order
  std::vector<std::string> patterns;        // at most 500, by ascending id
};

Result<ScanExclusions, storage::StorageError> load_scan_exclusions(const storage::Storage& storage);

// (entry id, relative_path blob) in ascending id.
using VanishPage = std::vector<std::pair<int64_t, std::string>>;
Result<VanishPage, storage::StorageError> read_vanish_page(const storage::Storage& storage,
                                                           int64_t root_id, int64_t epoch,
                                                           int64_t after_id);

struct VanishSummary {
  uint64_t marked_missing = 0;
  std::vector<int64_t> affected_roots;  // in the order of the roots
};

Result<VanishSummary, ScanError> mark_vanished(const std::vector<ScanRoot>& roots,
                                               std::string_view scan_path,
                                               const storage::Storage& storage,
                                               const CancelFlag& cancel);

}  // namespace corvale::scan
