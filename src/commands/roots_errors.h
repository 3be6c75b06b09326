// The error codes of the root import and the root operations, their domain
// error and the one mapping of that error to command errors.
//
// The root import and the root operations fail with a RootsError: one of
// their own faults, a catalogue failure, or a text another module
// made (an input path's classification code with its JSON parameters, a
// scan error's display text), which is passed on unchanged.
// roots_command_error gives each its code. A root that has no library_root
// row answers MEDIA_MISSING, the code the interface knows for a missing row
// of a root operation.
//
//   if (!done) co_return command_error(roots_command_error(std::move(done).error()));
#pragma once

#include <string>
#include <variant>

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_ROOTS{"INVALID_ROOTS"};
inline constexpr ErrorCode INVALID_ROOT{"INVALID_ROOT"};
inline constexpr ErrorCode ROOT_MISSING{"ROOT_MISSING"};
inline constexpr ErrorCode ROOT_PERMISSION{"ROOT_PERMISSION"};
inline constexpr ErrorCode DROP_NOTHING{"DROP_NOTHING"};
inline constexpr ErrorCode DROP_ALREADY{"DROP_ALREADY"};
inline constexpr ErrorCode TOO_MANY_FOLDERS{"TOO_MANY_FOLDERS"};
inline constexpr ErrorCode SYSTEM_FOLDER{"SYSTEM_FOLDER"};
inline constexpr ErrorCode SCANNER_CLOSED{"SCANNER_CLOSED"};
inline constexpr ErrorCode SCAN_IN_PROGRESS{"SCAN_IN_PROGRESS"};
}  // namespace codes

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

using RootsError = std::variant<RootsFault, storage::StorageError, RootsMessage>;

// The command error of a root failure.
CommandError roots_command_error(RootsError error);
// The text the interface receives for `error`.
std::string to_string(const RootsError& error);

}  // namespace corvale::commands
