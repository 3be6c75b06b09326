#include "commands/playback/prepare_playback.h"

#include <sys/stat.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <filesystem>
#include <system_error>
#include <utility>

#include "commands/playback/blocking_step.h"
#include "commands/playback/conversion_cache.h"
#include "commands/playback/media_types.h"
#include "commands/playback/pending_output.h"
#include "commands/playback/playback_source.h"
#include "scan/file_stamp.h"
#include "worker/video/tool_output.h"
#include "worker/video/video_tools.h"

namespace corvale::commands::playback {

namespace fs = std::filesystem;

const std::shared_ptr<MediaGate>& process_conversion_permit() {
  static const std::shared_ptr<MediaGate> permit = new_media_gate(1);
  return permit;
}

bool needs_conversion(std::string_view kind, const std::optional<std::string>& extension,
                      bool compatible) {
  if (kind != "video") return false;
  return compatible || extension == "mkv";
}

namespace {

// The gate's permit, or none when the gate is closed. The grant resumes the
// task through its own executor, never on the thread that gave the permit
// back.
asio::awaitable<std::optional<MediaPermit>> acquire_permit(std::shared_ptr<MediaGate> gate) {
  auto initiation = [gate](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    gate->async_acquire([shared](std::optional<MediaPermit> granted) {
      auto executor = asio::get_associated_executor(*shared);
      asio::post(executor, [shared, granted = std::move(granted)]() mutable {
        std::move (*shared)(std::move(granted));
      });
    });
  };
  // Named, not a temporary of the awaiting expression: the captured gate
  // must live exactly once across the suspension.
  auto acquiring =
      asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<MediaPermit>)>(
          std::move(initiation), asio::use_awaitable);
  std::optional<MediaPermit> permit = co_await std::move(acquiring);
  co_return permit;
}

// The folder's state before a conversion: either an earlier output to
// reuse, or room made and a new temporary output.
struct FolderReady {
  bool reuse = false;
  PendingOutput pending;
};

// Creates the folder, looks for a reusable output (a regular file, links
// followed), evicts above the cap and creates the temporary output.
Result<FolderReady, PlaybackError> ready_folder(const fs::path& folder, const fs::path& out,
                                                AssetRegistry& registry) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{PlaybackIo{CacheStep::CreateFolder, folder.string(), ec.message()}};
  struct stat st;
  if (::stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return FolderReady{true, {}};
  TRY(make_room(folder, registry));
  return FolderReady{false, TRY(create_pending_output(folder))};
}

// Both durations, source first, in milliseconds.
struct Durations {
  uint64_t source_ms = 0;
  uint64_t output_ms = 0;
};

Result<Durations, PlaybackError> probe_durations(const fs::path& source, const fs::path& output) {
  auto source_ms = worker::probe_video_duration(source.native());
  if (!source_ms.ok()) return Err{PlaybackError{std::move(source_ms).error()}};
  auto output_ms = worker::probe_video_duration(output.native());
  if (!output_ms.ok()) return Err{PlaybackError{std::move(output_ms).error()}};
  return Durations{*source_ms, *output_ms};
}

// The source as it was resolved: any failure to confirm it is a change.
Result<void, PlaybackError> source_unchanged(const ResolvedSource& source) {
  if (!scan::ensure_file_unchanged(source.canonical_path.native(), source.stamp).ok()) {
    return Err{PlaybackFault::VideoChanged};
  }
  return {};
}

// Steps after a successful conversion or for a reused output: the source
// re-checks around the move, then the output's stamp.
Result<scan::FileStamp, PlaybackError> settle_output(std::optional<PendingOutput> pending,
                                                     const ResolvedSource& source,
                                                     const fs::path& out) {
  if (pending) {
    TRY(source_unchanged(source));
    TRY(pending->move_to(out));
  }
  TRY(source_unchanged(source));
  auto stamp = scan::stat_file_stamp(out.native());
  if (!stamp.ok()) return Err{PlaybackError{std::move(stamp).error()}};
  return std::move(stamp).value();
}

// The converted branch, while the caller holds the permit.
asio::awaitable<Result<records::PlaybackAsset, PlaybackError>> convert_and_register(
    const PlaybackPreparation& services, int64_t media_id, const PlaybackSource& source,
    const ResolvedSource& resolved) {
  const fs::path folder = conversion_folder(services.previews.preview_cache_dir);
  const fs::path out = folder / conversion_output_name(source);

  auto ready_call = blocking_step<FolderReady>(
      [folder, out, registry = services.registry] { return ready_folder(folder, out, *registry); });
  CO_TRY(FolderReady ready, co_await std::move(ready_call));

  std::optional<PendingOutput> converted;
  if (!ready.reuse) {
    PendingOutput pending = std::move(ready.pending);
    auto program = worker::resolve_video_tool("ffmpeg");
    if (!program.ok()) co_return Err{PlaybackError{std::move(program).error()}};
    // Declared after the temporary output, so that an abandoned call kills
    // the converter before the file is deleted.
    CO_TRY(Child child,
           start_converter(*program, converter_arguments(resolved.canonical_path, pending.path())));
    auto wait_call = await_converter(child, services.times);
    CO_TRY(ConverterEnd end, co_await std::move(wait_call));
    if (end.timed_out) co_return Err{PlaybackFault::PrepareTimeout};
    if (!end.status.success()) co_return Err{PlaybackFault::ConvertFailed};

    auto probe_call = blocking_step<Durations>(
        [source_path = resolved.canonical_path, output_path = pending.path()] {
          return probe_durations(source_path, output_path);
        });
    CO_TRY(Durations durations, co_await std::move(probe_call));
    const uint64_t apart = durations.source_ms > durations.output_ms
                               ? durations.source_ms - durations.output_ms
                               : durations.output_ms - durations.source_ms;
    if (apart > kDurationToleranceMs) co_return Err{PlaybackFault::Incomplete};
    converted.emplace(std::move(pending));
  }

  auto settle_call = blocking_step<scan::FileStamp>(
      [pending = std::move(converted), resolved, out]() mutable {
        return settle_output(std::move(pending), resolved, out);
      });
  CO_TRY(scan::FileStamp stamp, co_await std::move(settle_call));
  CO_TRY(records::PlaybackAsset asset,
         register_asset(*services.registry, media_id, out, std::move(stamp), "video/mp4", "video"));
  asset.playback_note = std::string(kCompatibleNote);
  co_return asset;
}

// The converted branch under the conversion permit, which goes back when
// this returns (or its frame is destroyed).
asio::awaitable<Result<records::PlaybackAsset, PlaybackError>> convert_under_permit(
    const PlaybackPreparation& services, int64_t media_id, const PlaybackSource& source,
    const ResolvedSource& resolved) {
  auto permit_call = acquire_permit(services.permit);
  const std::optional<MediaPermit> permit = co_await std::move(permit_call);
  if (!permit) co_return Err{PlaybackFault::PrepareStart};
  auto convert_call = convert_and_register(services, media_id, source, resolved);
  Result<records::PlaybackAsset, PlaybackError> asset = co_await std::move(convert_call);
  co_return asset;
}

}  // namespace

asio::awaitable<Result<records::PlaybackAsset, PlaybackError>> prepare_playback(
    PlaybackPreparation services, int64_t media_id, bool compatible) {
  auto load_call = load_playback_source(services.storage, media_id, false);
  CO_TRY(PlaybackSource source, co_await std::move(load_call));
  auto check_call = check_source_file(source);
  CO_TRY(ResolvedSource resolved, co_await std::move(check_call));

  std::optional<records::PlaybackAsset> asset;
  if (!needs_conversion(source.kind, lower_extension(resolved.canonical_path), compatible)) {
    const std::string mime(playback_mime(resolved.canonical_path, source.kind));
    CO_TRY(records::PlaybackAsset direct,
           register_asset(*services.registry, media_id, resolved.canonical_path, resolved.stamp,
                          mime, source.kind));
    asset = std::move(direct);
  } else {
    auto convert_call = convert_under_permit(services, media_id, source, resolved);
    CO_TRY(records::PlaybackAsset converted, co_await std::move(convert_call));
    asset = std::move(converted);
  }
  if (asset->kind == "audio" || asset->kind == "video") {
    focus_playback_media(services.focus, services.storage, media_id);
  }
  co_return std::move(*asset);
}

}  // namespace corvale::commands::playback
