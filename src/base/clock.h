// Clock: wall time in Unix epoch milliseconds and a monotonic time point.
// Every timeout, deadline and timestamp in the program reads a Clock so that
// tests can replace it with ManualClock and never sleep for real.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace corvale {

class Clock {
 public:
  using Monotonic = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Unix epoch milliseconds.
  virtual int64_t now_ms() const = 0;
  virtual Monotonic monotonic() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  Monotonic monotonic() const override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t start_ms = 1'700'000'000'000) : ms_(start_ms), mono_ns_(0) {}
  int64_t now_ms() const override { return ms_.load(); }
  Monotonic monotonic() const override {
    return Monotonic(std::chrono::nanoseconds(mono_ns_.load()));
  }
  // Moves both the wall clock and the monotonic clock forward.
  void advance(std::chrono::nanoseconds d) {
    mono_ns_ += d.count();
    ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }
  void set_ms(int64_t ms) { ms_ = ms; }

 private:
  std::atomic<int64_t> ms_;
  std::atomic<int64_t> mono_ns_;
};

// The time a row is stamped with: the clock's Unix milliseconds, 0 for a
// clock that reads before 1970 (stored times are never negative).
inline int64_t stamp_ms(const Clock& clock) {
  const int64_t ms = clock.now_ms();
  return ms < 0 ? 0 : ms;
}

// The process-wide system clock.
std::shared_ptr<const Clock> system_clock();

}  // namespace corvale
