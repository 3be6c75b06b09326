// A named thread that runs one body and keeps its value: the walk and link
// threads of a scan.
//
//   auto t = TaskThread<Result<void, ScanError>>::start("media-scan-fingerprint", [&] { ... });
//   if (!t.ok()) ...;                           // errno: the thread could not be created
//   bool done = t.value()->finished();          // without waiting
//   std::optional<Result<void, ScanError>> r = t.value()->join();  // none: the body threw
//
// An exception that escapes the body ends only the thread; join() then
// answers none. Destroying an unjoined TaskThread joins it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/result.h"

namespace corvale {

template <class T>
class TaskThread {
 public:
  static Result<std::unique_ptr<TaskThread>, int> start(std::string_view name,
                                                        std::function<T()> body) {
    std::unique_ptr<TaskThread> task(new TaskThread());
    auto shared = task->shared_;
    try {
      task->thread_ = std::thread(
          [shared, name = std::string(name.substr(0, 15)), body = std::move(body)]() mutable {
            pthread_setname_np(pthread_self(), name.c_str());
            try {
              shared->value.emplace(body());
            } catch (...) {
              // The join reports the unhandled failure as a missing value.
            }
            body = nullptr;
            shared->finished.store(true);
          });
    } catch (const std::system_error& e) {
      return Err{e.code().value() != 0 ? e.code().value() : EAGAIN};
    }
    return task;
  }

  ~TaskThread() {
    if (thread_.joinable()) thread_.join();
  }
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // True once the body has returned or thrown.
  bool finished() const { return shared_->finished.load(); }

  // Waits for the thread; its value, or none when the body threw (or the
  // thread was joined before).
  std::optional<T> join() {
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    std::optional<T> out = std::move(shared_->value);
    shared_->value.reset();
    return out;
  }

 private:
  struct Shared {
    std::optional<T> value;
    std::atomic<bool> finished{false};
  };
  TaskThread() : shared_(std::make_shared<Shared>()) {}
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace corvale
