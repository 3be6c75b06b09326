// DesktopState: the one object that the commands of the desktop process
// share, and the library progress it publishes. The background services
// reach it only through the contexts the composition root builds over it
// (commands::library_scan_context, commands::analysis_context,
// commands::roots_context).
//
// A bundle of shared handles: every copy shares every member (the same
// progress record, the same maps, the same queue). Each lock-guarded member
// has its own PoisonMutex; a holder that unwinds marks it broken and later
// users see the mark (STATE_LOCK, ROOT_LOCK, SCAN_LOCK in the commands).
// No operation here holds two of these locks at once.
//
// Library progress: every change goes through update_library_progress (or
// publish_library_progress, which advances the library generation and
// changes nothing else) and one throttle: a change of `status` is delivered
// at once; other changes at most once per 200 ms, and changes inside a 200 ms
// window are coalesced into one delayed delivery that carries the record as
// it is when the delay ends. A status change cancels a pending delayed one.
// The sink runs under its own lock, so deliveries never overlap; a sink must
// not publish.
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
#include "commands/command_errors.h"
#include "commands/media_gate.h"
#include "records/interface_payloads.h"
#include "roots/roots_context.h"
#include "runtime/async_semaphore.h"
#include "services/library_scan/scan_activity.h"
#include "services/library_scan/scan_queue.h"
#include "storage/storage.h"

namespace corvale::worker {
// The preview workers' pool: opaque here, used by the playback commands.
struct PreviewPool;
}  // namespace corvale::worker

namespace corvale::commands {

template <class T>
using Locked = PoisonMutex<T>;

struct ProgressThrottle {
  std::string last_status;  // `status` of the last record delivered
  Clock::Monotonic last_emission;
  bool pending = false;  // a delayed emission is scheduled
};

inline constexpr std::chrono::milliseconds kProgressInterval{200};

using ProgressSink = std::function<void(const records::LibraryProgress&)>;
using ProgressChange = std::function<void(records::LibraryProgress&)>;

// Runs `fn` once `delay` has passed (the desktop state's delayed emissions).
using Scheduler = std::function<void(std::chrono::nanoseconds delay, std::function<void()> fn)>;

struct DesktopState;

// Started once by new_desktop_state with the driver's copy of the state
// (no sending end of the queue) and the receiving end. It must start its
// own task or thread and return at once.
using ScanDriver =
    std::function<void(DesktopState driver_state, services::ScanQueueReceiver queue)>;

struct DesktopState {
  storage::Storage storage;
  std::filesystem::path preview_cache_dir;
  std::shared_ptr<MediaGate> media_gate;
  // Null in the scan driver's copy.
  std::shared_ptr<services::ScanQueueSender> scan_queue;
  std::shared_ptr<Locked<records::LibraryProgress>> progress;
  std::shared_ptr<Locked<ProgressSink>> progress_sink;
  std::shared_ptr<Locked<ProgressThrottle>> progress_throttle;
  std::shared_ptr<std::atomic<uint64_t>> library_generation;
  std::shared_ptr<Locked<std::set<std::filesystem::path>>> queued_scan_paths;
  std::shared_ptr<Locked<std::map<std::filesystem::path, Clock::Monotonic>>> drop_grants;
  std::shared_ptr<Locked<std::optional<int64_t>>> drop_target;
  std::shared_ptr<Locked<services::ScanActivity>> scan_activity;
  // The layout gate, one permit: a layout apply or undo holds it for its
  // whole run and the scan driver around each root scan, so two runs, or a
  // run and a scan, never overlap; whoever comes second waits its turn.
  std::shared_ptr<runtime::AsyncSemaphore> layout_gate;
  // The private folder of the layout runs' intent markers.
  std::filesystem::path layout_markers;
  // The preview workers of thumbnails and waveforms; started on demand.
  // Null when none was given (the preview commands then have no workers).
  std::shared_ptr<worker::PreviewPool> preview_pool;

  // What the throttle measures time with and schedules delayed emissions on.
  std::shared_ptr<const Clock> clock;
  Scheduler schedule;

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

// Replaces the registered sink; with a broken sink lock the new sink is
// dropped and nothing changes.
void set_progress_sink(const DesktopState& state, ProgressSink sink);

// A copy of the current record, or "STATE_LOCK" when the lock is broken.
Result<records::LibraryProgress, CommandError> read_scan_progress(const DesktopState& state);

// Advances the generation first when asked, applies `change`, adds 1 to
// `sequence`, copies the generation into the record and publishes it
// through the throttle. With a broken progress lock nothing changes.
void update_library_progress(const DesktopState& state, const ProgressChange& change,
                             bool advance_generation);

// update_library_progress with no change and with the advance.
void publish_library_progress(const DesktopState& state);

// Hands one record to the sink (the throttle's delivery).
void deliver_to_sink(const DesktopState& state, const records::LibraryProgress& record);

// The narrow contexts of the roots services over the state's members (the
// same members, shared): the drop grants, and the path import's and root
// operations' context. The progress updates of the roots context hold a
// copy of the state without the scan queue's sending end; the context's own
// scan_queue is the state's.
roots::DropGrants drop_grants_of(const DesktopState& state);
roots::RootsContext roots_context(const DesktopState& state);

// The text of a status as the record writes it ("idle", "running", ...).
std::string library_status_text(records::LibraryStatus status);

}  // namespace corvale::commands
