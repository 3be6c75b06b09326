// The leases of a process that is gone, given back when the backend starts.
// The catalogue's lock is held and no runner of this start has claimed a
// job yet: every job still running was left by a process that is gone (a
// kill, a crash), so its lease is given back now instead of being waited
// out by the start-up pass and every runner. A failure is logged to
// standard error and the start goes on.
#pragma once  // Map: docs/architecture.md#shell

#include "storage/storage.h"

namespace corvale::shell {

void give_back_gone_leases(const storage::Storage& storage);

}  // namespace corvale::shell
