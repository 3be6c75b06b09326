/*
 * Manages the process-wide playback focus and a copy of the standard subtitle steps whose
 * playing-media hooks are bound to it.
 */
#include "shell/backend/subtitle_objects.h"

#include <cstdint>
#include <memory>

#include "commands/playback/playback_focus.h"
#include "commands/subtitle_steps.h"

namespace corvale::shell {

void manage_subtitle_objects(commands::ManagedObjects& objects) {
  std::shared_ptr<commands::playback::PlaybackFocus> playback_focus =
      commands::playback::process_playback_focus();
  objects.manage(playback_focus);
  auto subtitle_steps = std::make_shared<commands::translation::SubtitleSteps>(
      commands::translation::standard_subtitle_steps());
  // Both hooks hold a shared pointer to the focus managed above, so a store through one is what
  // the other loads.
  subtitle_steps->store_playing_media = [playback_focus](int64_t media_id) {
    playback_focus->last_focus_media.store(media_id);
  };
  subtitle_steps->playing_media = [playback_focus] {
    return playback_focus->last_focus_media.load();
  };
  objects.manage(subtitle_steps);
}

}  // namespace corvale::shell
