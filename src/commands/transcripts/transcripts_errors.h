// The transcripts family's error codes, its domain error and the one
// mapping of that error to command errors.
//
// A catalogue failure reaches the interface as the storage error's own
// display text ("SQLite: ..."), not as STORAGE_ERROR; so does a failed
// write (the operating system's text) and a dialog that closed unanswered.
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
}  // namespace codes

enum class TranscriptsFault {
  ExportFormat,   // not exactly "srt", "vtt" or "txt"
  InvalidOffset,  // outside -30000..30000 ms
  ExportEmpty,    // no cues to write
  NotAvailable,   // no cue builders and writers in this build
};

// A text made elsewhere (the operating system, the dialog layer), passed
// on unchanged.
struct TranscriptsMessage {
  std::string text;
};

using TranscriptsError = std::variant<TranscriptsFault, storage::StorageError, TranscriptsMessage>;

CommandError transcripts_command_error(TranscriptsError error);

}  // namespace corvale::commands
