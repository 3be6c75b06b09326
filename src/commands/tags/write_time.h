// The time stamp the tags family writes into `updated_ms`: the clock's wall
// time in whole Unix epoch milliseconds, 0 for a clock set before 1970.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/clock.h"

namespace corvale::commands {

inline int64_t write_time_ms(const Clock& clock) { return std::max<int64_t>(0, clock.now_ms()); }

}  // namespace corvale::commands
