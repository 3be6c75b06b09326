// The store service over the catalogue: its status goes to the interface
// as `dlsite-progress`, its library changes as library progress. Made with
// the command objects; its fetch loop and heal pass start once for the life
// of the process, as a background service.
//
//   std::shared_ptr<dlsite::Service> store = make_store_service(storage, sink, *state);
//   {"store metadata", [slot](const ServiceContext&) { return start_store_service(*slot); }}
#pragma once  // Map: docs/architecture.md#shell

#include <memory>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/interface_events.h"
#include "dlsite/service.h"
#include "shell/backend/state_slot.h"
#include "storage/storage.h"

namespace corvale::shell {

std::shared_ptr<dlsite::Service> make_store_service(const storage::Storage& storage,
                                                    std::shared_ptr<commands::EventSink> sink,
                                                    const commands::DesktopState& state);

// Starts the slot's store service; fails when the factory has not made it.
Result<void, Error> start_store_service(StateSlot& slot);

}  // namespace corvale::shell
