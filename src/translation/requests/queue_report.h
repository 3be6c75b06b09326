// The subtitle queue as the interface shows it (the queue read is
// queue_view.h), with the inputs the steps give: the clock, the focus, the
// foreground hold and the media digest. It only reads.
//
// `waiting_for` is "speech_pack" while no speech recogniser is configured
// (no media configuration digest, or the sidecar-only one) and any track
// waits: such tracks are transcribed only once the speech-recognition pack
// is installed and switched on. Otherwise it is null.
//
//   auto view = co_await subtitle_queue(storage, std::optional<uint32_t>{5}, steps);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/queue_view.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

inline constexpr std::string_view kWaitingForSpeechPack = "speech_pack";

// Whether `digest` (the media configuration digest in force, if any) names a
// speech recogniser.
bool has_speech_recogniser(const std::optional<std::string>& digest);

// `limit` absent gives 5, above 500 gives 500. A failure is the storage
// error of the read.
asio::awaitable<Result<SubtitleQueueView, RequestError>> subtitle_queue(
    storage::Storage storage, std::optional<uint32_t> limit, RequestSteps steps);

}  // namespace corvale::translation::requests
