// A wake signal: `notify` wakes one waiter (the longest waiting); when
// nobody waits, the notification stays pending (at most one) and the next
// wait returns at once.
//
// Waiters either block (`wait`, `wait_for`) or leave a callback
// (`async_wait`), which runs on the notifying thread, or at once on the
// caller's when a notification is pending. Callbacks should be short: hand
// the continuation to an executor. A queued callback can be withdrawn with
// `cancel`, so a waiter that gives up (a timer won) leaves no stale waiter
// behind to swallow the next notification.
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
  // The waiter's id while it is queued; none when a pending notification
  // was taken and `woken` has already run.
  std::optional<uint64_t> async_wait(std::function<void()> woken);
  // Withdraws a queued waiter: true when it was still queued (its callback
  // will never run), false when a notification already took it (its
  // callback runs or has run).
  bool cancel(uint64_t id);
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
