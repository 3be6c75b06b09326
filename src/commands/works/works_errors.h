// The works family's error codes, its domain error and the one mapping of
// that error to command errors.
//
// Hiding works, listing and restoring exclusions fail as a whole with a
// WorksError: one of the family's own faults, a catalogue failure (a work
// without a row is MEDIA_MISSING, as for every catalogue read of a work),
// or another family's command error (the subtitle withdrawal, a path
// import, a path blob that does not decode, a file-system task that threw),
// passed on unchanged.
//
//   if (!hidden) co_return command_error(works_command_error(std::move(hidden).error()));
#pragma once

#include <string>
#include <variant>

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_WORKS{"INVALID_WORKS"};
inline constexpr ErrorCode WORK_UNSAFE{"WORK_UNSAFE"};
inline constexpr ErrorCode EXCLUDED_MISSING{"EXCLUDED_MISSING"};
inline constexpr ErrorCode EXCLUDED_GONE{"EXCLUDED_GONE"};
}  // namespace codes

enum class WorksFault {
  InvalidWorks,          // empty, more than 500 ids, an id below 1
  ScanInProgressRemove,  // the running scan holds a planned file's root
  ExcludedMissing,       // no exclusion with the id to restore
  ExcludedGone,          // the path to restore is outside every root and not on disk
};

using WorksError = std::variant<WorksFault, storage::StorageError, CommandError>;

// The command error of a failed works operation.
CommandError works_command_error(WorksError error);
// The text the interface receives for `error`.
std::string to_string(const WorksError& error);

}  // namespace corvale::commands
