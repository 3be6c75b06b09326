// The desktop state on the open catalogue, as the backend builds it: the
// preview cache "preview-cache" in the data folder, the preview workers of
// thumbnails and waveforms (this executable, on demand), and the library
// scan driver with the follow-up services of a scan (after_scan.h) and the
// record of the roots whose scans a kill cut short. Layout moves that a
// crash cut short are finished or taken back before the scan driver starts
// (new_desktop_state starts it), so that no scan ever reads a half-moved
// folder.
//
//   BuiltDesktopState built = TRY(build_desktop_state(storage, env));
#pragma once  // Map: docs/architecture.md#shell

#include <memory>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "services/library_scan/unfinished_scans.h"
#include "shell/setup.h"
#include "storage/storage.h"

namespace corvale::shell {

struct BuiltDesktopState {
  commands::DesktopState state;
  // The roots whose scans a kill cut short; the scan driver keeps them.
  std::shared_ptr<services::UnfinishedScans> unfinished_scans;
};

Result<BuiltDesktopState, Error> build_desktop_state(const storage::Storage& storage,
                                                     const SetupEnvironment& env);

}  // namespace corvale::shell
