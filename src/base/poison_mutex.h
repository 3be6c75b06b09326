// PoisonMutex<T>: a mutex around a value that marks itself broken when a
// holder leaves its section by an exception. Every later holder sees the
// mark (poisoned()) and decides what to report; the value stays reachable.
//
//   PoisonMutex<std::optional<Sender>> queue;
//   auto guard = queue.lock();
//   if (guard.poisoned()) return Err{StorageError{Poisoned{}}};
//   guard->reset();
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace corvale {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& m)
        : m_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& o) noexcept : m_(o.m_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
    }
    // True when an earlier holder unwound while holding the lock.
    bool poisoned() const { return m_->poisoned_.load(); }
    T& operator*() { return m_->value_; }
    T* operator->() { return &m_->value_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }

   private:
    PoisonMutex* m_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }
  bool poisoned() const { return poisoned_.load(); }
  // Marks the lock broken, as an unwinding holder would.
  void poison() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace corvale
