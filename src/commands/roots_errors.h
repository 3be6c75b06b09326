// The error codes of the root import and the root operations, and the one
// mapping of their domain error (roots::RootsError, roots/roots_error.h)
// to command errors: roots_command_error gives each its code. A root that
// has no library_root row answers MEDIA_MISSING, the code the interface
// knows for a missing row of a root operation.
//
//   if (!done) co_return command_error(roots_command_error(std::move(done).error()));
#pragma once

#include <string>

#include "commands/command_errors.h"
#include "roots/roots_error.h"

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

// The command error of a root failure.
CommandError roots_command_error(roots::RootsError error);
// The text the interface receives for `error`.
std::string to_string(const roots::RootsError& error);

}  // namespace corvale::commands
