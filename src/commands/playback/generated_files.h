// Generated files of a media item handed to the web view: the sprite sheet
// with its layout, and one generated file by kind.
//
//   auto call = sprite_info(catalogue, previews, registry, media_id);
//   auto info = co_await std::move(call);  // Result<optional<SpriteInfo>, PlaybackError>
//
// Both look the file up with services::generated_path (the newest asset of
// the kind, reference 0, of the item's primary file at its current
// revision, whose file exists in the preview cache); nothing found answers
// no asset and no error. Then the file's stamp (its ScanError names the
// path), and last the registration with the kind "image" (cue files
// included), so that no failure leaves a registered asset behind.
//
// sprite_info looks up "sprite_jpg", decodes the row's meta JSON as a
// SpriteMeta before the stamp (a failure is the JSON reader's text, with its
// line and column) and registers "image/jpeg". prepare_generated accepts
// exactly the kinds "sprite_jpg", "sprite_vtt" and "cover"
// (is_generated_kind; the caller refuses any other with INVALID_KIND before
// any read) and registers the MIME type of the file's extension.
//
// Errors: the lookup's StorageError ("STORAGE_ERROR: …"), the decoding text
// as SPRITE_META (PlaybackStepFailed), the stamp's ScanError, AssetLock, AssetLimit,
// AssetRandom.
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
#include "commands/preview_context.h"
#include "records/interface_payloads.h"
#include "storage/storage.h"

namespace corvale::commands {

namespace codes {
// prepare_generated of a kind other than sprite_jpg, sprite_vtt or cover.
inline constexpr ErrorCode INVALID_KIND{"INVALID_KIND"};
}  // namespace codes

namespace playback {

struct SpriteInfo {
  records::PlaybackAsset asset;
  records::SpriteMeta meta;
};

// {"asset":{…},"meta":{…}}, or null for no sheet.
std::string write_sprite_info(const std::optional<SpriteInfo>& info);

// Exactly "sprite_jpg", "sprite_vtt" or "cover" (case-sensitive).
bool is_generated_kind(std::string_view kind);

asio::awaitable<Result<std::optional<SpriteInfo>, PlaybackError>> sprite_info(
    storage::Storage storage, PreviewContext previews, std::shared_ptr<AssetRegistry> registry,
    int64_t media_id);

asio::awaitable<Result<std::optional<records::PlaybackAsset>, PlaybackError>> prepare_generated(
    storage::Storage storage, PreviewContext previews, std::shared_ptr<AssetRegistry> registry,
    int64_t media_id, std::string kind);

}  // namespace playback
}  // namespace corvale::commands
