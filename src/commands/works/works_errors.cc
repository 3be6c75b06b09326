/*
 * Flattens the three alternatives of a WorksError into one command error, from which the text form
 * is also made.
 */
#include "commands/works/works_errors.h"

#include <utility>

namespace corvale::commands {

CommandError works_command_error(WorksError error) {
  if (const auto* fault = std::get_if<WorksFault>(&error)) {
    switch (*fault) {
      case WorksFault::InvalidWorks: return CommandError{codes::INVALID_WORKS, {}};
      case WorksFault::ScanInProgressRemove:
        return CommandError{codes::SCAN_IN_PROGRESS_REMOVE, {}};
      case WorksFault::ExcludedMissing: return CommandError{codes::EXCLUDED_MISSING, {}};
      case WorksFault::ExcludedGone: return CommandError{codes::EXCLUDED_GONE, {}};
    }
  }
  // The failure is moved out of the by-value parameter; MEDIA_MISSING is the code handed along for
  // a missing row.
  if (auto* failure = std::get_if<storage::StorageError>(&error))
    return storage_command_error(std::move(*failure), codes::MEDIA_MISSING);
  if (auto* passed = std::get_if<CommandError>(&error)) return std::move(*passed);
  // Reached only by a fault value outside the enumerators or by a valueless variant.
  return CommandError{codes::HANDLER_FAILED, {}};
}

std::string to_string(const WorksError& error) { return works_command_error(error).text(); }

}  // namespace corvale::commands
