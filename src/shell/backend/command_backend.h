// The command layer as the desktop shell sees it.
//
// `command_layer_backend` is the set-up step that builds the desktop state
// on the open catalogue (preview cache "preview-cache" in the data folder)
// with the preview pool and the library scan service, registers the
// scanner's folder-works stage, registers the `library-progress` emitter as
// its progress sink, registers the desktop state as the managed object of
// every call, registers every command family's handlers in one command
// registry, and hands the shell:
//   - the dispatcher: each page call becomes a CommandRequest for
//     commands::dispatch_command, answered once through the call's reply;
//   - the media listener: a loopback HTTP listener whose origin is the asset
//     registry's base; each request goes through the desktop state's gate of
//     8 permits to the playback responder;
//   - the drop sink: dropped paths go to the root commands' drop handling
//     (receipt, grants, import);
//   - the native pickers as the root commands' dialog provider;
// and, last, posts the read ahead of the works grid's first list
// (commands/browse/works_read_ahead.h) to the catalogue's blocking pool.
// The event adapter forwards to the shell's sink until `shutdown` detaches
// it, so late background events after the window is gone go nowhere.
//
// The root (command_backend.cc) is the list of those steps in their order;
// each step lives in a file of its own beside it (shell/backend/).
#pragma once

#include <memory>
#include <vector>

#include "commands/command_registry.h"
#include "shell/setup.h"

namespace corvale::shell {

// The backend factory and the background services of set-up, in their
// start order, sharing the desktop state that the factory builds: the job
// stages (stage_services.h), the post-import maintenance pass, the store
// service's tasks and the sweep of stale audio copies.
struct DesktopCommandLayer {
  BackendFactory backend;
  std::vector<BackgroundService> services;
};
DesktopCommandLayer desktop_command_layer();

// Every command family's handlers in one registry. Each family adds its
// names; a name outside the command table, of the wrong kind or added twice
// stops the program here, and the shell's tests hold that every table name
// has its handler.
std::shared_ptr<const commands::CommandRegistry> command_registry();

// The backend factory of a fresh layer on its own.
BackendFactory command_layer_backend();

}  // namespace corvale::shell
