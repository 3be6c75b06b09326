// The subtitle queue as the interface shows it (command subtitle_queue):
// what is being transcribed and translated now, the next groups of the
// queue in serving order with their counts, how much waits beyond them
// (the library rest), whether the queue is paused and what it waits for.
// It only reads.
//
// `waiting_for` is "speech_pack" while no speech recogniser is configured
// (no media configuration digest, or the sidecar-only one) and any track
// waits: such tracks are transcribed only once the speech-recognition pack
// is installed and switched on. Otherwise it is null.
//
// The focus queue holds the waiting tracks that are explicit requests, the
// focus item (subtitle_wanted 2) or of the focus item's work, in the
// subtitle queue order with the focus bound as ?1. Its rows are grouped in
// opening order by work, a track without a work being its own group (a work
// and a loose track never share a group). Everything else that waits is the
// library rest.
//
//   auto view = co_await subtitle_queue(state, std::optional<uint32_t>{5}, steps);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "translation/requests/queue_view.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

inline constexpr std::string_view kWaitingForSpeechPack = "speech_pack";

// Whether `digest` (the media configuration digest in force, if any) names a
// speech recogniser.
bool has_speech_recogniser(const std::optional<std::string>& digest);

// The command body: `limit` absent gives 5, above 500 gives 500; the clock,
// the focus, the foreground hold and the media digest come from `steps`. A failure is its
// storage_error_code text.
asio::awaitable<Result<requests::SubtitleQueueView, CommandError>> subtitle_queue(
    DesktopState state, std::optional<uint32_t> limit, SubtitleSteps steps);

}  // namespace corvale::commands::translation
