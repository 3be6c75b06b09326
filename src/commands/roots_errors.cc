#include "commands/roots_errors.h"

#include <utility>

#include "commands/scan_errors.h"

namespace corvale::commands {

using roots::RootsError;
using roots::RootsFault;
using roots::RootsMessage;

namespace {

ErrorCode fault_code(RootsFault fault) {
  switch (fault) {
    case RootsFault::InvalidRoots: return codes::INVALID_ROOTS;
    case RootsFault::InvalidRoot: return codes::INVALID_ROOT;
    case RootsFault::RootPermission: return codes::ROOT_PERMISSION;
    case RootsFault::DropNothing: return codes::DROP_NOTHING;
    case RootsFault::DropAlready: return codes::DROP_ALREADY;
    case RootsFault::TooManyFolders: return codes::TOO_MANY_FOLDERS;
    case RootsFault::SystemFolder: return codes::SYSTEM_FOLDER;
    case RootsFault::ScannerClosed: return codes::SCANNER_CLOSED;
    case RootsFault::ScanInProgress: return codes::SCAN_IN_PROGRESS;
    case RootsFault::ScanInProgressRemove: return codes::SCAN_IN_PROGRESS_REMOVE;
    case RootsFault::RootLock: return codes::ROOT_LOCK;
    case RootsFault::ScanLock: return codes::SCAN_LOCK;
  }
  return codes::HANDLER_FAILED;
}

}  // namespace

CommandError roots_command_error(RootsError error) {
  if (const auto* fault = std::get_if<RootsFault>(&error))
    return CommandError{fault_code(*fault), {}};
  // The catalogue's coded failures of root reads and removal.
  if (auto* failure = std::get_if<storage::StorageError>(&error))
    return storage_command_error(std::move(*failure), codes::MEDIA_MISSING);
  if (const auto* scanned = std::get_if<scan::ScanError>(&error)) return scan_command_error(*scanned);
  if (auto* threw = std::get_if<roots::RootsTaskFailed>(&error))
    return CommandError{codes::TASK_FAILED, std::move(threw->what)};
  return CommandError{codes::MESSAGE, std::move(std::get<RootsMessage>(error).text)};
}

std::string to_string(const RootsError& error) { return roots_command_error(error).text(); }

}  // namespace corvale::commands
