#include "resources_budget/permit.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace corvale::resources_budget {

void BudgetSemaphore::async_acquire(Granted granted) {
  semaphore_.async_acquire(
      [granted = std::move(granted)](std::optional<runtime::SemaphorePermit> permit) noexcept {
        if (!permit) return;  // only a closed semaphore refuses, and this one never closes
        try {
          granted(std::move(*permit));
        } catch (...) {
          // A waiter's failure stays with the waiter; its permit has gone
          // back with the unwinding.
        }
      });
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

}  // namespace corvale::resources_budget
