#include "commands/transcripts/transcripts_errors.h"

#include <utility>

namespace corvale::commands {

CommandError transcripts_command_error(TranscriptsError error) {
  if (const auto* fault = std::get_if<TranscriptsFault>(&error)) {
    switch (*fault) {
      case TranscriptsFault::ExportFormat: return CommandError{codes::EXPORT_FORMAT, {}};
      case TranscriptsFault::InvalidOffset: return CommandError{codes::INVALID_SUBTITLE_OFFSET, {}};
      case TranscriptsFault::ExportEmpty: return CommandError{codes::EXPORT_EMPTY, {}};
      case TranscriptsFault::NotAvailable: return CommandError{codes::NOT_AVAILABLE, {}};
    }
  }
  if (const auto* failure = std::get_if<storage::StorageError>(&error))
    return CommandError{codes::MESSAGE, storage::to_string(*failure)};
  if (auto* message = std::get_if<TranscriptsMessage>(&error))
    return CommandError{codes::MESSAGE, std::move(message->text)};
  return CommandError{codes::HANDLER_FAILED, {}};
}

}  // namespace corvale::commands
