// A small timer: runs callbacks on its own thread once their delay has
// passed. The budget's asynchronous waits look again through it every
// 250 ms without holding a thread of their own; the async runtime can stand
// in for it through BudgetDeps::schedule.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace corvale::resources_budget {

class TimerThread {
 public:
  TimerThread();
  // Drops the callbacks not yet run and joins the thread.
  ~TimerThread();
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  void schedule(std::chrono::milliseconds delay, std::function<void()> fn);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

// The process-wide timer, never destroyed.
TimerThread& budget_timer();

}  // namespace corvale::resources_budget
