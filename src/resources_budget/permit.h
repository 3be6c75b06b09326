// The budget semaphore (exactly one permit, waiters served in arrival order,
// never closed) and the permit a holder returns when it is done.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace corvale::resources_budget {

class BudgetSemaphore;

// One permit of the budget semaphore, or none. The permit goes back when it
// is released or destroyed, however the step it guarded ended.
class BudgetPermit {
 public:
  BudgetPermit() = default;
  BudgetPermit(BudgetPermit&& other) noexcept : sem_(other.sem_) { other.sem_ = nullptr; }
  BudgetPermit& operator=(BudgetPermit&& other) noexcept;
  BudgetPermit(const BudgetPermit&) = delete;
  BudgetPermit& operator=(const BudgetPermit&) = delete;
  ~BudgetPermit() { release(); }

  bool held() const { return sem_ != nullptr; }
  void release() noexcept;

 private:
  friend class BudgetSemaphore;
  explicit BudgetPermit(BudgetSemaphore* sem) : sem_(sem) {}
  BudgetSemaphore* sem_ = nullptr;
};

// Waiters either block (`acquire`) or leave a callback (`async_acquire`);
// both kinds share one queue in arrival order. A callback runs on the
// thread that frees the permit, or at once on the caller's when a permit is
// free; it should hand its continuation to an executor.
class BudgetSemaphore {
 public:
  using Granted = std::function<void(BudgetPermit)>;

  explicit BudgetSemaphore(uint64_t permits = 1) : available_(permits) {}
  BudgetSemaphore(const BudgetSemaphore&) = delete;
  BudgetSemaphore& operator=(const BudgetSemaphore&) = delete;

  BudgetPermit acquire();
  void async_acquire(Granted granted);
  // Waiters queued now (for tests and diagnostics).
  uint64_t waiting() const;
  uint64_t available() const;

 private:
  friend class BudgetPermit;
  void give_back() noexcept;

  mutable std::mutex mu_;
  uint64_t available_;
  std::deque<Granted> waiters_;
};

}  // namespace corvale::resources_budget
