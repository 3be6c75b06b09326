#include "shell/backend/after_scan.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "commands/catalog_ext/auto_tag.h"
#include "commands/library_scan/sidecar_requests.h"
#include "commands/subtitle_steps.h"
#include "jobs/media_queue/media_enqueue.h"
#include "organize/analyze/run.h"
#include "runtime/runtime.h"

namespace corvale::shell {

// The analysis of the root is its own detached task, which keeps a copy of the state's progress
// publisher for its whole run to publish library progress once when it
// analysed a work; a work that fails is logged and the run goes on with the
// next.
commands::AfterScanServices after_scan_services() {
  commands::AfterScanServices services;
  services.analyze_root = [](commands::DesktopState state, int64_t root_id) {
    storage::Storage storage = state.storage;
    organize::analyze::BackgroundHooks hooks;
    hooks.publish_library_progress = [progress = commands::LibraryProgressPublisher(state)] {
      commands::publish_library_progress(progress);
    };
    runtime::spawn_detached(
        organize::analyze::analyze_root(std::move(storage), root_id, std::move(hooks)),
        "analyze_root");
  };
  // The tagging pass over the root's paths; the step reads autotag.on_scan
  // first and waits for the pass on the scan driver's thread.
  services.run_auto_tag = &commands::run_auto_tag_and_wait;
  // Tracks with subtitle files beside them are asked for, then the audio
  // jobs of the current configuration are queued (with no speech pack the
  // sidecar-only configuration's), so the files are read after the scan.
  services.request_sidecar_tracks = [](const storage::Storage& storage, int64_t root_id) {
    auto asked = commands::request_sidecar_tracks(storage, root_id, system_clock()->now_ms());
    if (!asked.ok())
      std::fprintf(stderr, "corvale: subtitle files of root %lld: %s\n", static_cast<long long>(root_id),
                   storage::to_string(asked.error()).c_str());
  };
  services.current_media_config_digest = commands::translation::standard_subtitle_steps().current_media_config_digest;
  services.enqueue_media_jobs = [](const storage::Storage& storage, std::string_view stage,
                                   std::string_view digest) -> Result<void, storage::StorageError> {
    auto queued = jobs::enqueue_media_jobs(storage, stage, digest);
    if (!queued.ok())
      std::fprintf(stderr, "corvale: %s jobs after a scan: %s\n", std::string(stage).c_str(),
                   jobs::to_string(queued.error()).c_str());
    return {};
  };
  return services;
}

}  // namespace corvale::shell
