#include "commands/catalog_ext/catalog_ext_errors.h"

#include <utility>

namespace corvale::commands {

CommandError catalog_ext_command_error(CatalogExtError error) {
  if (const auto* fault = std::get_if<CatalogExtFault>(&error)) {
    switch (*fault) {
      case CatalogExtFault::InvalidSetting: return CommandError{codes::INVALID_SETTING, {}};
      case CatalogExtFault::InvalidPattern: return CommandError{codes::INVALID_PATTERN_EXCLUDE, {}};
      case CatalogExtFault::LongFilenamePattern: return CommandError{codes::INVALID_PATTERN, {}};
      case CatalogExtFault::InvalidMedia: return CommandError{codes::INVALID_MEDIA, {}};
      case CatalogExtFault::InvalidProgress: return CommandError{codes::INVALID_PROGRESS, {}};
      case CatalogExtFault::InvalidSubtitleOffset:
        return CommandError{codes::INVALID_SUBTITLE_OFFSET, {}};
    }
  }
  if (auto* failure = std::get_if<storage::StorageError>(&error))
    return storage_command_error(std::move(*failure), std::nullopt);
  if (const auto* message = std::get_if<CatalogExtMessage>(&error))
    return CommandError{codes::MESSAGE, message->text};
  return CommandError{codes::HANDLER_FAILED, {}};
}

}  // namespace corvale::commands
