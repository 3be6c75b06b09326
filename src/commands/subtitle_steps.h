// The subtitle queue's steps as the commands reach them: the queue module's
// RequestSteps (translation/requests/request_steps.h) under the commands'
// name, the process-wide steps, the lookup of the steps a command runs with,
// and the one conversion of the queue's errors into command errors.
//
// Set-up may register its own steps (a managed SubtitleSteps), else
// standard_subtitle_steps() is used. The playback focus belongs to
// playback, whose set-up registers steps that store into it and read it
// (the standard steps leave both empty, so no item counts as playing). The
// translate-job sync and prioritisation are the translation stage's queue
// steps.
//
//   auto call = requests::reorder_subtitle_queue(storage, ids, subtitle_steps_of(request));
//   auto done = co_await std::move(call);
//   if (!done) return command_error(request_command_error(std::move(done).error()));
#pragma once

#include "commands/command_errors.h"
#include "commands/command_request.h"
#include "translation/requests/request_steps.h"

namespace corvale::commands::codes {
// A step of the subtitle queue outside the catalogue failed (a job-queue
// fault such as a lost job lease, a setting that did not encode):
// {"cause": the step's words}.
inline constexpr ErrorCode SUBTITLE_STEP_FAILED{"SUBTITLE_STEP_FAILED"};
}  // namespace corvale::commands::codes

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

using SubtitleSteps = requests::RequestSteps;
using requests::run_step;

// The process-wide services: the budget focus and level, the power probe's
// energy-saver flag, the media digest slot, the audio enqueue and pause
// store of the media queue, the translation stage's wanted sync,
// prioritisation, resync flag and wake signal, the system clock.
SubtitleSteps standard_subtitle_steps();

// The steps a command runs with: the managed SubtitleSteps the set-up
// registered, else the standard ones.
SubtitleSteps subtitle_steps_of(const CommandRequest& request);

// A queue failure as a command error: a catalogue failure as
// storage_error_code maps it (a Refusal to its own code), a step's own
// failure as SUBTITLE_STEP_FAILED with its words as the cause.
CommandError request_command_error(requests::RequestError error);

}  // namespace corvale::commands::translation
