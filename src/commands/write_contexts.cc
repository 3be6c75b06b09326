/*
 * Looks up the three contexts in turn and stops at the first failure, so callers get all of them
 * or an error.
 */
#include "commands/write_contexts.h"

namespace corvale::commands {

Result<WriteContexts, CommandError> write_contexts(const CommandRequest& request) {
  WriteContexts contexts;
  contexts.catalogue = TRY(managed<storage::Storage>(request, "catalogue"));
  contexts.timing = TRY(managed<ClockContext>(request, "clock"));
  contexts.progress = TRY(managed<services::LibraryProgressPublisher>(request, "progress"));
  return contexts;
}

}  // namespace corvale::commands
