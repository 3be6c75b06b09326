// AsyncSemaphore: the counting semaphore of the process, for coroutines of
// the task runtime and for callback waiters alike. Waiters of both kinds
// share one queue and are served strictly in the order they began to wait;
// a permit given back goes straight to the first waiter, so a permit is never
// free while someone waits and try_acquire cannot overtake a waiter.
//
//   std::optional<SemaphorePermit> p = sem.try_acquire();   // never waits
//   SemaphorePermit p = co_await sem.acquire();             // waits its turn
//   sem.async_acquire([](std::optional<SemaphorePermit> p) { ... });
//   p.release();                                            // or let it go
//
// A waiting acquire() that is cancelled (Asio cancellation, for example the
// losing side of `||`) leaves the queue and throws asio::system_error with
// operation_aborted, like any cancelled Asio operation. When the permit was
// handed over at the same moment, acquire() returns it instead, and the
// caller's next co_await reports the cancellation; the permit then goes back
// as its holder unwinds.
//
// A callback waiter runs at once on the caller's thread when a permit is
// free, else later on the thread that gives a permit back (or that closes
// the semaphore); it should hand its work to an executor. An exception that
// leaves a callback run by a giving-back thread ends the program.
//
// close() refuses every queued and later waiter: callbacks receive nothing,
// acquire() throws operation_aborted, try_acquire() gives nothing. Permits
// held at that moment go back as usual.
//
// Safe to use from any thread; the semaphore must outlive its permits.
#pragma once  // Map: docs/architecture.md#runtime

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvale::runtime {

class AsyncSemaphore;

// One permit, or none (default-constructed or moved from); given back when
// released or destroyed.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept
      : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  // Gives the permit back now; later calls do nothing.
  void release() noexcept;
  bool held() const { return semaphore_ != nullptr; }

 private:
  friend class AsyncSemaphore;
  explicit SemaphorePermit(AsyncSemaphore* semaphore) : semaphore_(semaphore) {}
  AsyncSemaphore* semaphore_ = nullptr;
};

class AsyncSemaphore {
 public:
  // Receives the permit, or nothing when the semaphore was closed.
  using Granted = std::function<void(std::optional<SemaphorePermit>)>;

  explicit AsyncSemaphore(size_t permits) : available_(permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // A permit when one is free now, else nothing.
  std::optional<SemaphorePermit> try_acquire();
  // Waits for a permit behind every earlier waiter.
  asio::awaitable<SemaphorePermit> acquire();
  // Queues `granted` behind every earlier waiter (or calls it at once).
  void async_acquire(Granted granted);
  // Refuses every queued and later waiter.
  void close();

  bool closed() const;
  size_t available() const;
  size_t waiting() const;

 private:
  friend class SemaphorePermit;
  struct Waiter;
  void give_back() noexcept;

  mutable std::mutex mu_;
  size_t available_;
  bool closed_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace corvale::runtime
