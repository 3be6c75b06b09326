// The desktop state's clock, as a managed object of its own. The managed
// objects are kept one per type, and the clock itself is a
// shared_ptr<const Clock>, so it is registered inside this struct
// (manage_desktop_state). A handler that stamps a catalogue write and needs
// nothing else of the state fetches the catalogue and this.
//
//   CO_TRY(const std::shared_ptr<ClockContext> clock, managed<ClockContext>(request, "clock"));
//   auto write = studio::create_project(**catalogue, std::move(input), clock->clock);
#pragma once

#include <memory>

#include "base/clock.h"

namespace corvale::commands {

struct ClockContext {
  std::shared_ptr<const Clock> clock;
};

}  // namespace corvale::commands
