#include "commands/media/media_errors.h"

#include <utility>

namespace corvale::commands {

CommandError media_command_error(storage::StorageError error) {
  return storage_command_error(std::move(error), codes::MEDIA_MISSING);
}

}  // namespace corvale::commands
