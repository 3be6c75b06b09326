#include "commands/playback/playback_activity.h"

#include <optional>

namespace corvale::commands::playback {

Result<void, PlaybackError> set_playback_active(AssetRegistry& registry,
                                                const std::shared_ptr<PlaybackFocus>& focus,
                                                const storage::Storage& storage,
                                                std::string_view token, bool active) {
  const Clock::Monotonic now = registry.clock->monotonic();
  std::optional<int64_t> media_id;
  {
    auto guard = TRY(asset_lock_error(registry.entries.lock()));
    auto it = guard->find(std::string(token));
    if (it == guard->end() || it->second.expiry <= now ||
        (it->second.kind != "audio" && it->second.kind != "video")) {
      return Err{PlaybackFault::AssetUnavailable};
    }
    media_id = it->second.media_id;
  }
  if (focus->hold_foreground) focus->hold_foreground(token, active);
  if (active && media_id) focus_playback_media(focus, storage, *media_id);
  return {};
}

void release_playback(AssetRegistry& registry, PlaybackFocus& focus, std::string_view token) {
  if (focus.hold_foreground) focus.hold_foreground(token, false);
  auto guard = asset_lock_error(registry.entries.lock());
  if (!guard) return;
  AssetMap& entries = **guard;
  auto it = entries.find(std::string(token));
  if (it == entries.end()) return;
  const std::optional<int64_t> media_id = it->second.media_id;
  entries.erase(it);
  if (!media_id) return;
  for (const auto& [other, entry] : entries) {
    if (entry.media_id == media_id) return;
  }
  int64_t expected = *media_id;
  focus.last_focus_media.compare_exchange_strong(expected, 0);
}

}  // namespace corvale::commands::playback
