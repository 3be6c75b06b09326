#include "commands/desktop_state.h"

#include <system_error>
#include <utility>

#include "json/json.h"
#include "organize/layout_run/layout_marker.h"
#include "runtime/runtime.h"

namespace corvale::commands {

namespace {

using records::LibraryProgress;

void delayed_progress_emit(const DesktopState& state) {
  LibraryProgress copy;
  {
    auto guard = state.progress->lock();
    if (guard.poisoned()) return;  // pending stays set
    copy = *guard;
  }
  {
    auto guard = state.progress_throttle->lock();
    if (guard.poisoned() || !guard->pending) return;
    guard->pending = false;
    guard->last_emission = state.clock->monotonic();
    guard->last_status = library_status_text(copy.status);
  }
  deliver_to_sink(state, copy);
}

// Passes one published record through the throttle.
void throttle_progress(const DesktopState& state, const LibraryProgress& copy) {
  std::chrono::nanoseconds delay{};
  {
    auto guard = state.progress_throttle->lock();
    if (guard.poisoned()) {
      guard.lock().unlock();
      deliver_to_sink(state, copy);
      return;
    }
    Clock::Monotonic now = state.clock->monotonic();
    auto elapsed = now - guard->last_emission;
    if (elapsed < Clock::Monotonic::duration::zero()) elapsed = Clock::Monotonic::duration::zero();
    std::string status = library_status_text(copy.status);
    if (status != guard->last_status || elapsed >= kProgressInterval) {
      guard->last_emission = now;
      guard->last_status = std::move(status);
      guard->pending = false;
      guard.lock().unlock();
      deliver_to_sink(state, copy);
      return;
    }
    if (guard->pending) return;
    guard->pending = true;
    delay = std::chrono::duration_cast<std::chrono::nanoseconds>(kProgressInterval - elapsed);
  }
  // The delayed task holds a copy of the state without the queue's sending
  // end, so a pending emission never keeps the scan queue open.
  DesktopState held = state;
  held.scan_queue.reset();
  state.schedule(delay, [held = std::move(held)] { delayed_progress_emit(held); });
}

}  // namespace

std::string library_status_text(records::LibraryStatus status) {
  switch (status) {
    case records::LibraryStatus::Idle: return "idle";
    case records::LibraryStatus::Running: return "running";
    case records::LibraryStatus::Completed: return "completed";
    case records::LibraryStatus::Failed: return "failed";
    case records::LibraryStatus::Resuming: return "resuming";
  }
  return "idle";
}

Result<DesktopState, std::string> new_desktop_state(storage::Storage storage,
                                                    std::filesystem::path preview_cache_dir,
                                                    DesktopStateOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(preview_cache_dir, ec);
  if (ec) return Err{ec.message()};

  auto [sender, receiver] = services::new_scan_queue(services::kScanQueueCapacity);
  std::shared_ptr<const Clock> clock = options.clock ? options.clock : system_clock();
  Scheduler schedule = options.schedule;
  if (!schedule) {
    schedule = [](std::chrono::nanoseconds delay, std::function<void()> fn) {
      runtime::post_after(delay, std::move(fn), "delayed_progress_emit");
    };
  }
  ProgressThrottle throttle;
  throttle.last_emission = clock->monotonic() - kProgressInterval;

  std::filesystem::path layout_markers = options.layout_markers;
  if (layout_markers.empty())
    layout_markers = preview_cache_dir.parent_path() / organize::layout::kMarkerFolderName;

  DesktopState state{
      .storage = std::move(storage),
      .preview_cache_dir = std::move(preview_cache_dir),
      .media_gate = new_media_gate(kMediaGatePermits),
      .scan_queue = std::move(sender),
      .progress = std::make_shared<Locked<LibraryProgress>>(),
      .progress_sink = std::make_shared<Locked<ProgressSink>>(),
      .progress_throttle = std::make_shared<Locked<ProgressThrottle>>(std::move(throttle)),
      .library_generation = std::make_shared<std::atomic<uint64_t>>(1),
      .queued_scan_paths = std::make_shared<Locked<std::set<std::filesystem::path>>>(),
      .drop_grants = std::make_shared<Locked<std::map<std::filesystem::path, Clock::Monotonic>>>(),
      .drop_target = std::make_shared<Locked<std::optional<int64_t>>>(),
      .scan_activity = std::make_shared<Locked<services::ScanActivity>>(),
      .layout_gate = std::make_shared<runtime::AsyncSemaphore>(1),
      .layout_markers = std::move(layout_markers),
      .preview_pool = std::move(options.preview_pool),
      .clock = std::move(clock),
      .schedule = std::move(schedule),
      .services =
          options.services ? std::move(options.services) : std::make_shared<ManagedObjects>(),
  };

  if (options.scan_driver) {
    DesktopState driver_state = state;
    driver_state.scan_queue.reset();
    options.scan_driver(std::move(driver_state), std::move(receiver));
  }
  return state;
}

void set_progress_sink(const DesktopState& state, ProgressSink sink) {
  ProgressSink previous;
  {
    auto guard = state.progress_sink->lock();
    if (guard.poisoned()) return;
    previous = std::exchange(*guard, std::move(sink));
  }
  // The previous sink is released outside the lock.
}

Result<LibraryProgress, CommandError> read_scan_progress(const DesktopState& state) {
  auto guard = state.progress->lock();
  if (guard.poisoned()) return Err{CommandError{codes::STATE_LOCK, {}}};
  return *guard;
}

void update_library_progress(const DesktopState& state, const ProgressChange& change,
                             bool advance_generation) {
  if (advance_generation) state.library_generation->fetch_add(1);
  LibraryProgress copy;
  {
    auto guard = state.progress->lock();
    if (guard.poisoned()) return;
    if (change) change(*guard);
    guard->sequence += 1;
    guard->generation = state.library_generation->load();
    copy = *guard;
  }
  throttle_progress(state, copy);
}

void publish_library_progress(const DesktopState& state) {
  update_library_progress(state, nullptr, true);
}

roots::DropGrants drop_grants_of(const DesktopState& state) {
  return roots::DropGrants{.clock = state.clock, .grants = state.drop_grants};
}

roots::RootsContext roots_context(const DesktopState& state) {
  DesktopState held = state;
  held.scan_queue.reset();
  return roots::RootsContext{
      .storage = state.storage,
      .clock = state.clock,
      .scan_queue = state.scan_queue,
      .queued_scan_paths = state.queued_scan_paths,
      .scan_activity = state.scan_activity,
      .drop_target = state.drop_target,
      .drop_grants = drop_grants_of(state),
      .update_progress =
          [held = std::move(held)](const roots::LibraryProgressChange& change,
                                   bool advance_generation) {
            update_library_progress(held, change, advance_generation);
          },
  };
}

void deliver_to_sink(const DesktopState& state, const LibraryProgress& record) {
  auto guard = state.progress_sink->lock();
  if (guard.poisoned()) return;
  if (*guard) (*guard)(record);
}

}  // namespace corvale::commands
