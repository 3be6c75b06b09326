/*
 * Supplies the clock, the job follow-ups and the wakes that the queue passes share, each built on
 * callbacks that may be unset. The follow-ups run on the blocking pool and drop their failures,
 * because the request rows are already committed by then.
 */
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

// A catalogue failure keeps its type, so callers can still tell a refusal from other errors;
// anything else survives as text.
RequestError job_request_error(const jobs::JobLeaseError& error) {
  if (const auto* failed = error.get_if<jobs::JobLeaseError::Storage>()) {
    return RequestError{failed->error};
  }
  return RequestError{StepFailed{jobs::to_string(error)}};
}

// The reference does not keep a caller's clock alive. Closures that outlive `steps` need the
// shared handle below.
const Clock& steps_clock(const RequestSteps& steps) {
  return steps.clock ? *steps.clock : *system_clock();
}

std::shared_ptr<const Clock> steps_clock_handle(const RequestSteps& steps) {
  return steps.clock ? steps.clock : system_clock();
}

void enqueue_audio(const storage::Storage& storage, const RequestSteps& steps) {
  // Both callbacks are needed: one gives the digest, the other uses it.
  if (!steps.current_media_config_digest || !steps.enqueue_audio_jobs) return;
  if (auto digest = steps.current_media_config_digest()) {
    (void)steps.enqueue_audio_jobs(storage, *digest);
  }
}

asio::awaitable<void> sync_request_jobs(const storage::Storage& storage,
                                        const RequestSteps& steps) {
  // Storage and steps are copied into the body because it runs on another thread. A failed audio
  // sync does not stop the translation sync.
  auto sync = on_blocking_pool(storage, [storage, steps]() -> std::optional<RequestError> {
    if (steps.sync_audio_jobs) (void)steps.sync_audio_jobs(storage);
    if (steps.sync_wanted_translation_jobs) (void)steps.sync_wanted_translation_jobs(storage);
    return std::nullopt;
  });
  (void)co_await std::move(sync);
}

asio::awaitable<void> enqueue_audio_on_pool(const storage::Storage& storage,
                                            const RequestSteps& steps) {
  auto enqueue = on_blocking_pool(storage, [storage, steps]() -> std::optional<RequestError> {
    enqueue_audio(storage, steps);
    return std::nullopt;
  });
  (void)co_await std::move(enqueue);
}

// Each callback is tested first, since calling an empty std::function throws.
void announce_requests_changed(const RequestSteps& steps) {
  if (steps.mark_queue_changed) steps.mark_queue_changed();
  if (steps.wake_translation) steps.wake_translation();
  if (steps.wake_media) steps.wake_media();
  if (steps.wake_translation) steps.wake_translation();
}

}  // namespace corvale::translation::requests
