// The subtitle-queue commands: prioritize_translation (mediaId) and
// set_subtitles_paused (paused), both answering null; prepare_subtitles
// (scope) and cancel_prepare (scope), answering the number of items they
// requested or withdrew; restore_subtitle_request (workId or mediaId),
// answering the number of requests it put back; the reads subtitle_queue
// (limit), subtitle_summary (scope) and track_subtitle_states (workId);
// reorder_subtitle_queue (workIds), answering null; set_subtitle_pace
// (speed, target) and subtitle_pace, answering the pace report. Each
// fetches the catalogue alone and makes one call of the queue module
// (translation/requests), with the managed SubtitleSteps when set-up
// registered one, else the standard steps.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_translation_commands(CommandRegistry& registry);

}  // namespace corvale::commands
