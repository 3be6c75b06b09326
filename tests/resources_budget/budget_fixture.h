// A budget with every dependency under the test's control: a manual clock,
// machine facts, energy saver, QUILLORY_MEMORY_MIB and processor count set
// by the test, and a sleep that moves the manual clock instead of waiting.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "resources_budget/budget.h"

namespace corvale::resources_budget::testing {

struct BudgetWorld {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::mutex mu;
  probes::MachineFacts facts{32768, 8};
  std::optional<std::string> memory_env;
  std::atomic<bool> saver{false};
  std::atomic<uint64_t> logical{16};
  std::atomic<int> sleeps{0};
  // Runs before the clock moves at each sleep (number of the sleep, from 1).
  std::function<void(int)> on_sleep;
  std::shared_ptr<WakeSignal> translation_wake = std::make_shared<WakeSignal>();
  // Callbacks handed to the timer, in order, with their delays.
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;

  // Moves the clock by the next timer's delay and runs it; false when no
  // timer is waiting.
  bool fire_next_timer() {
    std::pair<std::chrono::milliseconds, std::function<void()>> next;
    {
      std::lock_guard lock(mu);
      if (timers.empty()) return false;
      next = std::move(timers.front());
      timers.pop_front();
    }
    clock->advance(next.first);
    next.second();
    return true;
  }

  BudgetDeps deps() {
    BudgetDeps d;
    d.clock = clock;
    d.machine_facts = [this] {
      std::lock_guard lock(mu);
      return facts;
    };
    d.energy_saver_on = [this] { return saver.load(); };
    d.memory_env = [this] {
      std::lock_guard lock(mu);
      return memory_env;
    };
    d.logical_processors = [this] { return logical.load(); };
    d.sleep = [this](std::chrono::milliseconds ms) {
      int n = ++sleeps;
      if (on_sleep) on_sleep(n);
      clock->advance(ms);
    };
    d.schedule = [this](std::chrono::milliseconds ms, std::function<void()> fn) {
      std::lock_guard lock(mu);
      timers.emplace_back(ms, std::move(fn));
    };
    d.translation_wake = translation_wake;
    return d;
  }
};

// True when a notification is pending (takes it).
inline bool pending(WakeSignal& s) { return s.wait_for(std::chrono::nanoseconds(0)); }

}  // namespace corvale::resources_budget::testing
