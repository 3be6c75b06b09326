// TranslateWorkerSlot: the parent's hold on at most one translate worker
// process (the program's own executable in the --translate-worker role),
// with the configuration it was made ready with. One user at a time: the
// stage task, or the job runner it lends the slot to; only the running
// watch is read by other tasks.
//
//   auto slot = new_translate_worker_slot(exe, /*test=*/false);
//   WatchReceiver<bool> rx = slot.running.subscribe();  // is there a process?
//
// The operations on the slot are in translate_worker.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/watch.h"
#include "worker/supervisor/worker_child.h"

namespace corvale::translation {

// The time limits of the client; tests shorten them.
struct TranslateWorkerLimits {
  // From the start of a process to its answer to Configure.
  std::chrono::nanoseconds configure = std::chrono::seconds(420);
  // Writing Shutdown to a process being stopped.
  std::chrono::nanoseconds shutdown_write = std::chrono::seconds(2);
  // The process's own exit after Shutdown, before it is killed.
  std::chrono::nanoseconds exit_wait = std::chrono::seconds(3);
};

struct TranslateWorkerSlot {
  // 1 when the process has answered Configure with a matching Ready.
  int state = 0;
  // The `threads` of the configuration the ready process was configured with.
  uint64_t threads = 0;
  // The running process with its pipes; killed with its group when dropped.
  std::optional<worker::WorkerChild> process;
  std::string executable;
  // The model revision of the ready process; empty when not ready.
  std::optional<std::string> revision;
  // The `pack_dir` of the last started process; kept after a stop.
  std::optional<std::string> pack_dir;
  // Whether a process exists (not whether it is ready).
  Watch<bool> running{false};
  // Processes started through this slot.
  uint64_t starts = 0;
  // Starts workers with --test-worker (fixture engines); never in the stage.
  bool test = false;
  // The `quiet` of the ready process's configuration, and the `gpu` it
  // reported; false when not ready.
  bool quiet = false;
  bool gpu = false;
  // The `gpu` of the last process that became ready; none before the first.
  // A stop leaves it.
  std::optional<bool> last_gpu;
  TranslateWorkerLimits limits;
};

// An empty slot for `executable`: no process, not ready, nothing started,
// last gpu unknown, and a running watch reading false with no receiver.
TranslateWorkerSlot new_translate_worker_slot(std::string executable, bool test);

}  // namespace corvale::translation
