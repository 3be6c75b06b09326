// Watch<T>: one value that a single owner publishes and any number of
// receivers read. A receiver always sees the latest published value, also
// when it subscribes long after it was published; it does not see every
// value in between. A value published while no receiver exists is dropped
// (the watch keeps its earlier value).
//
//   Watch<bool> running(false);
//   WatchReceiver<bool> rx = running.subscribe();   // reads false
//   running.publish(true);
//   rx.value();                                      // true
//   rx.wait_until([](bool v) { return !v; }, 60s);   // blocks: Ready,
//                                                    // TimedOut or Closed
//
// Destroying the Watch closes it: receivers keep the last value and their
// waits end with Closed when their condition does not already hold.
// Receivers may live on other threads than the owner; every call is locked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace corvale {

namespace detail {
template <class T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  std::mutex mu;
  std::condition_variable changed;
  T value;
  uint64_t version = 0;
  uint64_t receivers = 0;
  bool closed = false;
};
}  // namespace detail

enum class WatchWait { Ready, TimedOut, Closed };

template <class T>
class WatchReceiver {
 public:
  WatchReceiver(const WatchReceiver& o) : state_(o.state_), seen_(o.seen_) {
    std::lock_guard lock(state_->mu);
    ++state_->receivers;
  }
  WatchReceiver(WatchReceiver&& o) noexcept : state_(std::move(o.state_)), seen_(o.seen_) {}
  WatchReceiver& operator=(WatchReceiver o) noexcept {
    std::swap(state_, o.state_);
    std::swap(seen_, o.seen_);
    return *this;
  }
  ~WatchReceiver() { leave(); }

  // The latest value; marks it seen.
  T value() {
    std::lock_guard lock(state_->mu);
    seen_ = state_->version;
    return state_->value;
  }
  // Whether a value was published since this receiver last read one.
  bool has_changed() const {
    std::lock_guard lock(state_->mu);
    return state_->version != seen_;
  }
  // Whether the owner has gone.
  bool closed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
  }
  // Blocks until `pred(value)` holds (Ready, at once when it already does),
  // the owner goes (Closed) or `limit` passes (TimedOut).
  template <class Pred>
  WatchWait wait_until(Pred pred, std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mu);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      seen_ = state_->version;
      if (pred(state_->value)) return WatchWait::Ready;
      if (state_->closed) return WatchWait::Closed;
      if (state_->changed.wait_until(lock, end) == std::cv_status::timeout) {
        seen_ = state_->version;
        return pred(state_->value) ? WatchWait::Ready : WatchWait::TimedOut;
      }
    }
  }

 private:
  template <class>
  friend class Watch;
  // Made by Watch::subscribe, which has counted the receiver.
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}
  void leave() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    --state_->receivers;
  }
  std::shared_ptr<detail::WatchState<T>> state_;
  uint64_t seen_ = 0;
};

template <class T>
class Watch {
 public:
  explicit Watch(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  Watch(Watch&& o) noexcept : state_(std::move(o.state_)) {}
  Watch& operator=(Watch&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { close(); }

  // A receiver that reads the current value; has_changed() turns true at
  // the next publish.
  WatchReceiver<T> subscribe() {
    std::lock_guard lock(state_->mu);
    ++state_->receivers;
    return WatchReceiver<T>(state_, state_->version);
  }
  // Stores `value` and wakes waiting receivers; dropped while none exists.
  // Returns whether it was stored.
  bool publish(T value) {
    {
      std::lock_guard lock(state_->mu);
      if (state_->receivers == 0) return false;
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->changed.notify_all();
    return true;
  }
  T value() const {
    std::lock_guard lock(state_->mu);
    return state_->value;
  }
  uint64_t receiver_count() const {
    std::lock_guard lock(state_->mu);
    return state_->receivers;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
    }
    state_->changed.notify_all();
  }
  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace corvale
