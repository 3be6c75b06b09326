// The media family's error codes and the one mapping of its catalogue
// failures to command errors: a media item that has no row is MEDIA_MISSING.
#pragma once

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_CURSOR{"INVALID_CURSOR"};
inline constexpr ErrorCode CURSOR_END{"CURSOR_END"};
inline constexpr ErrorCode INVALID_DIRECTION{"INVALID_DIRECTION"};
}  // namespace codes

CommandError media_command_error(storage::StorageError error);

}  // namespace corvale::commands
