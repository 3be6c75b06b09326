// DesktopState: the one object that the commands of the desktop process
// share. It is made of the narrow contexts the commands and services take,
// and a DesktopState converts to each of them:
//   - services::LibraryProgressPublisher: the library progress, its sink and
//     throttle, the library generation, the clock and the scheduler
//     (services/library_scan/library_progress.h);
//   - services::ScanQueueContext: the scan queue's sending end, the queued
//     folders and the scan activity (services/library_scan/scan_queue_context.h);
//   - organize::layout::LayoutRuns: the layout gate and the marker folder
//     (organize/layout_run/layout_gate.h);
//   - PreviewContext: the preview-cache folder and the preview workers
//     (commands/preview_context.h);
// plus the catalogue, the media gate, the drop grants and target, and the
// later subsystems' service objects. The background services reach it only
// through the contexts the composition root builds over it
// (commands::library_scan_context, commands::analysis_context,
// commands::roots_context). manage_desktop_state registers the state, each
// context, the clock (ClockContext) and the roots contexts as managed
// objects, so a handler fetches only what it uses.
//
// A bundle of shared handles: every copy shares every member (the same
// progress record, the same maps, the same queue). Each lock-guarded member
// has its own PoisonMutex; a holder that unwinds marks it broken and later
// users see the mark (STATE_LOCK, ROOT_LOCK, SCAN_LOCK in the commands).
// No operation here holds two of these locks at once.
//
//   DesktopState state = TRY(new_desktop_state(storage, data_dir / "preview-cache"));
//   set_progress_sink(state, [sink](const records::LibraryProgress& p) {
//   emit_library_progress(*sink, p); }); update_library_progress(state,
//   [](records::LibraryProgress& p) { p.notice = "..."; }, false); publish_library_progress(state);
//   // lists must refetch
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "commands/clock_context.h"
#include "commands/command_errors.h"
#include "commands/media_gate.h"
#include "commands/preview_context.h"
#include "organize/layout_run/layout_gate.h"
#include "records/interface_payloads.h"
#include "roots/roots_context.h"
#include "services/library_scan/library_progress.h"
#include "services/library_scan/scan_queue.h"
#include "services/library_scan/scan_queue_context.h"
#include "storage/storage.h"

namespace corvale::commands {

template <class T>
using Locked = PoisonMutex<T>;

using services::kProgressInterval;
using services::LibraryProgressPublisher;
using services::ProgressChange;
using services::ProgressSink;
using services::ProgressThrottle;
using services::Scheduler;

using services::deliver_to_sink;
using services::library_status_text;
using services::publish_library_progress;
using services::set_progress_sink;
using services::update_library_progress;

struct DesktopState;

// Started once by new_desktop_state with the driver's copy of the state
// (no sending end of the queue) and the receiving end. It must start its
// own task or thread and return at once.
using ScanDriver =
    std::function<void(DesktopState driver_state, services::ScanQueueReceiver queue)>;

struct DesktopState : LibraryProgressPublisher,
                      services::ScanQueueContext,
                      organize::layout::LayoutRuns,
                      PreviewContext {
  storage::Storage storage;
  std::shared_ptr<MediaGate> media_gate;
  std::shared_ptr<Locked<std::map<std::filesystem::path, Clock::Monotonic>>> drop_grants;
  std::shared_ptr<Locked<std::optional<int64_t>>> drop_target;

  // The runtime state of later subsystems (playback, semantic search,
  // translation, ...): each is a service object of its own module, built by
  // the composition root and found here by its type.
  std::shared_ptr<ManagedObjects> services;
};

struct DesktopStateOptions {
  std::shared_ptr<const Clock> clock = system_clock();
  // Empty: a timer of the shared runtime.
  Scheduler schedule;
  // The later subsystems' service objects; null: none yet.
  std::shared_ptr<ManagedObjects> services;
  // Empty: no driver; requests stay queued.
  ScanDriver scan_driver;
  // The preview workers, made by the composition root
  // (worker::new_preview_pool); null: none.
  std::shared_ptr<worker::PreviewPool> preview_pool;
  // The layout runs' marker folder. Empty: "layout-journal" beside the
  // preview-cache folder (both in the data folder).
  std::filesystem::path layout_markers;
};

// Creates the preview-cache folder (with its parents) and every member with
// its initial value, then starts the scan driver. Fails with the operating
// system's text when the folder cannot be made.
Result<DesktopState, std::string> new_desktop_state(storage::Storage storage,
                                                    std::filesystem::path preview_cache_dir,
                                                    DesktopStateOptions options = {});

// A copy of the current record, or "STATE_LOCK" when the lock is broken.
Result<records::LibraryProgress, CommandError> read_scan_progress(
    const LibraryProgressPublisher& publisher);

// Registers `state` and each of its contexts (the catalogue, the progress
// publisher, the scan queue context, the layout runs, the preview context,
// the clock as a ClockContext, and roots_context and drop_grants_of over the
// state) under its own type, so that a handler fetches only what it uses.
// Every registered context shares the state's members.
void manage_desktop_state(ManagedObjects& objects, const std::shared_ptr<DesktopState>& state);

// The narrow contexts of the roots services over the state's members (the
// same members, shared): the drop grants, and the path import's and root
// operations' context. The progress updates of the roots context hold a
// copy of the state's progress publisher alone; the context's own
// scan_queue is the state's.
roots::DropGrants drop_grants_of(const DesktopState& state);
roots::RootsContext roots_context(const DesktopState& state);

}  // namespace corvale::commands
