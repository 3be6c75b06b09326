// The store service: the one object of the desktop process through which
// everything that talks to the store works. It holds the catalogue, the
// clock every time value of the store comes from, the event sink towards
// the interface, the live fetch status, the fetch loop's wake-up, the
// cancellation counter and the pause flag.
//
//   auto service = Service::create(storage, events);   // set-up, once
//   Service::start(service);                           // fetch loop and heal pass
//   records::DlsiteStatus now = service->status();
//   auto cancelled = co_await service->cancel();       // empties the queue
//   auto queued = co_await service->fetch({});         // fetch_select.h
//
// Rules of the status:
//   - the status lock is held only to change or read the status, never
//     across a wait, a catalogue call or the event sink;
//   - a change is published by reading the clock, locking, changing,
//     taking the snapshot at that time, unlocking and then calling the sink
//     with Progress, so two racing changes may reach the interface out of
//     order;
//   - the snapshot's total is done + remaining, and blockedUntilMs shows
//     only while it lies after the snapshot's time; the stored value stays.
//
// The wake-up keeps at most one notification given while nobody waits; it
// ends the next wait at once. `wait_until` never waits longer than 60 s, so
// a longer block is waited out in steps. Tests replace the clock and the
// wait timer and never sleep.
#pragma once  // Map: docs/architecture.md#dlsite

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/clock.h"
#include "base/result.h"
#include "dlsite/fetch_select.h"
#include "dlsite/store_client.h"
#include "dlsite/store_failure.h"
#include "dlsite/store_settings.h"
#include "dlsite/store_work.h"
#include "records/store_records.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::dlsite {

// The longest single wait of the fetch loop.
inline constexpr int64_t kLongestWaitMs = 60'000;

// The live fetch status.
struct StoreStatus {
  records::DlsiteState state = records::DlsiteState::Idle;
  std::optional<int64_t> next_at_ms;
  std::optional<int64_t> blocked_until_ms;
  std::optional<std::string> last_error;
  uint64_t done = 0;
  uint64_t fetched = 0;
  uint64_t not_found = 0;
  uint64_t failed = 0;
  uint64_t remaining = 0;  // queued codes as last seen, the head included
};

// The status as the interface sees it at `now_ms`.
records::DlsiteStatus status_snapshot(const StoreStatus& status, int64_t now_ms);

// Events of the service's sink: the status changed, or stored store facts
// changed works of the catalogue.
struct Progress {
  records::DlsiteStatus status;
};
struct LibraryChanged {};
using StoreEvent = std::variant<Progress, LibraryChanged>;
using StoreEvents = std::function<void(const StoreEvent&)>;

// A wake-up notification holding at most one notification while nobody
// waits. Thread-safe.
class Wake {
 public:
  // Hands the wake-up to the armed waiter, else stores it.
  void notify();
  // Uses up a stored wake-up; whether there was one.
  bool take();
  // Arms `on_wake` for the next notify. Answers false, arming nothing and
  // using up the stored wake-up, when one was stored.
  bool arm(std::function<void()> on_wake);
  void disarm();

 private:
  std::mutex mu_;
  bool stored_ = false;
  std::function<void()> waiter_;
};

// Waits for a delay or a wake-up, whichever comes first; answers true when
// the wake-up ended it.
class StoreTimer {
 public:
  virtual ~StoreTimer() = default;
  virtual asio::awaitable<bool> wait(std::chrono::milliseconds delay, Wake& wake) = 0;
  // Waits for a wake-up only, with no timer (a stored one ends it at once).
  virtual asio::awaitable<void> wait_for_wake(Wake& wake) = 0;
};

// A steady timer of the awaiting task's executor, which must be a strand
// (every runtime task runs on one): the wake-up's cancel is posted to it.
std::shared_ptr<StoreTimer> runtime_store_timer();

struct ServiceOptions {
  std::shared_ptr<const Clock> clock;  // the system clock when empty
  std::shared_ptr<StoreTimer> timer;   // runtime_store_timer() when empty
  StoreClientSettings client{};        // the fetch loop's HTTP client
};

class Service : public std::enable_shared_from_this<Service> {
 public:
  // The service with the initial status: "idle", counts 0, nothing set,
  // generation 0, not paused. A null sink drops the events.
  static std::shared_ptr<Service> create(storage::Storage storage, StoreEvents events,
                                         ServiceOptions options = {});
  // Starts the fetch loop and the heal pass on the runtime, each with its
  // own reference to the service; neither is awaited. Publishes nothing.
  static void start(const std::shared_ptr<Service>& service);

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const storage::Storage& storage() const { return storage_; }
  const std::shared_ptr<const Clock>& clock() const { return clock_; }
  // The clock's Unix milliseconds, 0 before 1970.
  int64_t now_ms() const { return stamp_ms(*clock_); }
  StoreTimer& timer() const { return *timer_; }
  Wake& wake() { return wake_; }
  // Raised by one by every cancellation.
  std::atomic<uint64_t>& generation() { return generation_; }
  // Set by fail_to_idle; while set, the fetch loop starts no request.
  std::atomic<bool>& paused() { return paused_; }

  // Calls the sink (outside every lock).
  void emit(const StoreEvent& event) const;

  // The snapshot at the clock's time.
  records::DlsiteStatus status() const;
  // True while the state is "idle".
  bool is_idle() const;
  // Publishes a status change: `change` runs under the status lock.
  void publish_status(const std::function<void(StoreStatus&)>& change);
  // Clears the counts and lastError for a new run; state, remaining,
  // nextAtMs and blockedUntilMs stay.
  void reset_status();
  // reset_status, only while the state is "idle" (tested under the same
  // lock); whether it reset and published.
  bool reset_status_when_idle();
  // Pauses the fetch loop with `failure` until the next fetch request:
  // "idle", no nextAtMs, the failure's text as lastError; counts and the
  // block stay.
  void fail_to_idle(const StoreFailure& failure);

  // Empties the fetch queue after raising the generation, then publishes
  // "idle" with remaining 0 and wakes the loop. A failed delete is the
  // answer; the status is then left alone and the loop not woken.
  asio::awaitable<Result<void, storage::StorageError>> cancel();
  // Gives up on `code`: its 'error' row is stored and it leaves the queue;
  // then lastError becomes the text of `failure` and, when `counted`, done
  // and failed grow by one. A failed write pauses the service with the
  // failure as not recorded (store_failure.h) and the code stays queued.
  // Never fails.
  asio::awaitable<void> fail_current(std::string code, StoreFailure failure, bool counted);

  // The store settings read on a read lease, and a patch saved with what
  // its change sets off (store_settings.h).
  asio::awaitable<Result<DlsiteSettings, storage::StorageError>> settings();
  asio::awaitable<Result<void, storage::StorageError>> save_settings(SettingsPatch patch);

  // The store's web host, where the product requests go and the store
  // pages are.
  const std::string& store_host() const { return client_settings_.host; }

  // Chooses codes and queues them for the fetch loop (fetch_select.h).
  asio::awaitable<Result<FetchAnswer, storage::StorageError>> fetch(FetchRequest request);
  // The stored store row of a work (load_store_work) on a read lease
  // labelled "corvale::dlsite::Service::work"; none without one.
  asio::awaitable<Result<std::optional<DlsiteWork>, storage::StorageError>> work(int64_t work_id);

  // The fetch loop (fetch_loop.cc): one store request at a time for the
  // head of the queue, paced, none while paused or blocked; it ends only
  // when its HTTP client cannot be built or the storage has shut down.
  asio::awaitable<void> run();
  // The heal pass, once per start (store_heal.h).
  asio::awaitable<void> heal();

 private:
  Service(storage::Storage storage, StoreEvents events, ServiceOptions options);

  storage::Storage storage_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<StoreTimer> timer_;
  StoreClientSettings client_settings_;
  StoreEvents events_;
  mutable std::mutex status_mu_;
  StoreStatus status_;
  Wake wake_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> paused_{false};
};

// The fetch loop's timed wait: until `target_ms` of the service's clock,
// at most kLongestWaitMs, ended early by a wake-up (a stored one ends it at
// once and is used up). A target not after now returns at once.
asio::awaitable<void> wait_until(Service& service, int64_t target_ms);

}  // namespace corvale::dlsite
