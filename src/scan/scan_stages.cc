#include "scan/scan_stages.h"

#include <mutex>

namespace corvale::scan {

namespace {
std::mutex& stages_mutex() {
  static std::mutex mu;
  return mu;
}
ScanStages& registered_stages() {
  static ScanStages stages;
  return stages;
}
}  // namespace

ScanStages default_scan_stages() {
  std::lock_guard lock(stages_mutex());
  return registered_stages();
}

void set_default_scan_stages(ScanStages stages) {
  std::lock_guard lock(stages_mutex());
  registered_stages() = std::move(stages);
}

}  // namespace corvale::scan
