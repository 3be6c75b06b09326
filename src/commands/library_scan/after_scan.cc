#include "commands/library_scan/after_scan.h"

#include <utility>

#include "catalog_ext/autotag_setting.h"
#include "jobs/stage/stage_names.h"
#include "runtime/runtime.h"

namespace corvale::commands {

void after_scan(const DesktopState& state, int64_t root_id, const AfterScanServices& services) {
  // 1. The analysis runs beside the following scans; nothing waits for it.
  if (services.analyze_root) {
    DesktopState copy = state;
    copy.scan_queue.reset();  // a background task never keeps the queue open
    auto task = [analyze = services.analyze_root, copy, root_id] { analyze(copy, root_id); };
    if (services.spawn) {
      services.spawn(std::move(task));
    } else {
      runtime::post_task(std::move(task), "analyze_root");
    }
  }

  // 2-4. Auto tagging unless switched off; a failed read counts as on.
  bool autotag = true;
  try {
    auto setting = storage::run_storage_task(state.storage,
                                             [](const std::shared_ptr<storage::ReadPool>& pool) {
                                               return catalog_ext::read_autotag_on_scan(pool);
                                             })
                       .get();
    if (setting) autotag = *setting;
  } catch (...) {
  }
  if (autotag && services.run_auto_tag) {
    auto counts = services.run_auto_tag(state.storage, AutoTagScope{.root_id = root_id});
    if (counts && counts->performers_linked + counts->studios_linked + counts->tags_linked > 0)
      state.library_generation->fetch_add(1);
  }

  // Tracks with their own subtitle files join the queue, so the jobs below
  // read those files without anyone pressing a button.
  if (services.request_sidecar_tracks) services.request_sidecar_tracks(state.storage, root_id);

  // 5. Audio jobs for the current configuration, whatever the setting says.
  if (services.current_media_config_digest && services.enqueue_media_jobs) {
    if (auto digest = services.current_media_config_digest()) {
      (void)services.enqueue_media_jobs(state.storage, jobs::kAudioStage, *digest);
    }
  }
}

std::function<void(const DesktopState&, int64_t)> make_after_scan(AfterScanServices services) {
  return [services = std::move(services)](const DesktopState& state, int64_t root_id) {
    after_scan(state, root_id, services);
  };
}

}  // namespace corvale::commands
