// OnceSlot<T>: a slot that holds one shared T, made by its first user.
// Concurrent first users wait for that one to finish; when making fails the
// slot stays empty and the next user tries again.
//
//   OnceSlot<Engine> slot;
//   Result<std::shared_ptr<Engine>, std::string> e = slot.get_or_init([] { return make_engine();
//   });
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"

namespace corvale {

template <class T>
class OnceSlot {
 public:
  using Value = std::shared_ptr<T>;
  using Maker = std::function<Result<Value, std::string>()>;

  Result<Value, std::string> get_or_init(const Maker& make) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !making_; });
    if (value_) return value_;
    making_ = true;
    lock.unlock();
    Result<Value, std::string> made = Err{std::string("not made")};
    try {
      made = make();
    } catch (...) {
      lock.lock();
      making_ = false;
      changed_.notify_all();
      throw;
    }
    lock.lock();
    making_ = false;
    if (made.ok()) value_ = made.value();
    changed_.notify_all();
    return made;
  }

  // The value if it has been made.
  Value get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool making_ = false;
  Value value_;
};

}  // namespace corvale
