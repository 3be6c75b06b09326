// Roots whose last scan never completed, kept across runs of the program.
//
// The scan driver marks a root when it takes the root's request and clears
// the mark when that scan ends (completed, failed, or the root skipped for
// removal); a scan cut short by a new root keeps its mark, since it runs
// again. A program killed during a scan leaves the mark, and the next start
// queues that root again, together with every registered root whose first
// scan never started (`last_scan_epoch` still 0), such as the other folders
// of an import that a kill interrupted:
//
//   auto marks = std::make_shared<UnfinishedScans>(unfinished_scans_path(storage));
//   options.unfinished = marks;                       // the driver marks and clears
//   auto roots = TRY(roots_to_resume(storage, *marks));   // at start-up
//
// The marks are a small text file beside the catalogue, one root id a line,
// replaced whole (a temporary file, then a rename), so a kill never leaves
// half a file; a line that is not a root id is ignored. Failing to write the
// file loses only the resumption, never a scan: `mark` and `clear` report
// nothing.
#pragma once  // Map: docs/architecture.md#services

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"

namespace corvale::services {

// "<catalogue file>.unfinished-scans".
std::filesystem::path unfinished_scans_path(const storage::Storage& storage);

class UnfinishedScans {
 public:
  explicit UnfinishedScans(std::filesystem::path file);
  void mark(int64_t root_id);
  void clear(int64_t root_id);
  // The marked roots, read from the file.
  std::set<int64_t> marked() const;

 private:
  void write_locked(const std::set<int64_t>& ids) const;
  std::filesystem::path file_;
  mutable std::mutex mu_;
};

// The registered roots to scan again at start-up, in id order: the marked
// ones that still exist and those whose scan never started.
Result<std::vector<int64_t>, storage::StorageError> roots_to_resume(
    const storage::Storage& storage, const UnfinishedScans& marks);

}  // namespace corvale::services
