#include "resources_budget/permit.h"

namespace corvale::resources_budget {

BudgetPermit& BudgetPermit::operator=(BudgetPermit&& other) noexcept {
  if (this != &other) {
    release();
    sem_ = other.sem_;
    other.sem_ = nullptr;
  }
  return *this;
}

void BudgetPermit::release() {
  if (sem_) {
    BudgetSemaphore* sem = sem_;
    sem_ = nullptr;
    sem->give_back();
  }
}

BudgetPermit BudgetSemaphore::acquire() {
  std::unique_lock lock(mu_);
  const uint64_t ticket = next_ticket_++;
  cv_.wait(lock, [&] { return serving_ == ticket && available_ > 0; });
  --available_;
  ++serving_;
  lock.unlock();
  cv_.notify_all();  // the next in line may find a further permit
  return BudgetPermit(this);
}

void BudgetSemaphore::give_back() {
  {
    std::lock_guard lock(mu_);
    ++available_;
  }
  cv_.notify_all();
}

uint64_t BudgetSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return next_ticket_ - serving_;
}

uint64_t BudgetSemaphore::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

}  // namespace corvale::resources_budget
