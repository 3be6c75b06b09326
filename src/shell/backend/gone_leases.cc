/*
 * Reads the current time and has the jobs module give back the leases left running by a gone
 * process.
 */
#include "shell/backend/gone_leases.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/clock.h"
#include "jobs/lease/gone_leases.h"
#include "jobs/lease/job_time.h"

namespace corvale::shell {

void give_back_gone_leases(const storage::Storage& storage) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  // The storage engine's own clock comes first, so that a catalogue opened with a substitute clock
  // is judged by that clock's time; without one the default time source is used.
  const int64_t now = clock ? jobs::unix_time_ms(*clock) : jobs::unix_time_ms();
  auto given = jobs::give_back_gone_leases(storage, now);
  if (!given.ok())
    std::fprintf(stderr, "corvale: leases of a gone process: %s\n",
                 storage::to_string(given.error()).c_str());
}

}  // namespace corvale::shell
