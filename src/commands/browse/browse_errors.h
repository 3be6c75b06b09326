// The browse family's error codes and the one mapping of its catalogue
// failures to command errors. Its reads look nothing up by id that may be
// missing (a listing's count always has a row), so the catalogue's no-row
// failure is a storage failure here.
#pragma once

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_WORK{"INVALID_WORK"};
}  // namespace codes

CommandError browse_command_error(storage::StorageError error);

}  // namespace corvale::commands
