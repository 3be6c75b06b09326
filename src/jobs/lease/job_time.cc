/*
 * Reads the wall clock for job times, giving 0 when the system clock fails or precedes the epoch.
 */
#include "jobs/lease/job_time.h"

#include <time.h>

namespace corvale::jobs {

int64_t unix_time_ms() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t unix_time_ms(const Clock& clock) { return stamp_ms(clock); }

}  // namespace corvale::jobs
