// A wake signal: `notify` wakes one waiter (the longest waiting); when
// nobody waits, the notification stays pending (at most one) and the next
// wait returns at once.
//
// Waiters either block (`wait`, `wait_for`) or leave a callback
// (`async_wait`), which runs on the notifying thread, or at once on the
// caller's when a notification is pending. Callbacks should be short: hand
// the continuation to an executor.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace corvale::resources_budget {

class WakeSignal {
 public:
  void notify();
  void async_wait(std::function<void()> woken);
  void wait();
  // As `wait`, giving up after `timeout`; true when notified.
  bool wait_for(std::chrono::nanoseconds timeout);
  // Waiters queued now (for tests and diagnostics).
  uint64_t waiting() const;

 private:
  struct Waiter {
    uint64_t id;
    std::function<void()> woken;
  };
  // Queues `woken` and returns its id, or takes the pending notification
  // and returns nothing (the caller then runs `woken` itself).
  std::optional<uint64_t> enqueue(std::function<void()>& woken);

  mutable std::mutex mu_;
  std::deque<Waiter> waiters_;
  bool pending_ = false;
  uint64_t next_id_ = 0;
};

}  // namespace corvale::resources_budget
