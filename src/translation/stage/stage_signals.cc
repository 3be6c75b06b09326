#include "translation/stage/stage_signals.h"

#include <utility>

#include "resources_budget/budget.h"

namespace corvale::translation::stage {

const std::shared_ptr<WakeSignal>& translation_wake() {
  return resources_budget::translation_wake_signal();
}

void wait_translation_wake(const std::shared_ptr<WakeSignal>& signal,
                           std::chrono::milliseconds timeout, const ScheduleFn& schedule,
                           std::function<void(bool woken)> done) {
  auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
  auto id = signal->async_wait([finish] { (*finish)(true); });
  if (!id) return;  // a pending signal ended the wait at once
  // Only one side can win: cancel succeeds only while no notification has
  // taken the waiter, and a notification finds no waiter once cancelled.
  schedule(timeout, [signal, id = *id, finish] {
    if (signal->cancel(id)) (*finish)(false);
  });
}

void AudioJobSet::add(int64_t job_id) {
  std::lock_guard lock(mu_);
  ids_.insert(job_id);
}

std::set<int64_t> AudioJobSet::take_all() {
  std::set<int64_t> out;
  std::lock_guard lock(mu_);
  out.swap(ids_);
  return out;
}

bool AudioJobSet::empty() const {
  std::lock_guard lock(mu_);
  return ids_.empty();
}

AudioJobSet& transcribed_audio_jobs() {
  static auto* set = new AudioJobSet();  // never destroyed: background threads may use it
  return *set;
}

RequestFlag& translation_resync_requested() {
  static auto* flag = new RequestFlag();
  return *flag;
}

}  // namespace corvale::translation::stage
