/*
 * Samples the clock, focus and foreground through the steps, awaits the queue read with those
 * fixed values, and adds the reason for waiting once the counts are known.
 */
#include "translation/requests/queue_report.h"

#include <algorithm>
#include <utility>

#include "jobs/media_queue/media_enqueue.h"

namespace corvale::translation::requests {

bool has_speech_recogniser(const std::optional<std::string>& digest) {
  return digest && *digest != jobs::kSidecarOnlyDigest;
}

asio::awaitable<Result<SubtitleQueueView, RequestError>> subtitle_queue(
    storage::Storage storage, std::optional<uint32_t> limit, RequestSteps steps) {
  QueueViewInput input;
  input.limit = std::min(limit.value_or(kQueueLimitDefault), kQueueLimitMax);
  input.now_ms = stamp_ms(steps_clock(steps));
  const int64_t focus = steps.budget_focus ? steps.budget_focus() : 0;
  // A missing focus step or a negative focus becomes 0, which the read takes as no focus.
  input.focus = focus > 0 ? focus : 0;
  input.foreground = steps.foreground_active && steps.foreground_active();
  auto read = queue_db(storage, input);
  auto view = co_await std::move(read);
  if (!view) co_return Err{RequestError{std::move(view).error()}};
  SubtitleQueueView shown = std::move(view).value();
  const std::optional<std::string> digest =
      steps.current_media_config_digest ? steps.current_media_config_digest() : std::nullopt;
  // Both counts are needed: waiting_works covers the focus queue alone, so with 0 groups there and
  // 12 tracks in the library rest the reason is still shown.
  if ((shown.waiting_works > 0 || shown.library_rest > 0) && !has_speech_recogniser(digest))
    shown.waiting_for = std::string(kWaitingForSpeechPack);
  co_return shown;
}

}  // namespace corvale::translation::requests
