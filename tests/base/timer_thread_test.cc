#include "base/timer_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvale {
namespace {

using namespace std::chrono_literals;

// The callbacks record their names; the test waits for a count of them.
class Ran {
 public:
  void note(std::string name) {
    std::lock_guard lock(mu_);
    names_.push_back(std::move(name));
    cv_.notify_all();
  }
  // The names once `count` are there; what there is after a generous guard
  // otherwise (the guard only stops a broken timer from hanging the test).
  std::vector<std::string> wait_for(size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 30s, [&] { return names_.size() >= count; });
    return names_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> names_;
};

TEST(TimerThread, RunsDueCallbacksAndSurvivesAThrowingOne) {
  TimerThread timer;
  Ran ran;
  timer.schedule(0ms, [&] {
    ran.note("throws");
    throw std::runtime_error("x");
  });
  timer.schedule(0ms, [&] { ran.note("after"); });
  EXPECT_EQ(ran.wait_for(2), (std::vector<std::string>{"throws", "after"}));
  // The thread is still there for callbacks scheduled after the throw.
  timer.schedule(0ms, [&] { ran.note("later"); });
  EXPECT_EQ(ran.wait_for(3), (std::vector<std::string>{"throws", "after", "later"}));
}

}  // namespace
}  // namespace corvale
