/*
 * Finds a generated file of a media item, stamps it and registers it as an asset the web view can
 * request. sprite_info and prepare_generated share one path, look_up, then stamp_of, then
 * register_asset, and the first error ends it. sprite_info also decodes the sheet's layout between
 * the lookup and the stamp. The stamp taken here is the one serve_media_request later compares
 * with the open file, so a file changed after registration is refused.
 */
#include "commands/playback/generated_files.h"

#include <filesystem>
#include <utility>

#include "commands/playback/blocking_step.h"
#include "commands/playback/media_types.h"
#include "json/writer.h"
#include "scan/file_stamp.h"
#include "services/generate/generated_assets.h"

namespace corvale::commands::playback {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSpriteSheet = "sprite_jpg";

// Storage and previews are held by reference across the wait, so the caller must keep them alive.
// Both callers do, as by-value parameters in their own coroutine frames.
asio::awaitable<Result<std::optional<services::GeneratedFile>, PlaybackError>> look_up(
    const storage::Storage& storage, const PreviewContext& previews, int64_t media_id,
    std::string kind) {
  auto look =
      services::generated_path(storage, previews.preview_cache_dir, std::move(kind), media_id, 0);
  auto found = co_await std::move(look);
  if (!found) co_return Err{PlaybackError{std::move(found).error()}};
  co_return std::move(found).value();
}

// The path is taken by value and moved into the step, so the work does not depend on the caller's
// string.
asio::awaitable<Result<scan::FileStamp, PlaybackError>> stamp_of(fs::path path) {
  auto stat = blocking_step<scan::FileStamp>(
      [path = std::move(path)]() -> Result<scan::FileStamp, PlaybackError> {
        auto stamp = scan::stat_file_stamp(path.native());
        if (!stamp.ok()) return Err{PlaybackError{std::move(stamp).error()}};
        return std::move(stamp).value();
      });
  co_return co_await std::move(stat);
}

}  // namespace

std::string write_sprite_info(const std::optional<SpriteInfo>& info) {
  if (!info) return "null";
  json::Writer w;
  w.begin_object();
  w.key("asset");
  // The asset is already JSON text; written as a string value it would be quoted and escaped.
  w.write_raw(write_optional_asset(info->asset));  // without a playback_note key
  w.key("meta");
  records::write_sprite_meta(w, info->meta);
  w.end_object();
  return w.take();
}

bool is_generated_kind(std::string_view kind) {
  return kind == "sprite_jpg" || kind == "sprite_vtt" || kind == "cover";
}

// Parameters are by value because an awaitable starts only when awaited, when the caller's
// arguments may be gone.
asio::awaitable<Result<std::optional<SpriteInfo>, PlaybackError>> sprite_info(
    storage::Storage storage, PreviewContext previews, std::shared_ptr<AssetRegistry> registry,
    int64_t media_id) {
  auto look = look_up(storage, previews, media_id, std::string(kSpriteSheet));
  CO_TRY(std::optional<services::GeneratedFile> file, co_await std::move(look));
  // No sheet is a success holding an empty optional, which write_sprite_info turns into null.
  if (!file) co_return std::optional<SpriteInfo>();
  auto meta = records::parse_sprite_meta(file->meta_json);
  if (!meta)
    co_return Err{
        PlaybackError{PlaybackStepFailed{ForeignStep::SpriteMeta, meta.error().to_string()}}};
  // This passes a copy, since the path is needed again for the registration.
  auto stat = stamp_of(file->path);
  CO_TRY(scan::FileStamp stamp, co_await std::move(stat));
  CO_TRY(records::PlaybackAsset asset,
         register_asset(*registry, std::nullopt, std::move(file->path), std::move(stamp),
                        "image/jpeg", "image"));
  co_return std::optional<SpriteInfo>(SpriteInfo{std::move(asset), *meta});
}

asio::awaitable<Result<std::optional<records::PlaybackAsset>, PlaybackError>> prepare_generated(
    storage::Storage storage, PreviewContext previews, std::shared_ptr<AssetRegistry> registry,
    int64_t media_id, std::string kind) {
  auto look = look_up(storage, previews, media_id, std::move(kind));
  CO_TRY(std::optional<services::GeneratedFile> file, co_await std::move(look));
  if (!file) co_return std::optional<records::PlaybackAsset>();
  auto stat = stamp_of(file->path);
  CO_TRY(scan::FileStamp stamp, co_await std::move(stat));
  // Worked out before the call below, which moves the path away; the evaluation order of call
  // arguments is unspecified.
  std::string mime(mime_for_extension(file->path));
  // The kind "image" also puts the file, cue files included, under kImageBudget when it is served.
  CO_TRY(records::PlaybackAsset asset,
         register_asset(*registry, std::nullopt, std::move(file->path), std::move(stamp),
                        std::move(mime), "image"));
  co_return std::optional<records::PlaybackAsset>(std::move(asset));
}

}  // namespace corvale::commands::playback
