// Work run beside the interface thread's loop runs on a thread of its own;
// while it runs, calls queued to the interface thread are served there, and
// the caller gets control back only once the work has ended.
#include "shell/gtk/beside_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shell/gtk/interface_thread.h"

namespace corvale::shell {
namespace {

TEST(BesideLoopTest, TheLoopServesCallsWhileTheWorkRuns) {
  mark_interface_thread();
  GThread* self = g_thread_self();
  GThread* work_thread = nullptr;
  GThread* served_on = nullptr;
  std::mutex mu;
  std::condition_variable cv;
  bool served = false;
  bool work_saw_answer = false;
  std::atomic<bool> work_ended{false};

  run_beside_loop([&] {
    work_thread = g_thread_self();
    // The work waits for the interface thread: without a loop running
    // there, nothing would ever answer (the limit only keeps a fault from
    // hanging the suite).
    run_on_interface_thread([&] {
      std::lock_guard lock(mu);
      served_on = g_thread_self();
      served = true;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    work_saw_answer = cv.wait_for(lock, std::chrono::seconds(60), [&] { return served; });
    lock.unlock();
    work_ended.store(true);
  });

  EXPECT_TRUE(work_ended.load());
  EXPECT_TRUE(work_saw_answer);
  EXPECT_NE(work_thread, self);
  EXPECT_EQ(served_on, self);
}

// Work that needs nothing from the loop, and work that ends at once, still
// hand control back (the loop is woken when the work ends).
TEST(BesideLoopTest, ReturnsOnceTheWorkEndsWithNothingQueued) {
  mark_interface_thread();
  for (int round = 0; round < 20; ++round) {
    int ran = 0;
    run_beside_loop([&] { ++ran; });
    EXPECT_EQ(ran, 1);
  }
}

}  // namespace
}  // namespace corvale::shell
