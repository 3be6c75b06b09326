// What the user's writes of the evidence store share: their time budget,
// the refusal of a bare code, and the one time a write step stamps.
#pragma once  // Map: docs/architecture.md#organize

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "storage/storage_error.h"

namespace corvale::organize {

// The time budget of every write the user's organizer commands make.
inline constexpr std::chrono::nanoseconds kUserWriteBudget{50'000'000};

// The refusal carrying `code`, which the command answers bare.
inline storage::StorageError coded(std::string_view code) {
  return storage::StorageError{storage::Refusal{code}};
}

// A clock that reads one fixed Unix time and the real monotonic time: a
// write step takes its time once and hands this to the routines it calls,
// so that every row the step writes carries the same time.
class StepClock final : public Clock {
 public:
  explicit StepClock(int64_t now_ms) : now_ms_(now_ms) {}
  int64_t now_ms() const override { return now_ms_; }
  Monotonic monotonic() const override { return std::chrono::steady_clock::now(); }

 private:
  int64_t now_ms_;
};

}  // namespace corvale::organize
