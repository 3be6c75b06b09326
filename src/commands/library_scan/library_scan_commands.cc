/*
 * Exposes the scan snapshot as a command: the handler looks up the catalogue and the progress
 * publisher, then hands both to take_scan_snapshot. A failed lookup ends the command before any
 * snapshot work starts.
 */
#include "commands/library_scan/library_scan_commands.h"

#include "commands/desktop_state.h"
#include "commands/library_scan/scan_snapshot.h"

namespace corvale::commands {
namespace {

asio::awaitable<CommandResult> scan_snapshot_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  co_return co_await take_scan_snapshot(*catalogue, *progress);
}

}  // namespace

void register_library_scan_commands(CommandRegistry& registry) {
  registry.add_task("scan_snapshot", &scan_snapshot_command);
}

}  // namespace corvale::commands
