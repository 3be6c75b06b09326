/*
 * Keeps the status, wake-ups and waits around the store fetch loop. Status changes are made under
 * status_mu_, and the Progress event with their snapshot goes out after the lock is released, so a
 * listener may ask for the status itself. wait_until sleeps on a StoreTimer that arms the
 * service's Wake; a notify ends the sleep early, or is stored for the next wait when nothing is
 * armed. Failures and cancel write to storage first and then publish the result.
 */
#include "dlsite/service.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

#include "dlsite/fetch_queue.h"
#include "dlsite/store_outcomes.h"
#include "runtime/runtime.h"
#include "storage/awaited.h"

namespace corvale::dlsite {

using records::DlsiteState;
using storage::StorageError;

records::DlsiteStatus status_snapshot(const StoreStatus& status, int64_t now_ms) {
  records::DlsiteStatus s;
  s.state = status.state;
  s.done = status.done;
  // Derived rather than stored, so it holds steady while products move from remaining to done: 3
  // done and 7 remaining give 10, as do 4 and 6.
  s.total = status.done + status.remaining;
  s.fetched = status.fetched;
  s.not_found = status.not_found;
  s.failed = status.failed;
  s.next_at_ms = status.next_at_ms;
  if (status.blocked_until_ms && *status.blocked_until_ms > now_ms)
    s.blocked_until_ms = status.blocked_until_ms;
  s.last_error = status.last_error;
  return s;
}

// With no waiter the signal is stored, and several such calls count as one. A waiter is taken out
// under the lock, so it runs at most once, and called after the lock is released, so it may use
// this Wake again.
void Wake::notify() {
  std::function<void()> waiter;
  {
    std::lock_guard lock(mu_);
    if (!waiter_) {
      stored_ = true;
      return;
    }
    waiter = std::exchange(waiter_, nullptr);
  }
  waiter();
}

bool Wake::take() {
  std::lock_guard lock(mu_);
  return std::exchange(stored_, false);
}

// Answers false, without keeping the callback, when a signal was already stored; that signal is
// then used up. Test and set share one lock, so no notify can slip in between and be lost. There
// is room for one waiter: a second replaces the first.
bool Wake::arm(std::function<void()> on_wake) {
  std::lock_guard lock(mu_);
  if (std::exchange(stored_, false)) return false;
  waiter_ = std::move(on_wake);
  return true;
}

void Wake::disarm() {
  std::lock_guard lock(mu_);
  waiter_ = nullptr;
}

namespace {

class RuntimeStoreTimer final : public StoreTimer {
 public:
  asio::awaitable<bool> wait(std::chrono::milliseconds delay, Wake& wake) override;
  asio::awaitable<void> wait_for_wake(Wake& wake) override;
};

asio::awaitable<bool> RuntimeStoreTimer::wait(std::chrono::milliseconds delay, Wake& wake) {
  auto executor = co_await asio::this_coro::executor;
  // Timer and flag are shared with the callback because notify may still be running it after this
  // coroutine has finished.
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  auto woken = std::make_shared<std::atomic<bool>>(false);
  // The wake-up may come from any thread: the cancel runs on the timer's
  // own executor.
  const bool armed = wake.arm([timer, woken, executor] {
    woken->store(true);
    asio::post(executor, [timer] { timer->cancel(); });
  });
  if (!armed) co_return true;
  std::error_code ignored;
  auto tick = timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_await std::move(tick);
  // After this a late notify is stored for the next wait instead of reaching a finished timer.
  wake.disarm();
  // Expiry and cancel both end the tick with the error ignored, so the flag alone tells them
  // apart.
  co_return woken->load();
}

asio::awaitable<void> RuntimeStoreTimer::wait_for_wake(Wake& wake) {
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor);
  timer->expires_at(asio::steady_timer::time_point::max());
  auto woken = std::make_shared<std::atomic<bool>>(false);
  const bool armed = wake.arm([timer, woken, executor] {
    woken->store(true);
    asio::post(executor, [timer] { timer->cancel(); });
  });
  if (!armed) co_return;
  // Only the wake-up's cancel ends the wait.
  while (!woken->load()) {
    std::error_code ignored;
    auto tick = timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_await std::move(tick);
  }
  wake.disarm();
}

}  // namespace

std::shared_ptr<StoreTimer> runtime_store_timer() { return std::make_shared<RuntimeStoreTimer>(); }

Service::Service(storage::Storage storage, StoreEvents events, ServiceOptions options)
    : storage_(std::move(storage)),
      clock_(options.clock ? std::move(options.clock) : system_clock()),
      timer_(options.timer ? std::move(options.timer) : runtime_store_timer()),
      client_settings_(std::move(options.client)),
      events_(std::move(events)) {}

std::shared_ptr<Service> Service::create(storage::Storage storage, StoreEvents events,
                                         ServiceOptions options) {
  // The object must be owned by a shared_ptr, since cancel and fail_current call shared_from_this.
  return std::shared_ptr<Service>(
      new Service(std::move(storage), std::move(events), std::move(options)));
}

void Service::start(const std::shared_ptr<Service>& service) {
  // The service is passed by value, so each coroutine's frame holds it alive. The lambdas capture
  // nothing and may go when start returns.
  auto loop = [](std::shared_ptr<Service> s) -> asio::awaitable<void> { co_await s->run(); };
  auto heal = [](std::shared_ptr<Service> s) -> asio::awaitable<void> { co_await s->heal(); };
  runtime::spawn_detached(loop(service), "store fetch loop");
  runtime::spawn_detached(heal(service), "store heal pass");
}

void Service::emit(const StoreEvent& event) const {
  if (events_) events_(event);
}

records::DlsiteStatus Service::status() const {
  const int64_t now = now_ms();
  std::lock_guard lock(status_mu_);
  return status_snapshot(status_, now);
}

bool Service::is_idle() const {
  std::lock_guard lock(status_mu_);
  return status_.state == DlsiteState::Idle;
}

// The change runs under the lock and should do no more than edit the status it is given; calling
// back into the service's status methods from it would lock status_mu_ again.
void Service::publish_status(const std::function<void(StoreStatus&)>& change) {
  const int64_t now = now_ms();
  records::DlsiteStatus snapshot;
  {
    std::lock_guard lock(status_mu_);
    change(status_);
    snapshot = status_snapshot(status_, now);
  }
  emit(Progress{std::move(snapshot)});
}

namespace {

// Leaves the state, the remaining count and both times as they are.
void clear_run_counts(StoreStatus& s) {
  s.done = 0;
  s.fetched = 0;
  s.not_found = 0;
  s.failed = 0;
  s.last_error.reset();
}

}  // namespace

void Service::reset_status() { publish_status(clear_run_counts); }

// The idle test and the clearing share one lock, so the state cannot change in between;
// publish_status cannot be used because it has no way to back out.
bool Service::reset_status_when_idle() {
  const int64_t now = now_ms();
  records::DlsiteStatus snapshot;
  {
    std::lock_guard lock(status_mu_);
    if (status_.state != DlsiteState::Idle) return false;
    clear_run_counts(status_);
    snapshot = status_snapshot(status_, now);
  }
  emit(Progress{std::move(snapshot)});
  return true;
}

void Service::fail_to_idle(const StoreFailure& failure) {
  // Set before the Idle state is published, so the flag is already up when listeners hear of it.
  paused_.exchange(true);
  std::string text = store_failure_text(failure);
  publish_status([&text](StoreStatus& s) {
    s.state = DlsiteState::Idle;
    s.next_at_ms.reset();
    s.last_error = std::move(text);
  });
}

// Empties the queue and goes idle. When the write fails, the error is returned with the status
// untouched and no wake-up sent, though generation_ has already moved on.
asio::awaitable<Result<void, StorageError>> Service::cancel() {
  std::shared_ptr<Service> self = shared_from_this();
  generation_.fetch_add(1);
  auto write = storage::catalogue_write(storage_, [](sqlite3* db) -> Result<bool, StorageError> {
    TRY(empty_fetch_queue(db));
    return true;
  });
  auto emptied = co_await std::move(write);
  if (!emptied) co_return Err{std::move(emptied).error()};
  publish_status([](StoreStatus& s) {
    s.state = DlsiteState::Idle;
    s.remaining = 0;
    s.next_at_ms.reset();
  });
  // Comes last, so a woken loop finds the queue empty and the status idle.
  wake_.notify();
  co_return Result<void, StorageError>{};
}

asio::awaitable<void> Service::fail_current(std::string code, StoreFailure failure, bool counted) {
  std::shared_ptr<Service> self = shared_from_this();
  auto write = store_error_transaction(storage_, code, now_ms());
  auto stored = co_await std::move(write);
  // The failure could not be stored, so nothing is counted; the service goes idle with a message
  // built from both errors.
  if (!stored) {
    fail_to_idle(not_recorded(std::move(failure), std::move(stored).error()));
    co_return;
  }
  std::string error_text = store_failure_text(failure);
  publish_status([&](StoreStatus& s) {
    if (counted) {
      ++s.done;
      ++s.failed;
    }
    s.last_error = std::move(error_text);
  });
}

// May return before the target: on a stored or new wake-up, or when the delay is cut to
// kLongestWaitMs. Callers must look at the clock and their state again.
asio::awaitable<void> wait_until(Service& service, int64_t target_ms) {
  if (service.wake().take()) co_return;
  const int64_t now = service.now_ms();
  const int64_t delay = target_ms <= now ? 0 : std::min(target_ms - now, kLongestWaitMs);
  if (delay == 0) co_return;
  auto wait = service.timer().wait(std::chrono::milliseconds(delay), service.wake());
  co_await std::move(wait);
}

}  // namespace corvale::dlsite
