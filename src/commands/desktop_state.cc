/*
 * Builds the state that the desktop commands share and cuts it into the smaller contexts handlers
 * ask for. new_desktop_state makes the folder, the scan queue and the shared members, then gives
 * the scan driver a copy of the state and the receiving end. manage_desktop_state later registers
 * the state and its contexts by type. Copies hold the same shared members, so a change made
 * through one context is seen through the others.
 */
#include "commands/desktop_state.h"

#include <system_error>
#include <utility>

#include "json/json.h"
#include "organize/layout_run/layout_marker.h"
#include "runtime/async_semaphore.h"

namespace corvale::commands {

using records::LibraryProgress;

Result<DesktopState, std::string> new_desktop_state(storage::Storage storage,
                                                    std::filesystem::path preview_cache_dir,
                                                    DesktopStateOptions options) {
  // With an error_code, a failure of the file system comes back as a value instead of an
  // exception. A folder that already exists is no error. Returning here means no queue exists and
  // no driver has started.
  std::error_code ec;
  std::filesystem::create_directories(preview_cache_dir, ec);
  if (ec) return Err{ec.message()};

  auto [sender, receiver] = services::new_scan_queue(services::kScanQueueCapacity);

  // Must be settled before preview_cache_dir is moved into the PreviewContext below. With no
  // folder given, "data/preview-cache" leads to "data/layout-journal".
  std::filesystem::path layout_markers = options.layout_markers;
  if (layout_markers.empty())
    layout_markers = preview_cache_dir.parent_path() / organize::layout::kMarkerFolderName;

  // The contexts first, in the order DesktopState lists them, then its own
  // members.
  DesktopState state{
      services::new_library_progress_publisher(options.clock, std::move(options.schedule)),
      services::ScanQueueContext{
          .scan_queue = std::move(sender),
          .queued_scan_paths = std::make_shared<Locked<std::set<std::filesystem::path>>>(),
          .scan_activity = std::make_shared<Locked<services::ScanActivity>>(),
      },
      organize::layout::LayoutRuns{
          .layout_gate = std::make_shared<runtime::AsyncSemaphore>(1),
          .layout_markers = std::move(layout_markers),
      },
      PreviewContext{
          .preview_cache_dir = std::move(preview_cache_dir),
          .preview_pool = std::move(options.preview_pool),
      },
      std::move(storage),
      new_media_gate(kMediaGatePermits),
      std::make_shared<Locked<std::map<std::filesystem::path, Clock::Monotonic>>>(),
      std::make_shared<Locked<std::optional<int64_t>>>(),
      options.services ? std::move(options.services) : std::make_shared<ManagedObjects>(),
  };

  // Runs last, when every member is in place. Only the copy's scan_queue is reset: the returned
  // state keeps the sending end, and the driver holds none for the queue it reads.
  if (options.scan_driver) {
    DesktopState driver_state = state;
    driver_state.scan_queue.reset();
    options.scan_driver(std::move(driver_state), std::move(receiver));
  }
  return state;
}

Result<LibraryProgress, CommandError> read_scan_progress(
    const LibraryProgressPublisher& publisher) {
  auto progress = services::read_library_progress(publisher);
  if (!progress) return Err{CommandError{codes::STATE_LOCK, {}}};
  return *std::move(progress);
}

// Each make_shared from *state copies just that base part. The handles are shared, but a handle
// replaced in the state afterwards does not reach the objects registered here.
void manage_desktop_state(ManagedObjects& objects, const std::shared_ptr<DesktopState>& state) {
  objects.manage(state);
  objects.manage(std::make_shared<storage::Storage>(state->storage));
  objects.manage(std::make_shared<LibraryProgressPublisher>(*state));
  objects.manage(std::make_shared<services::ScanQueueContext>(*state));
  objects.manage(std::make_shared<organize::layout::LayoutRuns>(*state));
  objects.manage(std::make_shared<PreviewContext>(*state));
  objects.manage(std::make_shared<ClockContext>(ClockContext{.clock = state->clock}));
  objects.manage(std::make_shared<roots::RootsContext>(roots_context(*state)));
  objects.manage(std::make_shared<roots::DropGrants>(drop_grants_of(*state)));
}

roots::DropGrants drop_grants_of(const DesktopState& state) {
  return roots::DropGrants{.clock = state.clock, .grants = state.drop_grants};
}

roots::RootsContext roots_context(const DesktopState& state) {
  // Copies the publisher part alone, so the stored callback does not keep the storage or the
  // queue's sending end alive.
  const LibraryProgressPublisher progress = state;
  return roots::RootsContext{
      .storage = state.storage,
      .clock = state.clock,
      .scan_queue = state.scan_queue,
      .queued_scan_paths = state.queued_scan_paths,
      .scan_activity = state.scan_activity,
      .drop_target = state.drop_target,
      .drop_grants = drop_grants_of(state),
      .update_progress =
          [progress](const roots::LibraryProgressChange& change, bool advance_generation) {
            update_library_progress(progress, change, advance_generation);
          },
  };
}

}  // namespace corvale::commands
