#include "commands/studio/studio_errors.h"

#include <utility>

namespace corvale::commands {

CommandError studio_command_error(storage::StorageError error) {
  return storage_command_error(std::move(error), codes::MEDIA_MISSING);
}

}  // namespace corvale::commands
