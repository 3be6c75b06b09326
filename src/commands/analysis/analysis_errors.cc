#include "commands/analysis/analysis_errors.h"

#include <utility>

namespace corvale::commands {

CommandError analysis_command_error(storage::StorageError error) {
  return storage_command_error(std::move(error), codes::MEDIA_MISSING);
}

}  // namespace corvale::commands
