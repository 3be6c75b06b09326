// The translation stage's idle wait as an awaitable: resumes on the awaiting
// executor with true when `wake` was notified, false when `limit` passed
// first (the timer comes from `schedule`: the runtime's timers in the
// program, a hand-driven queue in tests).
//
//   bool woken = co_await await_translation_wake(translation_wake(), 60s, schedule);
//
// Every reference the wait takes on `wake` is given back once it resumes.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>

#include "translation/stage/stage_signals.h"

namespace corvale::translation::stage {

asio::awaitable<bool> await_translation_wake(std::shared_ptr<WakeSignal> wake,
                                             std::chrono::milliseconds limit, ScheduleFn schedule);

}  // namespace corvale::translation::stage
