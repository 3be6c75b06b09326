// The process-wide signals through which the rest of the program steers the
// translation stage:
//
//   translation_wake()            a notify-one signal that keeps one pending
//                                 signal (the resource budget's own translation
//                                 signal); wait_translation_wake races it
//                                 against a timer
//   transcribed_audio_jobs()      audio job ids whose transcription advanced,
//                                 taken whole by the stage at each active turn
//   translation_resync_requested()  ask the stage to resync its jobs at once
//
//   transcribed_audio_jobs().add(job_id);
//   translation_wake()->notify();
//   wait_translation_wake(translation_wake(), 30s, schedule, [](bool woken) { ... });
//
// Tests make their own instances of each type.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "resources_budget/wake_signal.h"

namespace corvale::translation::stage {

using resources_budget::WakeSignal;

// Runs a callback once a delay has passed (a timer thread, an Asio timer, or
// a test's hand-driven queue).
using ScheduleFn = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// The process-wide translation wake signal.
const std::shared_ptr<WakeSignal>& translation_wake();

// Waits for `signal` or for `timeout`, whichever comes first, and then calls
// `done` exactly once: true when the signal ended the wait (also at once,
// on the caller's thread, when a signal was pending), false when the timer
// did. A timer that loses leaves the signal untouched; a timer that wins
// withdraws the waiter, so no later signal is swallowed.
void wait_translation_wake(const std::shared_ptr<WakeSignal>& signal,
                           std::chrono::milliseconds timeout, const ScheduleFn& schedule,
                           std::function<void(bool woken)> done);

// An ordered set of audio job ids under a short lock.
class AudioJobSet {
 public:
  void add(int64_t job_id);
  // The whole set; the set is left empty.
  std::set<int64_t> take_all();
  bool empty() const;

 private:
  mutable std::mutex mu_;
  std::set<int64_t> ids_;
};

AudioJobSet& transcribed_audio_jobs();

// A request flag read without a lock.
class RequestFlag {
 public:
  void set() { raised_.store(true); }
  // The flag's value; the flag is cleared.
  bool take() { return raised_.exchange(false); }
  bool is_set() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

RequestFlag& translation_resync_requested();

}  // namespace corvale::translation::stage
