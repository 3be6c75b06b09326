/*
 * Counts permits under one mutex and keeps those who must wait in one queue. A returning permit
 * raises the counter only when nobody waits; otherwise it goes to the front waiter, so the counter
 * is zero while the queue is non-empty. give_back() and close() settle a waiter's state under the
 * mutex and wake it after unlocking, and acquire() trusts that state over the outcome of its wait.
 */
#include "runtime/async_semaphore.h"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <system_error>

namespace corvale::runtime {

// A queued waiter. Its state changes under the semaphore's mutex, at the
// moment it leaves the queue; `wake` then runs outside the mutex with
// whether a permit came with it.
struct AsyncSemaphore::Waiter {
  enum class State { Queued, Granted, Refused };
  State state = State::Queued;
  std::function<void(bool granted)> wake;
};

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  // Without this test a self-move would give the permit back and leave the object empty.
  if (this != &other) {
    release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
  }
  return *this;
}

void SemaphorePermit::release() noexcept {
  // The pointer is cleared before the call, so a second release() or the destructor finds null and
  // returns nothing twice.
  if (AsyncSemaphore* semaphore = std::exchange(semaphore_, nullptr)) semaphore->give_back();
}

std::optional<SemaphorePermit> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(mu_);
  if (closed_ || available_ == 0) return std::nullopt;
  --available_;
  return SemaphorePermit(this);
}

asio::awaitable<SemaphorePermit> AsyncSemaphore::acquire() {
  using Channel = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  // The hand-over arrives as one message on the waiter's own channel, which
  // keeps a hand-over that comes before the wait begins.
  auto channel = std::make_shared<Channel>(executor, 1);
  auto waiter = std::make_shared<Waiter>();
  waiter->wake = [channel](bool granted) { channel->try_send(std::error_code{}, granted); };
  {
    std::lock_guard lock(mu_);
    if (closed_) throw asio::system_error(asio::error::operation_aborted);
    if (available_ > 0 && waiters_.empty()) {
      --available_;
      co_return SemaphorePermit(this);
    }
    waiters_.push_back(waiter);
  }
  std::error_code ec;
  try {
    co_await channel->async_receive(asio::redirect_error(asio::use_awaitable, ec));
  } catch (const asio::system_error& e) {
    ec = e.code();  // cancelled before the wait began
  }
  {
    std::lock_guard lock(mu_);
    // The state decides, not ec: if give_back() picked this waiter just as its wait was cancelled,
    // throwing here would lose the permit for good.
    if (waiter->state == Waiter::State::Granted) co_return SemaphorePermit(this);
    if (waiter->state == Waiter::State::Queued)
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
  }
  // A refusal by close() arrives with an empty ec, hence the fallback code.
  throw asio::system_error(ec ? ec : asio::error::operation_aborted);
}

void AsyncSemaphore::async_acquire(Granted granted) {
  std::unique_lock lock(mu_);
  if (closed_) {
    // Unlocked first because the callback may drop its permit at once, which locks mu_ again on
    // this thread.
    lock.unlock();
    granted(std::nullopt);
    return;
  }
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    lock.unlock();
    granted(SemaphorePermit(this));
    return;
  }
  auto waiter = std::make_shared<Waiter>();
  waiter->wake = [this, granted = std::move(granted)](bool with_permit) {
    if (with_permit) {
      granted(SemaphorePermit(this));
    } else {
      granted(std::nullopt);
    }
  };
  waiters_.push_back(std::move(waiter));
}

void AsyncSemaphore::give_back() noexcept {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mu_);
    // With one permit held and two waiters, giving it back leaves available_ at 0 and one waiter
    // queued.
    if (closed_ || waiters_.empty()) {
      ++available_;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->state = Waiter::State::Granted;
  }
  // The permit passes straight to the longest waiter.
  next->wake(true);
}

void AsyncSemaphore::close() {
  std::deque<std::shared_ptr<Waiter>> refused;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    refused.swap(waiters_);
    // Marked before the mutex is let go: a cancelled acquire() that still read Queued would try to
    // erase a waiter no longer in waiters_.
    for (const auto& waiter : refused) waiter->state = Waiter::State::Refused;
  }
  for (const auto& waiter : refused) waiter->wake(false);
}

bool AsyncSemaphore::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t AsyncSemaphore::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

}  // namespace corvale::runtime
