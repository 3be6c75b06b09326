// Playback reports of a registered asset: set_playback_active and
// release_playback, two synchronous commands.
//
// A report with active true holds the resource budget's foreground for the
// token (background work yields while a hold is live) and, for an asset of a
// media item, makes that item the playback focus (playback_focus.h); active
// false drops the hold and leaves the focus as it is, so a paused and
// resumed track starts no new focus task. Giving a token back drops its
// hold, removes its entry and, when no other entry of the same item is
// left, clears the last focus so the next playback of the item takes the
// focus again.
//
// The registry lock is held only for the map work; the hold and the focus
// are called after it is released.
//
//   auto done = set_playback_active(registry, focus, storage, token, true);  // AssetUnavailable
//   release_playback(registry, focus, token);                                // always succeeds
#pragma once  // Map: docs/architecture.md#commands

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/playback_focus.h"
#include "storage/storage.h"

namespace corvale::commands::playback {

// AssetLock for a poisoned registry; AssetUnavailable for a token that is
// not registered, an entry whose expiry has come (left in place, expiry
// unchanged) or one whose kind is not exactly "audio" or "video".
Result<void, PlaybackError> set_playback_active(AssetRegistry& registry,
                                                const std::shared_ptr<PlaybackFocus>& focus,
                                                const storage::Storage& storage,
                                                std::string_view token, bool active);

// Drops the token's hold, then removes its entry (nothing with a poisoned
// registry) and resets the last focus from the entry's media id to 0 when no
// other entry of that media remains.
void release_playback(AssetRegistry& registry, PlaybackFocus& focus, std::string_view token);

}  // namespace corvale::commands::playback
