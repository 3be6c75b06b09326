// Clocks for tests of time budgets.
//
// TickingClock: monotonic time moves one step (1 ms unless told) each time
// it is read: a statement that keeps SQLite busy sees its time budget run
// out without any real waiting, while small transactions stay well inside
// it; a longer step makes every interval read as elapsed.
//
// FreezingClock: monotonic time moves 1 ms at each read, and after
// freeze_after(n) only for the next n reads: a busy write that reads it
// while it still moves overruns its budget, every write after that fits.
//
// UnhurriedClock: real wall time, monotonic time at a tenth of the real
// rate: a test of a whole flow that is not about budgets runs its writes
// under ten times their budgets, so that a loaded machine (sanitizers, a
// full parallel suite) does not roll one back, while every wait still ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace corvale::testing {

class TickingClock final : public Clock {
 public:
  explicit TickingClock(std::chrono::milliseconds step = std::chrono::milliseconds(1))
      : step_(step) {}
  int64_t now_ms() const override { return 1'700'000'000'000; }
  Monotonic monotonic() const override { return Monotonic(step_ * (ticks_.fetch_add(1) + 1)); }

 private:
  const std::chrono::milliseconds step_;
  mutable std::atomic<int64_t> ticks_{0};
};

class FreezingClock final : public Clock {
 public:
  int64_t now_ms() const override { return 1'700'000'000'000; }
  Monotonic monotonic() const override {
    if (moving_.fetch_sub(1) > 0) ++ms_;
    return Monotonic(std::chrono::milliseconds(ms_.load()));
  }
  void freeze_after(int64_t reads) { moving_ = reads; }

 private:
  mutable std::atomic<int64_t> moving_{INT64_MAX};
  mutable std::atomic<int64_t> ms_{0};
};

class UnhurriedClock final : public Clock {
 public:
  int64_t now_ms() const override { return system_.now_ms(); }
  Monotonic monotonic() const override {
    return Monotonic(system_.monotonic().time_since_epoch() / 10);
  }

 private:
  SystemClock system_;
};

}  // namespace corvale::testing
