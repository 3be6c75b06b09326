#include "commands/playback/prepare_thumbnail.h"

#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "commands/playback/playback_source.h"
#include "commands/playback/blocking_step.h"
#include "worker/preview_supervisor/preview_request.h"

namespace corvale::commands::playback {

namespace fs = std::filesystem;

namespace {

// Makes the thumbnail through a preview worker and puts it in place as
// `path`, with its catalogue row.
asio::awaitable<Result<void, PlaybackError>> make_thumbnail(const storage::Storage& storage,
                                                            const PreviewContext& previews,
                                                            const PlaybackSource& source,
                                                            const ResolvedSource& resolved,
                                                            const fs::path& path) {
  worker::PreviewRequest request = worker::preview_request::Thumbnail{source_path_blob(resolved)};
  auto ask = worker::request_preview(previews.preview_pool, std::move(request));
  CO_TRY(worker::PreviewResponse reply, co_await std::move(ask), preview_pool_error);
  auto* thumbnail = std::get_if<worker::preview_response::Thumbnail>(&reply);
  if (thumbnail == nullptr) co_return Err{PlaybackFault::InvalidPreviewResponse};
  std::string jpeg(thumbnail->jpeg.begin(), thumbnail->jpeg.end());
  CacheFileRow row{source.file_id, source.revision, path.filename().string(),
                   static_cast<int64_t>(jpeg.size())};
  auto store = store_cache_file(storage, path, std::move(jpeg), resolved,
                                catalog::record_thumbnail, std::move(row));
  co_return co_await std::move(store);
}

}  // namespace

std::string thumbnail_cache_name(int64_t file_id, int64_t revision) {
  return "thumb-" + std::to_string(file_id) + "-" + std::to_string(revision) + "-v1.jpg";
}

asio::awaitable<Result<std::optional<records::PlaybackAsset>, PlaybackError>> prepare_thumbnail(
    storage::Storage storage, PreviewContext previews, std::shared_ptr<AssetRegistry> registry,
    int64_t media_id) {
  auto load = load_playback_source(storage, media_id, true);
  CO_TRY(PlaybackSource source, co_await std::move(load));
  if (source.kind != "image" && source.kind != "video") {
    co_return std::optional<records::PlaybackAsset>();
  }
  auto check = check_source_file(source);
  CO_TRY(ResolvedSource resolved, co_await std::move(check));

  const fs::path path =
      previews.preview_cache_dir / thumbnail_cache_name(source.file_id, source.revision);
  // A hit is a regular file (a link or anything else is a miss) whose stamp
  // is read in the same look; a miss is made, then stamped.
  auto look = blocking_step<std::optional<scan::FileStamp>>(
      [path]() -> Result<std::optional<scan::FileStamp>, PlaybackError> {
        auto stamp = scan::stat_file_stamp(path.native());
        if (!stamp.ok()) return std::optional<scan::FileStamp>();
        return std::optional<scan::FileStamp>(std::move(stamp).value());
      });
  CO_TRY(std::optional<scan::FileStamp> cached, co_await std::move(look));
  if (!cached) {
    auto make = make_thumbnail(storage, previews, source, resolved, path);
    CO_TRY(co_await std::move(make));
    auto stat = blocking_step<scan::FileStamp>([path]() -> Result<scan::FileStamp, PlaybackError> {
      auto stamp = scan::stat_file_stamp(path.native());
      if (!stamp.ok()) return Err{PlaybackError{std::move(stamp).error()}};
      return std::move(stamp).value();
    });
    CO_TRY(scan::FileStamp made, co_await std::move(stat));
    cached = std::move(made);
  }
  scan::FileStamp stamp = std::move(*cached);
  CO_TRY(records::PlaybackAsset asset,
         register_asset(*registry, std::nullopt, path, std::move(stamp), "image/jpeg", "image"));
  co_return std::optional<records::PlaybackAsset>(std::move(asset));
}

}  // namespace corvale::commands::playback
