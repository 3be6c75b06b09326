#include "resources_budget/permit.h"

#include <condition_variable>
#include <memory>
#include <optional>

namespace corvale::resources_budget {
namespace {

void grant(BudgetSemaphore::Granted& granted, BudgetPermit permit) noexcept {
  try {
    granted(std::move(permit));
  } catch (...) {
    // A waiter's failure stays with the waiter; its permit has gone back
    // with the unwinding.
  }
}

}  // namespace

BudgetPermit& BudgetPermit::operator=(BudgetPermit&& other) noexcept {
  if (this != &other) {
    release();
    sem_ = other.sem_;
    other.sem_ = nullptr;
  }
  return *this;
}

void BudgetPermit::release() noexcept {
  if (sem_) {
    BudgetSemaphore* sem = sem_;
    sem_ = nullptr;
    sem->give_back();
  }
}

void BudgetSemaphore::async_acquire(Granted granted) {
  {
    std::lock_guard lock(mu_);
    if (!waiters_.empty() || available_ == 0) {
      waiters_.push_back(std::move(granted));
      return;
    }
    --available_;
  }
  grant(granted, BudgetPermit(this));
}

BudgetPermit BudgetSemaphore::acquire() {
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<BudgetPermit> permit;
  };
  auto slot = std::make_shared<Slot>();
  async_acquire([slot](BudgetPermit permit) {
    std::lock_guard lock(slot->mu);
    slot->permit = std::move(permit);
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  slot->cv.wait(lock, [&] { return slot->permit.has_value(); });
  return std::move(*slot->permit);
}

void BudgetSemaphore::give_back() noexcept {
  Granted next;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      ++available_;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // The permit passes straight to the longest waiter.
  grant(next, BudgetPermit(this));
}

uint64_t BudgetSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

uint64_t BudgetSemaphore::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

}  // namespace corvale::resources_budget
