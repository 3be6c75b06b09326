#include "catalog/startup_pass.h"

#include <exception>
#include <string>

#include "base/diagnostic_line.h"
#include "catalog/album_tracks.h"
#include "catalog/folder_works_reconcile.h"
#include "storage/connection.h"
#include "storage/write_again.h"

namespace corvale::catalog {

using storage::StorageError;

namespace {

// Runs one step; true when it changed something. An error or an exception
// is logged with the step's name and counts as a step that changed nothing.
template <class F>
bool step_changed(const StartupPassHooks& hooks, std::string_view name, F&& step) {
  std::string failure;
  try {
    Result<bool, StorageError> changed = step();
    if (changed.ok()) return *changed;
    failure = storage::to_string(changed.error());
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  const std::string line = "start-up pass: " + std::string(name) + " failed: " + failure;
  try {
    if (hooks.log)
      hooks.log(line);
    else
      write_diagnostic_line(line);
  } catch (...) {
  }
  return false;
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
  using Changed = Result<bool, StorageError>;

  // 1. Kind probes.
  if (step_changed(hooks, "kind probes", [&]() -> Changed {
        if (!hooks.drain_probe_jobs) return false;
        auto counts = TRY(hooks.drain_probe_jobs());
        return counts.processed > 0;
      }))
    publish();

  // 2. Exclusions that name roots; nothing is published for them.
  step_changed(hooks, "root exclusions", [&]() -> Changed {
    TRY(storage::write_again(storage, [](sqlite3* tx) -> Result<int, storage::StorageError> {
      TRY(storage::exec_batch(tx, kDropRootExclusionsSql));
      return 0;
    }));
    return false;
  });

  // 3. Folder works of every root.
  if (step_changed(hooks, "folder works", [&]() -> Changed {
        auto report = TRY(folder_works::reconcile(storage, std::nullopt));
        return report.linked + report.unlinked + report.removed > 0;
      }))
    publish();

  // 4. Organizer analysis.
  if (step_changed(hooks, "analysis", [&]() -> Changed {
        if (!hooks.analyze) return false;
        auto counts = TRY(hooks.analyze());
        return counts.works > 0;
      }))
    publish();

  // 5. Track numbers of local albums.
  if (step_changed(hooks, "album track numbers", [&]() -> Changed {
        auto report = TRY(renumber_local_albums(storage));
        return report.changed > 0;
      }))
    publish();
}

}  // namespace corvale::catalog
