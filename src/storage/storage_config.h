// StorageConfig: the settings open_storage takes. The first three are the
// engine's configuration; the rest exist so that tests can replace clocks
// and limits instead of waiting for real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"

namespace corvale::storage {

struct StorageConfig {
  uint32_t read_connections = 6;
  uint32_t writer_queue_capacity = 64;
  std::chrono::milliseconds checkout_timeout{3000};

  // Monotonic time for write budgets, checkouts, lease ages and the backup
  // limit; wall time for the reads log.
  std::shared_ptr<const Clock> clock = system_clock();
  // A lease held this long writes a "slow-read" line when it ends.
  std::chrono::milliseconds slow_read_threshold{2000};
  // A lease held this long is reported "still-reading" at the next checkout.
  std::chrono::milliseconds stale_lease_threshold{30000};
  // The pre-upgrade backup gives up after this long.
  std::chrono::milliseconds backup_time_limit{120'000};
  // The pause after a busy backup step; empty means a real sleep.
  std::function<void(std::chrono::milliseconds)> backup_sleep;
  // Called once the catalogue's lock is held, before its connections open
  // or it is upgraded: no other process will open it from then on.
  std::function<void()> on_locked;
};

}  // namespace corvale::storage
