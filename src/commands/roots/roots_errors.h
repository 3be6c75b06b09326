// The root family's error codes and the one mapping of its failures to
// command errors.
//
// The root import and operations end in one error text each (a code of
// this file, a code with its JSON parameters, a storage failure's
// "STORAGE_ERROR: " text or a scan error's display text);
// roots_command_error gives that text its code. A root that has no
// library_root row answers MEDIA_MISSING, the code the interface knows for
// a missing row of a root operation.
#pragma once

#include <string>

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

// A catalogue failure of a root read or write.
CommandError roots_command_error(storage::StorageError error);
// The error text of the root import or a root operation.
CommandError roots_command_error(const std::string& text);

}  // namespace corvale::commands
