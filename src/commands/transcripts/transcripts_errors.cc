/*
 * Flattens the three alternatives of TranscriptsError into the one CommandError a command answers
 * with: a fault becomes a bare code without parameters, a storage failure goes through the shared
 * mapping, and a ready CommandError is passed on unchanged.
 */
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
  if (auto* failure = std::get_if<storage::StorageError>(&error))
    return storage_command_error(std::move(*failure), codes::MEDIA_MISSING);
  if (auto* passed = std::get_if<CommandError>(&error)) return std::move(*passed);
  // Reached only by a fault value outside the enumerators or a variant left without a value.
  return CommandError{codes::HANDLER_FAILED, {}};
}

}  // namespace corvale::commands
