#include "resources_budget/wake_signal.h"

namespace corvale::resources_budget {

void WakeSignal::notify() {
  {
    std::lock_guard lock(mu_);
    if (waiters_ > wakes_) {
      ++wakes_;
    } else {
      pending_ = true;
      return;
    }
  }
  cv_.notify_all();
}

void WakeSignal::wait() {
  std::unique_lock lock(mu_);
  if (pending_) {
    pending_ = false;
    return;
  }
  ++waiters_;
  cv_.wait(lock, [&] { return wakes_ > 0; });
  --wakes_;
  --waiters_;
}

bool WakeSignal::wait_for(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  if (pending_) {
    pending_ = false;
    return true;
  }
  ++waiters_;
  bool woken = cv_.wait_for(lock, timeout, [&] { return wakes_ > 0; });
  if (woken) --wakes_;
  --waiters_;
  return woken;
}

uint64_t WakeSignal::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_ - wakes_;
}

}  // namespace corvale::resources_budget
