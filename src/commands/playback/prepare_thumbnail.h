// prepare_thumbnail: a small JPEG picture of a media item for the interface,
// registered as an image asset.
//
// The picture shows the cover of the item's work when the work has one,
// else the item itself; only images and videos have one (anything else
// gives no asset and no error). It is made once per file revision by a
// preview worker and kept in the preview cache as
// "thumb-<file id>-<revision>-v1.jpg" (preview_cache_file.h), with a
// derived_asset row of kind 'thumbnail', recipe 'ui-v1'; later calls find
// the file and only register it again, under a new token.
//
//   auto call = prepare_thumbnail(catalogue, previews, registry, media_id);
//   auto asset = co_await std::move(call);  // Result<optional<PlaybackAsset>, PlaybackError>
//
// Steps: the source with the cover fallback; its disk check (so an offline
// root fails even when the cache file exists); the cache file when lstat
// shows a regular file; otherwise a Thumbnail request to the pool, the JPEG
// bytes written with the source's stamp re-checked (write_cache_file), and
// the row recorded in a write of the default budget; then the cache file's
// stamp and its registration ("image/jpeg", "image", no media id).
//
// Errors: those of the source lookup and check; the pool's failures
// (PREVIEW_BUSY, "PREVIEW_FAILED: …", PREVIEW_NOT_MADE for a Failed reply,
// PREVIEW_START); InvalidPreviewResponse (PREVIEW_REPLY) for a
// reply that is no thumbnail; the ScanError of a source that changed while
// the worker ran (FILE_CHANGED.during {"path":...}); CACHE_IO.file or
// CACHE_IO.move with the system's words for a failed write or move; the catalogue
// write's StorageError (the cache file stays and later calls use it); the
// cache file's stamp error; AssetLock, AssetLimit, AssetRandom.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/preview_cache_file.h"
#include "commands/preview_context.h"
#include "records/interface_payloads.h"
#include "storage/storage.h"

namespace corvale::commands::playback {

// "thumb-<file id>-<revision>-v1.jpg", both in decimal.
std::string thumbnail_cache_name(int64_t file_id, int64_t revision);

asio::awaitable<Result<std::optional<records::PlaybackAsset>, PlaybackError>> prepare_thumbnail(
    storage::Storage storage, PreviewContext previews, std::shared_ptr<AssetRegistry> registry,
    int64_t media_id);

}  // namespace corvale::commands::playback
