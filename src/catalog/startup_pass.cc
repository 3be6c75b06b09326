#include "catalog/startup_pass.h"

#include "catalog/album_tracks.h"
#include "catalog/folder_works_reconcile.h"
#include "storage/connection.h"

namespace corvale::catalog {

using storage::StorageError;

namespace {

// Runs one step; an error or an exception counts as a step that changed
// nothing.
template <class F>
bool step_changed(F&& step) {
  try {
    return step();
  } catch (...) {
    return false;
  }
}

}  // namespace

void run_startup_catalog_pass(const storage::Storage& storage, const StartupPassHooks& hooks) {
  auto publish = [&] {
    if (!hooks.publish_library_progress) return;
    try {
      hooks.publish_library_progress();
    } catch (...) {
    }
  };

  // 1. Kind probes.
  if (step_changed([&] {
        if (!hooks.drain_probe_jobs) return false;
        auto counts = hooks.drain_probe_jobs();
        return counts.ok() && counts->processed > 0;
      }))
    publish();

  // 2. Exclusions that name roots; nothing is published for them.
  step_changed([&] {
    auto r =
        storage::write_transaction(storage, [](sqlite3* tx) -> Result<int, storage::StorageError> {
          TRY(storage::exec_batch(tx, kDropRootExclusionsSql));
          return 0;
        }).wait();
    return r.ok();
  });

  // 3. Folder works of every root.
  if (step_changed([&] {
        auto report = folder_works::reconcile(storage, std::nullopt);
        return report.ok() && report->linked + report->unlinked + report->removed > 0;
      }))
    publish();

  // 4. Organizer analysis.
  if (step_changed([&] {
        if (!hooks.analyze) return false;
        auto counts = hooks.analyze();
        return counts.ok() && counts->works > 0;
      }))
    publish();

  // 5. Track numbers of local albums.
  if (step_changed([&] {
        auto report = renumber_local_albums(storage);
        return report.ok() && report->changed > 0;
      }))
    publish();
}

}  // namespace corvale::catalog
