#include "commands/roots/roots_errors.h"

#include <utility>

namespace corvale::commands {

CommandError roots_command_error(storage::StorageError error) {
  return storage_command_error(std::move(error), {}, codes::MEDIA_MISSING);
}

CommandError roots_command_error(const std::string& text) {
  return text_command_error(
      text,
      {codes::INVALID_ROOTS, codes::INVALID_ROOT, codes::ROOT_MISSING, codes::ROOT_PERMISSION,
       codes::DROP_NOTHING, codes::DROP_ALREADY, codes::TOO_MANY_FOLDERS, codes::SYSTEM_FOLDER,
       codes::SCANNER_CLOSED, codes::SCAN_IN_PROGRESS, codes::SCAN_IN_PROGRESS_REMOVE,
       codes::MEDIA_MISSING, codes::ROOT_LOCK, codes::SCAN_LOCK, codes::STATE_LOCK});
}

}  // namespace corvale::commands
