// The fetch loop: Service::run. One task, one store request at a time. A
// cycle reads the queue's head, asks the pacing rule for a slot, sends the
// request, stores its outcome and publishes the status; every wait between
// cycles is wait_until (timed, at most a minute) or a wait on the wake-up
// with no timer, so a fetch or a cancel reaches the loop at once. Every
// time value comes from the service's clock.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "dlsite/fetch_queue.h"
#include "dlsite/pacing.h"
#include "dlsite/service.h"
#include "dlsite/store_client.h"
#include "dlsite/store_failure.h"
#include "dlsite/store_outcomes.h"
#include "runtime/blocking.h"
#include "shared/short_error_text.h"
#include "storage/storage_error.h"

namespace corvale::dlsite {
namespace {

using records::DlsiteState;
using storage::StorageError;

// A code's next try lies this long after its last answer: a passing failure at 100,000 ms is tried
// again from 130,000 ms.
constexpr int64_t kRetryDelayMs = 30'000;
constexpr int64_t kStorageErrorDelayMs = 30'000;
constexpr int kAttempts = 3;

// The last passing failure: its code, its next try and the attempts so far.
struct RetryMemory {
  // The memory counts for this code alone; run drops it when another code heads the queue or the
  // queue is empty.
  std::string code;
  int64_t next_try_ms = 0;
  int attempts = 0;
};

// Closed storage ends the loop; other storage failures are shown in the status and the cycle
// starts again after kStorageErrorDelayMs.
bool has_shut_down(const StorageError& e) { return e.is<storage::Closed>(); }

StoreFailure storage_failure(StorageError e) {
  return StoreFailure{store_failure::Storage{std::move(e)}};
}

}  // namespace

asio::awaitable<void> Service::run() {
  // Holds the service while this coroutine is suspended, so its members outlive each wait even
  // when the other owners let go.
  std::shared_ptr<Service> self = shared_from_this();

  // Without a client no request can be made, so the failure goes into the status and the loop ends
  // before it touches the queue.
  auto built = build_store_client(client_settings_);
  if (!built) {
    std::string text = store_failure_text(
        StoreFailure{store_failure::Client{shared::short_error_text(built.error().text)}});
    publish_status([&text](StoreStatus& s) { s.last_error = std::move(text); });
    co_return;
  }
  StoreClient client = std::move(built).value();

  const int64_t started_ms = now_ms();
  {
    auto read = read_fetch_state(storage_);
    auto state = co_await std::move(read);
    publish_status([&](StoreStatus& s) {
      if (state) {
        s.remaining = state->queue_len;
        // A stored block whose end has passed is shown as none; an end equal to started_ms counts
        // as passed.
        if (state->rate.blocked_until_ms > started_ms)
          s.blocked_until_ms = state->rate.blocked_until_ms;
        else
          s.blocked_until_ms.reset();
      } else {
        // A failed first read does not stop the loop: the status starts from zero and the first
        // cycle reads the storage again.
        s.remaining = 0;
        s.blocked_until_ms.reset();
      }
    });
  }

  std::optional<RetryMemory> retry;
  for (;;) {
    // Taken before the cycle's first wait. When generation_ moves during the cycle, the outcome is
    // still stored, but `counted` turns false and the counts of the newer run stay untouched.
    const uint64_t cycle_generation = generation_.load();

    auto head_read = store::head(storage_);
    auto head = co_await std::move(head_read);
    if (!head) {
      if (has_shut_down(head.error())) co_return;
      fail_to_idle(storage_failure(std::move(head).error()));
      co_await wait_until(*this, now_ms() + kStorageErrorDelayMs);
      continue;
    }
    if (!head->has_value()) {
      // An empty queue ends the failing code's history, so the same code queued later starts again
      // at its first attempt.
      retry.reset();
      publish_status([](StoreStatus& s) {
        s.state = DlsiteState::Idle;
        s.remaining = 0;
        s.next_at_ms.reset();
      });
      co_await timer_->wait_for_wake(wake_);
      continue;
    }
    const std::string code = (*head)->code;
    const uint64_t length = (*head)->length;

    // Checked after the head read, so the status shows the true length during a pause. The retry
    // memory is kept, and an emptied queue is noticed on the next wake-up.
    if (paused_.load()) {
      publish_status([length](StoreStatus& s) {
        s.state = DlsiteState::Idle;
        s.remaining = length;
        s.next_at_ms.reset();
      });
      co_await timer_->wait_for_wake(wake_);
      continue;
    }

    if (retry && retry->code != code) retry.reset();
    // wait_until may return before next_try, so the cycle starts over and compares with the clock
    // again. Reading the head anew also lets a cancelled code drop out during the delay.
    if (retry && retry->next_try_ms > now_ms()) {
      const int64_t next_try = retry->next_try_ms;
      publish_status([&](StoreStatus& s) {
        s.state = DlsiteState::Waiting;
        s.next_at_ms = next_try;
        s.remaining = length;
      });
      co_await wait_until(*this, next_try);
      continue;
    }

    // The slot is booked in storage before the request goes out, so a request that fails
    // afterwards still counts for the spacing and the day.
    auto ask = reserve_request_slot(storage_, now_ms());
    auto slot = co_await std::move(ask);
    if (!slot) {
      if (has_shut_down(slot.error())) co_return;
      fail_to_idle(storage_failure(std::move(slot).error()));
      co_await wait_until(*this, now_ms() + kStorageErrorDelayMs);
      continue;
    }
    // A wait for spacing is part of a normal run and shows as Running with a next time. Nothing
    // was booked, so the next cycle has to ask again.
    if (const auto* wait = std::get_if<SlotWait>(&*slot)) {
      const int64_t until = wait->until_ms;
      publish_status([&](StoreStatus& s) {
        s.state = DlsiteState::Running;
        s.next_at_ms = until;
        s.remaining = length;
      });
      co_await wait_until(*this, until);
      continue;
    }
    if (const auto* blocked = std::get_if<SlotBlocked>(&*slot)) {
      const int64_t until = blocked->until_ms;
      publish_status([&](StoreStatus& s) {
        s.state = DlsiteState::Blocked;
        s.next_at_ms = until;
        s.blocked_until_ms = until;
        s.remaining = length;
      });
      co_await wait_until(*this, until);
      continue;
    }
    publish_status([length](StoreStatus& s) {
      s.state = DlsiteState::Running;
      s.next_at_ms.reset();
      s.remaining = length;
    });

    // libcurl blocks: the exchange runs on the blocking pool, never on a
    // runtime thread. The client is used by this one task only.
    auto exchange = runtime::run_blocking(
        [&client, &code] { return fetch_store_product(client, code); });
    FetchOutcome outcome = co_await std::move(exchange);

    // Read after the exchange, which may take long: stored times, the retry delay and a block all
    // count from the answer, not from the sending.
    const int64_t now = now_ms();
    const bool counted = generation_.load() == cycle_generation;

    if (auto* product = std::get_if<FetchOutcome::Product>(&outcome.value)) {
      auto write = store_ok_transaction(storage_, std::move(product->product), now, clock_);
      auto stored = co_await std::move(write);
      if (!stored) {
        // The product arrived but could not be stored, so the code is handed to fail_current with
        // the storage failure, and done and fetched stay as they are.
        auto failing = fail_current(code, storage_failure(std::move(stored).error()), counted);
        co_await std::move(failing);
        continue;
      }
      // Sent whenever the write changed the catalogue, even for an outcome that no longer counts,
      // because the library did change.
      if (*stored) emit(LibraryChanged{});
      if (counted) publish_status([](StoreStatus& s) {
        ++s.done;
        ++s.fetched;
      });
    } else if (std::holds_alternative<FetchOutcome::NotFound>(outcome.value)) {
      auto write = store_not_found_transaction(storage_, code, now);
      auto stored = co_await std::move(write);
      if (!stored) {
        auto failing = fail_current(code, storage_failure(std::move(stored).error()), counted);
        co_await std::move(failing);
        continue;
      }
      if (counted) publish_status([](StoreStatus& s) {
        ++s.done;
        ++s.not_found;
      });
    } else if (auto* failed = std::get_if<FetchOutcome::Failed>(&outcome.value)) {
      auto failing = fail_current(code, StoreFailure{store_failure::Answer{failed->code}}, counted);
      co_await std::move(failing);
    } else if (auto* passing = std::get_if<FetchOutcome::Retry>(&outcome.value)) {
      // The first passing failure gives 1 and the second 2, both below kAttempts; the third gives
      // 3 and takes the branch that gives up.
      const int attempts = retry && retry->code == code ? retry->attempts + 1 : 1;
      if (attempts < kAttempts) {
        const int64_t next_try = now + kRetryDelayMs;
        retry = RetryMemory{code, next_try, attempts};
        // No wait happens here: the next cycle finds the memory, sees next_try ahead and waits
        // there, after checking the head and the pause.
        publish_status([&](StoreStatus& s) {
          s.state = DlsiteState::Waiting;
          s.next_at_ms = next_try;
          s.last_error = store_failure_text(StoreFailure{store_failure::Answer{passing->code}});
        });
      } else {
        // The code is settled first and the stop reported second, so Stopped is the last failure
        // handed on.
        auto failing =
            fail_current(code, StoreFailure{store_failure::Answer{passing->code}}, counted);
        co_await std::move(failing);
        fail_to_idle(StoreFailure{store_failure::Stopped{passing->code}});
      }
    } else if (auto* refused = std::get_if<FetchOutcome::Blocked>(&outcome.value)) {
      // The block is written to storage, where the next reservation finds it; for a forbidden
      // answer the same write records the code's error.
      auto record = record_store_refusal(storage_, code, now, refused->forbidden);
      auto until = co_await std::move(record);
      if (!until) {
        fail_to_idle(not_recorded(StoreFailure{store_failure::Answer{refused->code}},
                                  std::move(until).error()));
        continue;
      }
      const int64_t end = *until;
      const bool forbidden = refused->forbidden;
      publish_status([&](StoreStatus& s) {
        // Only a forbidden answer settles the code and counts as failed. After another refusal the
        // code stays queued and is asked again once the block ends.
        if (forbidden && counted) {
          ++s.done;
          ++s.failed;
        }
        s.state = DlsiteState::Blocked;
        s.next_at_ms = end;
        s.blocked_until_ms = end;
        s.last_error = store_failure_text(StoreFailure{store_failure::Answer{refused->code}});
      });
    }
  }
}

}  // namespace corvale::dlsite
