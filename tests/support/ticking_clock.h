// A clock for tests whose monotonic time moves 1 ms each time it is read: a
// statement that keeps SQLite busy sees its time budget run out without any
// real waiting, while small transactions stay well inside it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace corvale::testing {

class TickingClock final : public Clock {
 public:
  int64_t now_ms() const override { return 1'700'000'000'000; }
  Monotonic monotonic() const override {
    return Monotonic(std::chrono::milliseconds(ticks_.fetch_add(1) + 1));
  }

 private:
  mutable std::atomic<int64_t> ticks_{0};
};

}  // namespace corvale::testing
