/*
 * Turns a storage error, which it consumes, into the command's error answer.
 */
#include "commands/organizer/organizer_frame.h"

#include <utility>

namespace corvale::commands {

CommandResult organizer_failure(storage::StorageError error) {
  return command_error(storage_error_code(std::move(error)));
}

}  // namespace corvale::commands
