// TimerThread: runs callbacks on its own thread once their delay has passed.
// A callback that throws ends only itself. The resource budget's asynchronous
// waits look again through one every 250 ms without holding a thread each.
//
//   TimerThread timer;
//   timer.schedule(std::chrono::milliseconds(250), [] { ... });
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace corvale {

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

}  // namespace corvale
