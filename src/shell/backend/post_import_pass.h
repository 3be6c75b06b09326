// The start-up catalogue pass as a background service, on a thread of its
// own: the probe jobs drained, every live work analysed (not forced; a
// failing work is logged and the run goes on with the next, so one damaged
// work cannot keep the others unanalysed), library progress published
// through the desktop state whenever a step changed something. The scans a
// kill cut short or that never started (the rest of an interrupted import)
// are shown as under way ("resuming") while the pass runs and queued once
// it is done; a root already queued by then is left alone.
//
//   {"post-import maintenance",
//    [slot](const ServiceContext& c) { return start_post_import_pass(*slot, c); }}
#pragma once  // Map: docs/architecture.md#shell

#include "base/result.h"
#include "shell/backend/state_slot.h"
#include "shell/setup.h"

namespace corvale::shell {

// Fails when the backend factory has not built the desktop state.
Result<void, Error> start_post_import_pass(StateSlot& slot, const ServiceContext& context);

}  // namespace corvale::shell
