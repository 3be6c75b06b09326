/*
 * Hands browse failures to the shared storage mapping, with std::nullopt as its second argument.
 */
#include "commands/browse/browse_errors.h"

#include <optional>
#include <utility>

namespace corvale::commands {

CommandError browse_command_error(storage::StorageError error) {
  return storage_command_error(std::move(error), std::nullopt);
}

}  // namespace corvale::commands
