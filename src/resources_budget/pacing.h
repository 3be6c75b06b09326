// The arithmetic of background pacing: pause lanes grown after each step,
// and worker thread counts. Pure functions; the budget holds the state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvale::resources_budget {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;

// How hard background work may push: the budget level's three values.
enum class PaceMode : uint8_t { Quiet = 0, Normal = 1, Max = 2 };

inline constexpr Duration kMaxCharge = std::chrono::seconds(60);
inline constexpr Duration kLongPause = std::chrono::seconds(6);
inline constexpr Duration kMaxShortPause = std::chrono::seconds(5);

// One pause lane: background work should pause until `until`; `long_until`
// marks the end of the last pause of 6 seconds or more.
struct PauseLane {
  std::optional<Instant> until;
  std::optional<Instant> long_until;
  friend bool operator==(const PauseLane&, const PauseLane&) = default;
};

// Grows `lane` after a step that took `elapsed` (at most 60 s counted) and
// ended at `now`: the pause is factor x elapsed, at most 60 s; work done
// while the lane should already have been pausing counts again. A factor
// that is not a positive finite number changes nothing.
void extend_pause_window(PauseLane& lane, Instant now, Duration elapsed, double factor);

// The factor by which a finished step grows the general lane.
double charge_factor(PaceMode mode, bool foreground_active);

// Short pause before the next step (callers have already ruled out
// low-memory mode, skip, the energy saver and modes other than quiet).
Duration quiet_pause(bool foreground_active, bool for_focus, Duration elapsed);

// Worker threads for a task: `logical` as the system reports it (0 when
// unknown), `physical_cores` when known, `share` 0, 1 or 2 (a quarter, half
// or all of the processors; larger values count as 2).
uint64_t worker_thread_count_for(uint64_t logical, std::optional<uint64_t> physical_cores,
                                 PaceMode mode, unsigned share, bool serial, bool wide);

}  // namespace corvale::resources_budget
