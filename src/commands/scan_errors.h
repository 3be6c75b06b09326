// The one mapping of a scan error (scan/scan_error.h: the scanner's and the
// shared file routines' failures) to a command error, for every family whose
// steps read files or stored paths. Each case has its code; a path and the
// system's words for why travel as parameters:
//   Io               FILE_IO {"path":...,"cause":...}
//   FileChanged      FILE_CHANGED.during {"path":...}
//   NotRegular       NOT_REGULAR_FILE {"path":...}
//   InvalidRoot      SCAN_ROOT_INVALID {"path":...}
//   Unrepresentable  PATH_UNREPRESENTABLE {"path":...}
//   Storage          storage_command_error (no row is a storage failure)
//   AlreadyRunning   SCAN_RUNNING
//   Cancelled        CANCELLED
//   WorkerStopped    SCAN_WORKER_STOPPED
//   WorkerPanicked   SCAN_WORKER_FAILED
//   InvalidConfig    SCAN_CONFIG: <the decoder's text> (a stored path or
//                    pattern the scanner refused)
//
//   if (!decoded) co_return Err{scan_command_error(decoded.error())};
#pragma once

#include "commands/command_errors.h"
#include "scan/scan_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode FILE_IO{"FILE_IO"};
inline constexpr ErrorCode FILE_CHANGED_DURING{"FILE_CHANGED.during"};
inline constexpr ErrorCode NOT_REGULAR_FILE{"NOT_REGULAR_FILE"};
inline constexpr ErrorCode SCAN_ROOT_INVALID{"SCAN_ROOT_INVALID"};
inline constexpr ErrorCode PATH_UNREPRESENTABLE{"PATH_UNREPRESENTABLE"};
inline constexpr ErrorCode SCAN_RUNNING{"SCAN_RUNNING"};
inline constexpr ErrorCode CANCELLED{"CANCELLED"};
inline constexpr ErrorCode SCAN_WORKER_STOPPED{"SCAN_WORKER_STOPPED"};
inline constexpr ErrorCode SCAN_WORKER_FAILED{"SCAN_WORKER_FAILED"};
inline constexpr ErrorCode SCAN_CONFIG{"SCAN_CONFIG", ErrorCode::Form::Prefixed};
}  // namespace codes

CommandError scan_command_error(const scan::ScanError& error);

}  // namespace corvale::commands
