#include "base/timer_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace corvale {
namespace {

TEST(TimerThread, RunsDueCallbacksAndSurvivesAThrowingOne) {
  TimerThread timer;
  std::promise<void> ran;
  timer.schedule(std::chrono::milliseconds(0), [] { throw std::runtime_error("x"); });
  timer.schedule(std::chrono::milliseconds(0), [&] { ran.set_value(); });
  ran.get_future().wait();
}

}  // namespace
}  // namespace corvale
