// The analysis family's one mapping of its failures to command errors: every
// failure is the catalogue's, so a refusal keeps its code, the no-row
// outcome reads MEDIA_MISSING and anything else "STORAGE_ERROR: <text>"
// (a panicked or cancelled read: "STORAGE_ERROR: blocking task failed: ...").
//
//   if (!read) co_return command_error(analysis_command_error(std::move(read).error()));
#pragma once

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

CommandError analysis_command_error(storage::StorageError error);

}  // namespace corvale::commands
