// The clock of every job operation: wall-clock milliseconds since the Unix
// epoch. Every `now_ms` handed to claim, heartbeat, requeue, fail and the
// result commits comes from it.
//
//   int64_t now = unix_time_ms();                 // the system's real-time clock
//   int64_t now = unix_time_ms(*state.clock);     // an injected clock (tests)
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace corvale::jobs {

// The system's real-time clock (CLOCK_REALTIME) in whole milliseconds since
// the epoch, truncated; 0 when the clock reads a time before the epoch.
int64_t unix_time_ms();

// The same reading from `clock`: its now_ms(), or 0 when that is negative.
int64_t unix_time_ms(const Clock& clock);

}  // namespace corvale::jobs
