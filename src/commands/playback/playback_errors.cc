/*
 * Maps a PlaybackError to the one CommandError the interface is shown. playback_command_error
 * visits the variant and sends each alternative either to a helper here, to the storage or scan
 * mapping, or straight through. The helpers keep no state and call nothing that waits, so the
 * result depends on the error alone. to_string takes the same route, so log text and interface
 * text cannot drift apart.
 */
#include "commands/playback/playback_errors.h"

#include <type_traits>
#include <utility>

#include "commands/error_text.h"
#include "commands/scan_errors.h"

namespace corvale::commands::playback {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a new fault
// that lacks a code.
CommandError fault_error(PlaybackFault fault) {
  switch (fault) {
    case PlaybackFault::AssetLock: return {codes::ASSET_LOCK, {}};
    case PlaybackFault::AssetLimit: return {codes::ASSET_LIMIT, {}};
    case PlaybackFault::AssetRandom: return {codes::ASSET_RANDOM, {}};
    case PlaybackFault::AssetUnavailable: return {codes::ASSET_UNAVAILABLE, {}};
    case PlaybackFault::FolderOffline: return {codes::FILE_OFFLINE_FOLDER, {}};
    case PlaybackFault::FileOffline: return {codes::FILE_OFFLINE, {}};
    case PlaybackFault::Scope: return {codes::ASSET_SCOPE, {}};
    case PlaybackFault::FileChanged: return {codes::FILE_CHANGED, {}};
    case PlaybackFault::TempSpace: return {codes::VIDEO_TEMP_SPACE, {}};
    case PlaybackFault::PrepareStart: return {codes::VIDEO_PREPARE_START, {}};
    case PlaybackFault::PrepareTimeout: return {codes::VIDEO_PREPARE_TIMEOUT, {}};
    case PlaybackFault::ConvertFailed: return {codes::VIDEO_CONVERT_FAILED, {}};
    case PlaybackFault::Incomplete: return {codes::VIDEO_INCOMPLETE, {}};
    case PlaybackFault::VideoChanged: return {codes::VIDEO_CHANGED, {}};
    case PlaybackFault::NotAudio: return {codes::NOT_AUDIO, {}};
    case PlaybackFault::ConvertAbandoned: return {codes::VIDEO_CONVERT_ABANDONED, {}};
    case PlaybackFault::InvalidPreviewResponse: return {codes::PREVIEW_REPLY, {}};
    case PlaybackFault::InvalidWaveformResponse: return {codes::WAVEFORM_REPLY, {}};
  }
  // Reached only by a value that matches none of the enumerators.
  return {codes::HANDLER_FAILED, {}};
}

CommandError io_error(const PlaybackIo& io) {
  // Every known step overwrites this; it stands only for a value outside the enum, so the code is
  // never left unset.
  ErrorCode code = codes::CACHE_IO_FOLDER;
  switch (io.step) {
    case CacheStep::CreateFolder: code = codes::CACHE_IO_FOLDER; break;
    case CacheStep::ListFolder: code = codes::CACHE_IO_LIST; break;
    case CacheStep::WriteFile: code = codes::CACHE_IO_FILE; break;
    case CacheStep::MoveFile: code = codes::CACHE_IO_MOVE; break;
  }
  return {code, error_params({{"path", io.path}, {"cause", io.cause}})};
}

CommandError worker_failure(const worker::WorkerError& error) {
  // The alternatives are tested one by one, and what matches none of them reaches the last return,
  // which keeps the error's display text as the detail.
  if (const auto* pipe = std::get_if<worker::worker_error::Pipe>(&error))
    return {codes::WORKER_PIPE, error_params({{"cause", pipe->error.text}})};
  if (const auto* exited = std::get_if<worker::worker_error::Exited>(&error))
    return {codes::WORKER_EXITED, error_params({{"cause", exited->text}})};
  if (std::holds_alternative<worker::worker_error::Timeout>(error))
    return {codes::WORKER_TIMEOUT, {}};
  return {codes::WORKER_FAILED, error_params({{"detail", worker::to_string(error)}})};
}

CommandError preview_error(const worker::PreviewFailure& failure) {
  using Kind = worker::PreviewFailure::Kind;
  switch (failure.kind) {
    case Kind::Busy: return {codes::PREVIEW_BUSY, {}};
    case Kind::Superseded: return {codes::PREVIEW_SUPERSEDED, {}};
    // PREVIEW_FAILED has the Prefixed form, so the text is handed over bare instead of as named
    // parameters.
    case Kind::Lost: return {codes::PREVIEW_FAILED, failure.text};
    case Kind::Start: return {codes::PREVIEW_START, error_params({{"cause", failure.text}})};
    // Leaves the switch to share the final return with a kind outside the enum.
    case Kind::Refused: break;
  }
  return {codes::PREVIEW_NOT_MADE, error_params({{"detail", failure.text}})};
}

CommandError step_error(const PlaybackStepFailed& failed) {
  // A two-way choice: any step but ConverterProcess is reported as SPRITE_META, so a new
  // ForeignStep needs its own case here.
  const ErrorCode code = failed.step == ForeignStep::ConverterProcess
                             ? codes::VIDEO_CONVERTER_PROCESS
                             : codes::SPRITE_META;
  return {code, error_params({{"cause", failed.cause}})};
}

}  // namespace

CommandError playback_command_error(PlaybackError error) {
  // The variant is moved into the visit, so the branches may take the error's contents.
  return std::visit(
      [](auto&& e) -> CommandError {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PlaybackFault>) {
          return fault_error(e);
        } else if constexpr (std::is_same_v<E, storage::StorageError>) {
          return storage_error_code(std::move(e));
        } else if constexpr (std::is_same_v<E, scan::ScanError>) {
          return scan_command_error(e);
        } else if constexpr (std::is_same_v<E, worker::WorkerError>) {
          return worker_failure(e);
        } else if constexpr (std::is_same_v<E, PlaybackIo>) {
          return io_error(e);
        } else if constexpr (std::is_same_v<E, CommandError>) {
          return std::move(e);
        } else if constexpr (std::is_same_v<E, PlaybackStepFailed>) {
          return step_error(e);
        } else {
          // The remaining alternative is PreviewFailure; a type added to the variant lands here
          // too until it gets a branch.
          return preview_error(e);
        }
      },
      std::move(error));
}

// The by-value parameter receives a copy, so the caller's error stays intact.
std::string to_string(const PlaybackError& error) { return playback_command_error(error).text(); }

}  // namespace corvale::commands::playback
