// The follow-up of a successful scan of one root: the organizer's analysis
// of the root (started, not awaited), the auto-tagging pass over the root's
// folder and file names unless the setting autotag.on_scan is false, the
// request of the root's tracks that carry their own subtitle files
// (sidecar_requests.h), and the audio analysis jobs for the current media
// configuration digest.
//
// The services belong to other subsystems; they are handed in so the
// step can be wired before those subsystems exist (an empty service is
// skipped):
//
//   LibraryScanOptions options;
//   options.after_scan = make_after_scan({.analyze_root = ..., .run_auto_tag = ...});
//
// It never fails: a failed setting read counts as on, and a failed pass, a
// missing digest or a failed enqueue are dropped. A pass that linked
// anything advances the library generation (nothing is published here).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "catalog_ext/tasks.h"
#include "commands/desktop_state.h"
#include "storage/storage.h"

namespace corvale::commands {

// The auto-tagging pass's scope and counts (catalog_ext/tasks.h); after a
// scan the scope is the scanned root with every link kind.
using AutoTagCounts = catalog_ext::AutoTagCounts;
using AutoTagScope = catalog_ext::AutoTagScope;

struct AfterScanServices {
  // Runs the organizer's analysis of the root; started detached.
  std::function<void(DesktopState state, int64_t root_id)> analyze_root;
  std::function<Result<AutoTagCounts, storage::StorageError>(const storage::Storage&, AutoTagScope)>
      run_auto_tag;
  // Asks subtitles for the root's tracks with subtitle files beside them.
  std::function<void(const storage::Storage&, int64_t root_id)> request_sidecar_tracks;
  std::function<std::optional<std::string>()> current_media_config_digest;
  std::function<Result<void, storage::StorageError>(const storage::Storage&, std::string_view stage,
                                                    std::string_view digest)>
      enqueue_media_jobs;
  // Starts the analysis task. Empty: a detached task of the shared runtime.
  std::function<void(std::function<void()>)> spawn;
};

// The step itself; blocks until the auto-tagging pass and the enqueue end.
void after_scan(const DesktopState& state, int64_t root_id, const AfterScanServices& services);

// The step as the scan driver takes it.
std::function<void(const DesktopState&, int64_t)> make_after_scan(AfterScanServices services);

}  // namespace corvale::commands
