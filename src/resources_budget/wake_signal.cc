#include "resources_budget/wake_signal.h"

#include <algorithm>
#include <condition_variable>
#include <memory>

namespace corvale::resources_budget {
namespace {

// A one-shot flag that a blocked waiter sleeps on.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  bool set = false;
  void open() {
    std::lock_guard lock(mu);
    set = true;
    cv.notify_all();
  }
};

void run_waiter(std::function<void()>& woken) {
  try {
    woken();
  } catch (...) {
    // A waiter's failure stays with the waiter; the signal goes on.
  }
}

}  // namespace

std::optional<uint64_t> WakeSignal::enqueue(std::function<void()>& woken) {
  std::lock_guard lock(mu_);
  if (pending_) {
    pending_ = false;
    return std::nullopt;
  }
  const uint64_t id = next_id_++;
  waiters_.push_back(Waiter{id, std::move(woken)});
  return id;
}

void WakeSignal::notify() {
  std::function<void()> woken;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      pending_ = true;
      return;
    }
    woken = std::move(waiters_.front().woken);
    waiters_.pop_front();
  }
  run_waiter(woken);
}

std::optional<uint64_t> WakeSignal::async_wait(std::function<void()> woken) {
  auto id = enqueue(woken);
  if (!id) run_waiter(woken);
  return id;
}

bool WakeSignal::cancel(uint64_t id) {
  std::lock_guard lock(mu_);
  auto it =
      std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.id == id; });
  if (it == waiters_.end()) return false;
  waiters_.erase(it);
  return true;
}

void WakeSignal::wait() {
  auto latch = std::make_shared<Latch>();
  std::function<void()> woken = [latch] { latch->open(); };
  if (!enqueue(woken)) return;
  std::unique_lock lock(latch->mu);
  latch->cv.wait(lock, [&] { return latch->set; });
}

bool WakeSignal::wait_for(std::chrono::nanoseconds timeout) {
  auto latch = std::make_shared<Latch>();
  std::function<void()> woken = [latch] { latch->open(); };
  auto id = enqueue(woken);
  if (!id) return true;
  {
    std::unique_lock lock(latch->mu);
    if (latch->cv.wait_for(lock, timeout, [&] { return latch->set; })) return true;
  }
  if (cancel(*id)) return false;
  // A notification picked this waiter just as the time ran out: it counts.
  std::unique_lock lock(latch->mu);
  latch->cv.wait(lock, [&] { return latch->set; });
  return true;
}

uint64_t WakeSignal::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

}  // namespace corvale::resources_budget
