/*
 * Connects the store service to the interface: store events are translated into messages for one
 * emitter, and starting works on the service held in the slot.
 */
#include "shell/backend/store_service.h"

#include <utility>
#include <variant>

namespace corvale::shell {

std::shared_ptr<dlsite::Service> make_store_service(const storage::Storage& storage,
                                                    std::shared_ptr<commands::EventSink> sink,
                                                    const commands::DesktopState& state) {
  commands::StoreEmitter emit = commands::dlsite_progress_emitter(std::move(sink), state);
  return dlsite::Service::create(storage, [emit](const dlsite::StoreEvent& event) {
    // Progress events carry their status on; every other kind of event is reduced to a plain
    // library change, without its details.
    if (const auto* progress = std::get_if<dlsite::Progress>(&event))
      emit(commands::StoreMessage{progress->status});
    else
      emit(commands::StoreMessage{commands::LibraryChanged{}});
  });
}

Result<void, Error> start_store_service(StateSlot& slot) {
  std::shared_ptr<dlsite::Service> store = slot.read(&StateSlot::store);
  if (!store) return Err{Error{"the store service is not set up"}};
  dlsite::Service::start(store);
  return {};
}

}  // namespace corvale::shell
