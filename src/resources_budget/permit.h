// The budget semaphore (exactly one permit, waiters served in arrival order,
// never closed) and the permit a holder returns when it is done.
#pragma once

#include <condition_variable>
#include <cstdint>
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
  void release();

 private:
  friend class BudgetSemaphore;
  explicit BudgetPermit(BudgetSemaphore* sem) : sem_(sem) {}
  BudgetSemaphore* sem_ = nullptr;
};

class BudgetSemaphore {
 public:
  explicit BudgetSemaphore(uint64_t permits = 1) : available_(permits) {}
  BudgetSemaphore(const BudgetSemaphore&) = delete;
  BudgetSemaphore& operator=(const BudgetSemaphore&) = delete;

  // Waits for a permit; earlier callers are served first.
  BudgetPermit acquire();
  // Threads waiting now (for tests and diagnostics).
  uint64_t waiting() const;
  uint64_t available() const;

 private:
  friend class BudgetPermit;
  void give_back();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t available_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};

}  // namespace corvale::resources_budget
