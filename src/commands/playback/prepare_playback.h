// prepare_playback: the asset the player loads for a media item.
//
// Audio files, images, and videos that need no copy are registered as they
// are. A video is converted first when the interface asks for a compatible
// copy or when its file is a Matroska file (extension "mkv", ASCII case
// ignored): ffmpeg from the native folder writes an MP4 (H.264 of at most
// 1280x720, AAC) into "<preview cache>/video-playback" under a name made of
// the file's catalogue record, and later calls for the same revision reuse
// it. Conversions run one at a time under the process-wide conversion
// permit, stop after 1800 s, must last as long as the source (within
// 1000 ms), and keep the folder at or below 2 GiB by deleting the oldest
// outputs no live registration serves.
//
//   PlaybackPreparation services{catalogue, previews, registry, focus};
//   auto call = prepare_playback(services, media_id, compatible);
//   auto asset = co_await std::move(call);  // Result<PlaybackAsset, PlaybackError>
//
// Errors: those of the source lookup and check; PrepareStart
// ("video_prepare_start"); I/O error texts of the folder, the temporary
// file, the process and the move; AssetLock; TempSpace; the native tool's
// WorkerError ("worker protocol: video_tool_missing"); PrepareTimeout;
// ConvertFailed; the probe's WorkerError; Incomplete; VideoChanged; the
// output stamp's ScanError; AssetLimit.
//
// The permit is held from before the reuse check until the asset is registered.
// On every return, and when the call's coroutine is destroyed while ffmpeg
// runs, the permit goes back, the converter's process group is killed and
// reaped, and the temporary output is deleted.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "commands/media_gate.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/converter_run.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/playback_focus.h"
#include "commands/preview_context.h"
#include "records/interface_payloads.h"
#include "storage/storage.h"

namespace corvale::commands::playback {

inline constexpr std::string_view kCompatibleNote = "playback_compatible";
// Converted and source durations may differ by this much.
inline constexpr uint64_t kDurationToleranceMs = 1000;

// The process's conversion permit: a gate of one permit, never closed.
const std::shared_ptr<MediaGate>& process_conversion_permit();

// What prepare_playback works with. Tests give their own permit, focus and
// converter times.
struct PlaybackPreparation {
  PlaybackPreparation(storage::Storage c, PreviewContext p, std::shared_ptr<AssetRegistry> r,
                      std::shared_ptr<PlaybackFocus> f)
      : storage(std::move(c)),
        previews(std::move(p)),
        registry(std::move(r)),
        focus(std::move(f)) {}

  storage::Storage storage;
  PreviewContext previews;
  std::shared_ptr<AssetRegistry> registry;
  std::shared_ptr<PlaybackFocus> focus;
  std::shared_ptr<MediaGate> permit = process_conversion_permit();
  ConverterTimes times;
};

// Whether the item is converted: kind exactly "video" and either
// `compatible` or the extension "mkv".
bool needs_conversion(std::string_view kind, const std::optional<std::string>& extension,
                      bool compatible);

asio::awaitable<Result<records::PlaybackAsset, PlaybackError>> prepare_playback(
    PlaybackPreparation services, int64_t media_id, bool compatible);

}  // namespace corvale::commands::playback
