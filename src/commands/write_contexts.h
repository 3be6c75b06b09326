// The contexts of a handler that writes the catalogue, stamps the write with
// the clock and publishes the library progress after it, fetched together,
// each under its own type (manage_desktop_state registers them).
//
//   CO_TRY(WriteContexts ctx, write_contexts(request));
//   auto call = shelf::create(*ctx.catalogue, parent, name, ctx.timing->clock);
//   ...
//   publish_library_progress(*ctx.progress);
//
// Errors: UNMANAGED_OBJECT naming the first context that is not registered
// ("catalogue", "clock" or "progress").
#pragma once

#include <memory>

#include "base/result.h"
#include "commands/clock_context.h"
#include "commands/command_request.h"
#include "services/library_scan/library_progress.h"
#include "storage/storage.h"

namespace corvale::commands {

struct WriteContexts {
  std::shared_ptr<storage::Storage> catalogue;
  std::shared_ptr<ClockContext> timing;
  std::shared_ptr<services::LibraryProgressPublisher> progress;
};

Result<WriteContexts, CommandError> write_contexts(const CommandRequest& request);

}  // namespace corvale::commands
