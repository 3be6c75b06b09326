// The transcripts family's error codes, its domain error and the one
// mapping of that error to command errors.
//
// A catalogue failure maps as for every family (storage_command_error: a
// media item without a row is MEDIA_MISSING); a dialog that closed
// unanswered, a choice that is no local path and a failed write
// (EXPORT_WRITE {"path":...,"cause":...}) are command errors of their own.
//
//   if (!hits) co_return command_error(transcripts_command_error(std::move(hits).error()));
#pragma once

#include <string>
#include <variant>

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode EXPORT_FORMAT{"EXPORT_FORMAT"};
inline constexpr ErrorCode EXPORT_EMPTY{"EXPORT_EMPTY"};
inline constexpr ErrorCode INVALID_SUBTITLE_OFFSET{"INVALID_SUBTITLE_OFFSET"};
// The exported file could not be written: {"path":...,"cause":...}.
inline constexpr ErrorCode EXPORT_WRITE{"EXPORT_WRITE"};
}  // namespace codes

enum class TranscriptsFault {
  ExportFormat,   // not exactly "srt", "vtt" or "txt"
  InvalidOffset,  // outside -30000..30000 ms
  ExportEmpty,    // no cues to write
  NotAvailable,   // no cue builders and writers in this build
};

using TranscriptsError = std::variant<TranscriptsFault, storage::StorageError, CommandError>;

CommandError transcripts_command_error(TranscriptsError error);

}  // namespace corvale::commands
