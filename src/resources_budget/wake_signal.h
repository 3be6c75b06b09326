// A wake signal: `notify` wakes one waiter; when nobody waits, the
// notification stays pending (at most one) and the next wait returns at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvale::resources_budget {

class WakeSignal {
 public:
  void notify();
  // Waits for a notification (or takes the pending one).
  void wait();
  // As `wait`, giving up after `timeout`; true when notified.
  bool wait_for(std::chrono::nanoseconds timeout);
  // Number of threads waiting now (for tests and diagnostics).
  uint64_t waiting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  uint64_t waiters_ = 0;
  uint64_t wakes_ = 0;  // notifications handed to waiters, not yet taken
};

}  // namespace corvale::resources_budget
