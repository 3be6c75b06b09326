// The failures of the path import and the root operations: one of their own
// faults, a catalogue failure, a scan error (a stored root path that does
// not decode), a blocking task that threw, or a text another module made
// (an input path's classification code with its JSON parameters), which is
// passed on unchanged. The commands give each its code
// (commands/roots_errors.h).
#pragma once

#include <string>
#include <variant>

#include "scan/scan_error.h"
#include "storage/storage_error.h"

namespace corvale::roots {

// The roots' own failures; each is one code.
enum class RootsFault {
  InvalidRoots,          // no path, or too many
  InvalidRoot,           // a root id below 1
  RootPermission,        // an untrusted path outside every root and drop
  DropNothing,           // no folder among the paths
  DropAlready,           // every folder is held already
  TooManyFolders,        // more folders than one import takes
  SystemFolder,          // only protected system folders
  ScannerClosed,         // the scan queue no longer takes requests
  ScanInProgress,        // a rescan of a queued or running root
  ScanInProgressRemove,  // a removal that a running scan keeps waiting
  RootLock,              // broken lock: queued scan paths, drop target
  ScanLock,              // broken lock: scan activity
};

// A text made by another module, passed on unchanged.
struct RootsMessage {
  std::string text;
};

// A task on the blocking pool that threw, with what it said.
struct RootsTaskFailed {
  std::string what;
};

using RootsError =
    std::variant<RootsFault, storage::StorageError, scan::ScanError, RootsTaskFailed, RootsMessage>;

}  // namespace corvale::roots
