#include "scan/scanner.h"

namespace corvale::scan {

// The scan steps arrive with the root registration and the batch commit.
Result<void, ScanError> run_scan(const storage::Storage&, std::string_view, const ScanOptions&,
                                 const ScanStages&, const CancelFlag& cancel, ProgressSender&,
                                 ScanProgress&) {
  if (is_cancelled(cancel)) return Err{ScanError{Cancelled{}}};
  return Err{ScanError{InvalidConfig{"scan steps are not available yet"}}};
}

}  // namespace corvale::scan
