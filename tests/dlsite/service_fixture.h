// A store service over the facts catalogue, with the fixture's manual
// clock, a wait timer that moves that clock instead of sleeping, and a sink
// that keeps every event.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "dlsite/service.h"
#include "facts_fixture.h"
#include "support/await_task.h"

namespace corvale::dlsite::testing {

// Waits by moving the clock the whole delay; a wake-up never comes while
// it waits. Keeps each delay it was asked for. A timed wait may be scripted
// to end early, as a wake-up after part of its delay would. The wait for a
// wake-up alone arms no timer and is counted, so a test can wait until the
// loop rests.
class StepTimer final : public StoreTimer {
 public:
  explicit StepTimer(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
  asio::awaitable<bool> wait(std::chrono::milliseconds delay, Wake&) override {
    std::function<void()> action;
    std::optional<int64_t> woken_after;
    {
      std::lock_guard lock(mu_);
      delays_.push_back(delay.count());
      if (!on_wait_.empty()) {
        action = std::move(on_wait_.front());
        on_wait_.erase(on_wait_.begin());
      }
      if (!woken_after_.empty()) {
        woken_after = woken_after_.front();
        woken_after_.erase(woken_after_.begin());
      }
    }
    if (action) action();
    if (woken_after) {
      clock_->advance(std::chrono::milliseconds(*woken_after));
      co_return true;
    }
    clock_->advance(delay);
    co_return false;
  }
  asio::awaitable<void> wait_for_wake(Wake& wake) override {
    {
      std::lock_guard lock(mu_);
      ++resting_;
    }
    rested_.notify_all();
    auto rest = idle_->wait_for_wake(wake);
    co_await std::move(rest);
  }
  std::vector<int64_t> delays() {
    std::lock_guard lock(mu_);
    return delays_;
  }
  // Runs `action` at the start of the next timed wait not yet scripted.
  void on_next_wait(std::function<void()> action) {
    std::lock_guard lock(mu_);
    on_wait_.push_back(std::move(action));
  }
  // The next timed wait not yet scripted ends as woken after `ms`.
  void wake_next_wait_after(int64_t ms) {
    std::lock_guard lock(mu_);
    woken_after_.push_back(ms);
  }
  // How many waits for a wake-up alone have begun.
  size_t rests() {
    std::lock_guard lock(mu_);
    return resting_;
  }
  // Blocks until `count` waits for a wake-up alone have begun (a guard
  // against a hang, not a time budget); whether they did.
  bool await_rests(size_t count, std::chrono::seconds guard = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return rested_.wait_for(lock, guard, [&] { return resting_ >= count; });
  }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<StoreTimer> idle_ = runtime_store_timer();
  std::mutex mu_;
  std::condition_variable rested_;
  std::vector<int64_t> delays_;
  std::vector<std::function<void()>> on_wait_;
  std::vector<int64_t> woken_after_;
  size_t resting_ = 0;
};

// The events a sink received, in order.
class EventLog {
 public:
  void add(const StoreEvent& event) {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  }
  std::vector<records::DlsiteStatus> progress() {
    std::lock_guard lock(mu_);
    std::vector<records::DlsiteStatus> out;
    for (const StoreEvent& e : events_)
      if (const auto* p = std::get_if<Progress>(&e)) out.push_back(p->status);
    return out;
  }
  size_t size() {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  std::mutex mu_;
  std::vector<StoreEvent> events_;
};

class ServiceCatalogue : public FactsCatalogue {
 protected:
  // `storage_clock`: the one the catalogue's write budgets run on.
  explicit ServiceCatalogue(std::shared_ptr<const corvale::Clock> storage_clock = nullptr)
      : FactsCatalogue(std::move(storage_clock)) {
    auto log = log_;
    service_ = Service::create(
        storage(), [log](const StoreEvent& e) { log->add(e); }, ServiceOptions{clock_, timer_});
  }

  int64_t now() const { return clock_->now_ms(); }

  // Sets the live status through the publishing step, then forgets the
  // event that step sent.
  void set_status(const StoreStatus& status) {
    service_->publish_status([&](StoreStatus& s) { s = status; });
    const size_t published = log_->size();
    ASSERT_GE(published, 1u);
    events_before_ = published;
  }
  // Progress events since set_status.
  std::vector<records::DlsiteStatus> published() {
    auto all = log_->progress();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(events_before_, all.size())),
            all.end()};
  }

  void queue_at(const std::string& code, int64_t queued_ms) {
    exec("INSERT INTO dlsite_queue(code,work_id,queued_ms) VALUES(" + sql_text(code) + ",NULL," +
         std::to_string(queued_ms) + ")");
  }

  std::shared_ptr<StepTimer> timer_ = std::make_shared<StepTimer>(clock_);
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<Service> service_;
  size_t events_before_ = 0;
};

inline StoreStatus status_of(records::DlsiteState state, uint64_t done, uint64_t remaining) {
  StoreStatus s;
  s.state = state;
  s.done = done;
  s.remaining = remaining;
  return s;
}

}  // namespace corvale::dlsite::testing
