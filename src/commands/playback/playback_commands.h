// The playback commands of this build: set_playback_active (token, active)
// and release_playback (token), both synchronous and answering null (or,
// for set_playback_active, ASSET_LOCK or ASSET_UNAVAILABLE); the tasks
// prepare_playback (mediaId, compatible) and prepare_thumbnail (mediaId),
// answering the asset's JSON (or null for a thumbnail of an item that has
// none); the generated-file tasks sprite_info (mediaId: {"asset":…,"meta":…}
// or null) and prepare_generated (mediaId, kind: the asset or null;
// INVALID_KIND before any read for a kind other than sprite_jpg, sprite_vtt
// or cover), both in generated_files.h; and the waveform tasks (mediaId)
// peek_waveform (the WaveformInfo or null), prefetch_waveform (true or
// false) and get_waveform (the WaveformInfo). A failed task answers its
// error text. They take the
// managed desktop state (the waveforms only that), the asset registry, and
// the managed PlaybackFocus when set-up registered one, else the process's.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_playback_commands(CommandRegistry& registry);

}  // namespace corvale::commands
