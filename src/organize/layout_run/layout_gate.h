// What the layout runs of the desktop process share: the layout gate, one
// permit that a layout apply or undo holds for its whole run and the scan
// driver around each root scan (so two runs, or a run and a scan, never
// overlap; whoever comes second waits its turn), and the private folder of
// the runs' intent markers. The desktop state holds one
// (commands::DesktopState). Every copy shares the gate.
//
//   std::optional<runtime::SemaphorePermit> held;
//   if (runs.layout_gate) held.emplace(co_await runs.layout_gate->acquire());
//   apply(storage, batch_id, RunOptions{.marker_folder = runs.layout_markers});
#pragma once  // Map: docs/architecture.md#organize

#include <filesystem>
#include <memory>

#include "runtime/async_semaphore.h"

namespace corvale::organize::layout {

struct LayoutRuns {
  std::shared_ptr<runtime::AsyncSemaphore> layout_gate;
  std::filesystem::path layout_markers;
};

}  // namespace corvale::organize::layout
