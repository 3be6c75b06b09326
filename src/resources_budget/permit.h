// The budget semaphore (exactly one permit, waiters served in arrival order,
// never closed) and the permit a holder returns when it is done. It is the
// runtime's AsyncSemaphore with a blocking acquire beside the callback one.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/async_semaphore.h"

namespace corvale::resources_budget {

// One permit of the budget semaphore, or none. The permit goes back when it
// is released or destroyed, however the step it guarded ended.
using BudgetPermit = runtime::SemaphorePermit;

// Waiters either block (`acquire`) or leave a callback (`async_acquire`);
// both kinds share one queue in arrival order. A callback runs on the
// thread that frees the permit, or at once on the caller's when a permit is
// free; it should hand its continuation to an executor. An exception that
// leaves a callback stays with that waiter: its permit goes back with the
// unwinding.
class BudgetSemaphore {
 public:
  using Granted = std::function<void(BudgetPermit)>;

  explicit BudgetSemaphore(uint64_t permits = 1) : semaphore_(permits) {}
  BudgetSemaphore(const BudgetSemaphore&) = delete;
  BudgetSemaphore& operator=(const BudgetSemaphore&) = delete;

  BudgetPermit acquire();
  void async_acquire(Granted granted);
  // Waiters queued now (for tests and diagnostics).
  uint64_t waiting() const { return semaphore_.waiting(); }
  uint64_t available() const { return semaphore_.available(); }

 private:
  runtime::AsyncSemaphore semaphore_;
};

}  // namespace corvale::resources_budget
