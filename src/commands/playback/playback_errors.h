// The playback family's error: the cases of its own steps, the errors of
// the modules beneath them, and the one mapping to command errors.
//
// Every playback step (the source lookup and check, registration, the
// conversion, thumbnails, waveforms) fails with a PlaybackError; the text
// the interface receives is made once, by playback_command_error:
//
//   PlaybackFault          its code, alone ("ASSET_LOCK", "video_temp_space";
//                          the two reply checks give their words)
//   storage::StorageError  storage_error_code: MEDIA_MISSING for no row, a
//                          refusal's code (INVALID_PATH), "STORAGE_ERROR: ..."
//   scan::ScanError        scan_command_error (FILE_CHANGED.during {"path":...})
//   worker::WorkerError    a channel that broke WORKER_PIPE, a worker that
//                          ended WORKER_EXITED (the words why as "cause"),
//                          no reply in time WORKER_TIMEOUT; else
//                          WORKER_FAILED {"detail": its display text}
//                          ("worker protocol: video_tool_missing")
//   PlaybackIo             CACHE_IO.<step> {"path":...,"cause":...}: a cache
//                          file or folder operation, the system's own words
//                          for why as the cause
//   CommandError           unchanged (TASK_FAILED: a blocking step that threw)
//   PlaybackStepFailed     VIDEO_CONVERTER_PROCESS or SPRITE_META
//                          {"cause":...}: a step of another module, in its
//                          own words
//   worker::PreviewFailure the preview pool's: PREVIEW_BUSY, PREVIEW_SUPERSEDED,
//                          "PREVIEW_FAILED: <description>" for a broken
//                          exchange, PREVIEW_START {"cause":...} for a
//                          worker that did not start, PREVIEW_NOT_MADE
//                          {"detail":...} for the worker's own refusal
//
//   auto asset = co_await std::move(call);
//   if (!asset) co_return command_error(playback_command_error(std::move(asset).error()));
#pragma once  // Map: docs/architecture.md#commands

#include <string>
#include <variant>

#include "commands/command_errors.h"
#include "scan/scan_error.h"
#include "storage/storage_error.h"
#include "worker/preview_supervisor/preview_failure.h"
#include "worker/protocol/worker_error.h"

namespace corvale::commands {

namespace codes {
// The asset registry.
inline constexpr ErrorCode ASSET_LOCK{"ASSET_LOCK"};
inline constexpr ErrorCode ASSET_LIMIT{"ASSET_LIMIT"};
// The operating system's random source failed; no weaker one is used.
inline constexpr ErrorCode ASSET_RANDOM{"ASSET_RANDOM"};
// The token is not registered, has expired, or is not audio or video.
inline constexpr ErrorCode ASSET_UNAVAILABLE{"ASSET_UNAVAILABLE"};
// The source file on disk.
inline constexpr ErrorCode INVALID_PATH{"INVALID_PATH"};
inline constexpr ErrorCode FILE_OFFLINE_FOLDER{"FILE_OFFLINE.folder"};
inline constexpr ErrorCode FILE_OFFLINE{"FILE_OFFLINE"};
inline constexpr ErrorCode ASSET_SCOPE{"ASSET_SCOPE"};
inline constexpr ErrorCode FILE_CHANGED{"FILE_CHANGED"};
// The video conversion.
inline constexpr ErrorCode VIDEO_TEMP_SPACE{"video_temp_space"};
inline constexpr ErrorCode VIDEO_PREPARE_START{"video_prepare_start"};
inline constexpr ErrorCode VIDEO_PREPARE_TIMEOUT{"video_prepare_timeout"};
inline constexpr ErrorCode VIDEO_CONVERT_FAILED{"video_convert_failed"};
inline constexpr ErrorCode VIDEO_INCOMPLETE{"video_incomplete"};
inline constexpr ErrorCode VIDEO_CHANGED{"video_changed"};
inline constexpr ErrorCode VIDEO_CONVERT_ABANDONED{"video_convert_abandoned"};
// get_waveform of an item that is not audio.
inline constexpr ErrorCode NOT_AUDIO{"NOT_AUDIO"};
// A thumbnail or waveform request that the preview worker answered with
// another kind of reply.
inline constexpr ErrorCode PREVIEW_REPLY{"PREVIEW_REPLY"};
inline constexpr ErrorCode WAVEFORM_REPLY{"WAVEFORM_REPLY"};
// The worker process of a conversion or preview: its channel broke
// ({"cause":...}), it ended ({"cause":...}), or it did not answer in time.
inline constexpr ErrorCode WORKER_PIPE{"WORKER_PIPE"};
inline constexpr ErrorCode WORKER_EXITED{"WORKER_EXITED"};
inline constexpr ErrorCode WORKER_TIMEOUT{"WORKER_TIMEOUT"};
// Any other failure of the worker process: {"detail": its display text}.
inline constexpr ErrorCode WORKER_FAILED{"WORKER_FAILED"};
// The converter process could not be started or reaped: {"cause":...}.
inline constexpr ErrorCode VIDEO_CONVERTER_PROCESS{"VIDEO_CONVERTER_PROCESS"};
// A sprite sheet's stored facts do not read back: {"cause":...}.
inline constexpr ErrorCode SPRITE_META{"SPRITE_META"};
// The preview pool: no room for another request, a newer waveform request
// took its place, the exchange broke or timed out ("PREVIEW_FAILED: ..."),
// the worker did not start ({"cause":...}), the worker refused
// ({"detail": its message}).
inline constexpr ErrorCode PREVIEW_BUSY{"PREVIEW_BUSY"};
inline constexpr ErrorCode PREVIEW_SUPERSEDED{"PREVIEW_SUPERSEDED"};
inline constexpr ErrorCode PREVIEW_FAILED{"PREVIEW_FAILED", ErrorCode::Form::Prefixed};
inline constexpr ErrorCode PREVIEW_START{"PREVIEW_START"};
inline constexpr ErrorCode PREVIEW_NOT_MADE{"PREVIEW_NOT_MADE"};
// The cache folders and files of playback: {"path":...,"cause":...}.
inline constexpr ErrorCode CACHE_IO_FOLDER{"CACHE_IO.folder"};  // creating the folder
inline constexpr ErrorCode CACHE_IO_LIST{"CACHE_IO.list"};      // reading the folder
inline constexpr ErrorCode CACHE_IO_FILE{"CACHE_IO.file"};      // writing a temporary file
inline constexpr ErrorCode CACHE_IO_MOVE{"CACHE_IO.move"};      // moving it into place
}  // namespace codes

namespace playback {

// The playback steps' own failures.
enum class PlaybackFault {
  AssetLock,                // the registry's lock is poisoned
  AssetLimit,               // kAssetLimit live registrations
  AssetRandom,              // no token could be drawn
  AssetUnavailable,         // a playback report for a token that cannot play
  FolderOffline,            // the library root does not resolve
  FileOffline,              // the file does not resolve
  Scope,                    // the resolved file lies outside the resolved root
  FileChanged,              // the file's stamp is not the catalogue's
  TempSpace,                // the conversion folder stays above its cap
  PrepareStart,             // the conversion permit's gate is closed
  PrepareTimeout,           // the converter outlasted its deadline
  ConvertFailed,            // the converter failed
  ConvertAbandoned,         // the conversion's task was cancelled
  Incomplete,               // the copy is shorter or longer than its source
  VideoChanged,             // the source changed while it was converted
  NotAudio,                 // a waveform of an item that is not audio
  InvalidPreviewResponse,   // a thumbnail request answered with another reply
  InvalidWaveformResponse,  // a waveform request answered with another reply
};

// A cache operation that failed: the step, the path it worked on and the
// system's words for why (strerror and the like).
enum class CacheStep { CreateFolder, ListFolder, WriteFile, MoveFile };
struct PlaybackIo {
  CacheStep step;
  std::string path;
  std::string cause;
  friend bool operator==(const PlaybackIo&, const PlaybackIo&) = default;
};

// A step outside playback that failed, and its module's words for why.
enum class ForeignStep {
  ConverterProcess,  // starting or reaping the converter process
  SpriteMeta,        // reading the stored facts of a sprite sheet
};
struct PlaybackStepFailed {
  ForeignStep step;
  std::string cause;
  friend bool operator==(const PlaybackStepFailed&, const PlaybackStepFailed&) = default;
};

using PlaybackError =
    std::variant<PlaybackFault, storage::StorageError, scan::ScanError, worker::WorkerError,
                 PlaybackIo, CommandError, PlaybackStepFailed, worker::PreviewFailure>;

// The command error of a playback failure (table above).
CommandError playback_command_error(PlaybackError error);
// The text the interface receives for `error`.
std::string to_string(const PlaybackError& error);

}  // namespace playback
}  // namespace corvale::commands
