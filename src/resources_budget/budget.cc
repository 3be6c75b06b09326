#include "resources_budget/budget.h"

#include <cstdlib>
#include <thread>

#include "base/timer_thread.h"
#include "probes/power.h"
#include "resources_budget/memory_budget.h"

namespace corvale::resources_budget {
namespace {

// The process-wide timer of the budget's waits, never destroyed.
TimerThread& budget_timer() {
  static TimerThread* const timer = new TimerThread();
  return *timer;
}

}  // namespace

BudgetDeps system_budget_deps() {
  BudgetDeps deps;
  deps.clock = system_clock();
  deps.machine_facts = [] { return probes::machine_facts(); };
  deps.energy_saver_on = [] { return probes::energy_saver_on(); };
  deps.memory_env = []() -> std::optional<std::string> {
    const char* v = std::getenv(kMemoryEnvName);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  deps.logical_processors = [] { return uint64_t{std::thread::hardware_concurrency()}; };
  deps.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  deps.schedule = [](std::chrono::milliseconds d, std::function<void()> fn) {
    budget_timer().schedule(d, std::move(fn));
  };
  deps.translation_wake = translation_wake_signal();
  return deps;
}

ResourceBudget::ResourceBudget(BudgetDeps deps) : deps_(std::move(deps)) {}

void ResourceBudget::compute_memory_budget() {
  std::call_once(memory_once_, [this] {
    memory_budget_mib_ =
        memory_budget_for(deps_.machine_facts().total_memory_mib, deps_.memory_env());
    low_memory_ = is_low_memory(memory_budget_mib_);
  });
}

uint64_t ResourceBudget::memory_budget_mib() {
  compute_memory_budget();
  return memory_budget_mib_;
}

bool ResourceBudget::low_memory_mode() {
  compute_memory_budget();
  return low_memory_;
}

BudgetPermit ResourceBudget::acquire_budget_permit() {
  if (low_memory_mode() || deps_.energy_saver_on()) return semaphore_.acquire();
  return BudgetPermit();
}

BudgetPermit ResourceBudget::wait_for_budget() {
  for (;;) {
    if (foreground_active()) {
      deps_.sleep(kBudgetPoll);
      continue;
    }
    BudgetPermit permit = acquire_budget_permit();
    if (foreground_active()) continue;  // the permit goes back here
    return permit;
  }
}

std::pair<BudgetPermit, ForegroundGate> ResourceBudget::wait_for_budget_paced() {
  for (;;) {
    if (foreground_gate().is_blocked()) {
      deps_.sleep(kBudgetPoll);
      continue;
    }
    BudgetPermit permit = acquire_budget_permit();
    ForegroundGate gate = foreground_gate();
    if (gate.is_blocked()) continue;
    return {std::move(permit), gate};
  }
}

void ResourceBudget::wait_budget_change() { budget_change_.wait(); }

void ResourceBudget::async_acquire_budget_permit(std::function<void(BudgetPermit)> done) {
  if (low_memory_mode() || deps_.energy_saver_on()) {
    semaphore_.async_acquire(std::move(done));
    return;
  }
  done(BudgetPermit());
}

void ResourceBudget::async_wait_for_budget(std::function<void(BudgetPermit)> done) {
  if (foreground_active()) {
    deps_.schedule(kBudgetPoll, [this, done = std::move(done)]() mutable {
      async_wait_for_budget(std::move(done));
    });
    return;
  }
  async_acquire_budget_permit([this, done = std::move(done)](BudgetPermit permit) mutable {
    if (foreground_active()) {
      permit.release();
      async_wait_for_budget(std::move(done));
      return;
    }
    done(std::move(permit));
  });
}

void ResourceBudget::async_wait_for_budget_paced(
    std::function<void(BudgetPermit, ForegroundGate)> done) {
  if (foreground_gate().is_blocked()) {
    deps_.schedule(kBudgetPoll, [this, done = std::move(done)]() mutable {
      async_wait_for_budget_paced(std::move(done));
    });
    return;
  }
  async_acquire_budget_permit([this, done = std::move(done)](BudgetPermit permit) mutable {
    ForegroundGate gate = foreground_gate();
    if (gate.is_blocked()) {
      permit.release();
      async_wait_for_budget_paced(std::move(done));
      return;
    }
    done(std::move(permit), gate);
  });
}

void ResourceBudget::async_wait_budget_change(std::function<void()> done) {
  budget_change_.async_wait(std::move(done));
}

bool ResourceBudget::purge_and_any_locked(Instant now) {
  std::erase_if(holds_, [&](const auto& entry) { return entry.second <= now; });
  return !holds_.empty();
}

void ResourceBudget::hold_foreground(std::string_view token, bool active) {
  bool ended_last = false;
  {
    std::lock_guard lock(holds_mu_);
    const Instant now = deps_.clock->monotonic();
    purge_and_any_locked(now);
    const size_t n = holds_.size();
    const std::string key(token);
    if (active) {
      auto it = holds_.find(key);
      if (it != holds_.end()) {
        it->second = now + kHoldLifetime;  // a refresh, also when the map is full
      } else if (n < kMaxForegroundHolds) {
        holds_.emplace(key, now + kHoldLifetime);
      }
    } else {
      holds_.erase(key);
    }
    ended_last = n > 0 && holds_.empty();
  }
  if (ended_last) send_change_signals();
}

bool ResourceBudget::foreground_active() {
  std::lock_guard lock(holds_mu_);
  return purge_and_any_locked(deps_.clock->monotonic());
}

ForegroundGate ResourceBudget::foreground_gate() {
  if (!foreground_active() || !low_memory_mode()) return {ForegroundGate::Kind::OpenFirstLook, 0};
  if (!foreground_active()) return {ForegroundGate::Kind::OpenSecondLook, 0};
  const int64_t focus = focus_.load();
  if (focus > 0) return {ForegroundGate::Kind::FocusOnly, focus};
  return {ForegroundGate::Kind::Blocked, 0};
}

void ResourceBudget::send_change_signals() {
  budget_change_.notify();
  if (deps_.translation_wake) deps_.translation_wake->notify();
}

void ResourceBudget::set_budget_focus(int64_t media_id) {
  const int64_t v = media_id > 0 ? media_id : 0;
  if (focus_.exchange(v) == v) return;
  {
    std::lock_guard lock(pacing_mu_);
    pacing_.focus = PauseLane{};
  }
  send_change_signals();
}

void ResourceBudget::set_budget_level(uint8_t level) {
  const uint8_t old = level_.exchange(level);
  if (old == level) return;
  if (old < level) {
    std::lock_guard lock(pacing_mu_);
    pacing_.general = PauseLane{};
    pacing_.focus = PauseLane{};
    pacing_.saver_charged = false;
  }
  send_change_signals();
}

void ResourceBudget::charge_background_work(PaceMode mode, bool for_focus, Duration elapsed) {
  // Asked before the pacing lock: the two locks are never held together.
  const bool active = foreground_active();
  const double factor = charge_factor(mode, active);
  const double half = factor * 0.5;
  const double general_factor = for_focus ? half : factor;
  const bool saver = general_factor > 0 && deps_.energy_saver_on();
  std::lock_guard lock(pacing_mu_);
  const Instant now = deps_.clock->monotonic();
  extend_pause_window(pacing_.general, now, elapsed, general_factor);
  if (for_focus) extend_pause_window(pacing_.focus, now, elapsed, half);
  pacing_.saver_charged = pacing_.saver_charged || saver;
}

Duration ResourceBudget::background_pause(PaceMode mode, bool for_focus, Duration elapsed,
                                          bool skip) {
  if (low_memory_mode() || skip || deps_.energy_saver_on() || mode != PaceMode::Quiet)
    return Duration::zero();
  return quiet_pause(foreground_active(), for_focus, elapsed);
}

Duration ResourceBudget::long_pause_remaining(PaceMode mode, bool for_focus) {
  if (mode == PaceMode::Max) return Duration::zero();
  const bool saver = deps_.energy_saver_on();
  std::lock_guard lock(pacing_mu_);
  if (pacing_.saver_charged && !saver) {
    pacing_.general = PauseLane{};
    pacing_.focus = PauseLane{};
    pacing_.saver_charged = false;
  }
  const PauseLane& lane = for_focus ? pacing_.focus : pacing_.general;
  const Instant now = deps_.clock->monotonic();
  if (!lane.long_until || *lane.long_until <= now) return Duration::zero();
  return *lane.long_until - now;
}

uint64_t ResourceBudget::worker_thread_count(PaceMode mode, unsigned share, bool serial,
                                             bool wide) {
  return worker_thread_count_for(deps_.logical_processors(), deps_.machine_facts().physical_cores,
                                 mode, share, serial, wide);
}

PacingSnapshot ResourceBudget::pacing_snapshot() const {
  std::lock_guard lock(pacing_mu_);
  return pacing_;
}

ResourceBudget& process_budget() {
  // Never destroyed: background threads may use it until the process ends.
  static ResourceBudget* const budget = new ResourceBudget(system_budget_deps());
  return *budget;
}

// The wake signals are never destroyed either: a background task may still
// wait on one while the process runs its exit handlers.
const std::shared_ptr<WakeSignal>& translation_wake_signal() {
  static const auto* const signal = new std::shared_ptr<WakeSignal>(std::make_shared<WakeSignal>());
  return *signal;
}

const std::shared_ptr<WakeSignal>& media_analysis_wake_signal() {
  static const auto* const signal = new std::shared_ptr<WakeSignal>(std::make_shared<WakeSignal>());
  return *signal;
}

uint64_t memory_budget_mib() { return process_budget().memory_budget_mib(); }
BudgetPermit acquire_budget_permit() { return process_budget().acquire_budget_permit(); }
BudgetPermit wait_for_budget() { return process_budget().wait_for_budget(); }
std::pair<BudgetPermit, ForegroundGate> wait_for_budget_paced() {
  return process_budget().wait_for_budget_paced();
}
void wait_budget_change() { process_budget().wait_budget_change(); }
void async_acquire_budget_permit(std::function<void(BudgetPermit)> done) {
  process_budget().async_acquire_budget_permit(std::move(done));
}
void async_wait_for_budget(std::function<void(BudgetPermit)> done) {
  process_budget().async_wait_for_budget(std::move(done));
}
void async_wait_for_budget_paced(std::function<void(BudgetPermit, ForegroundGate)> done) {
  process_budget().async_wait_for_budget_paced(std::move(done));
}
void async_wait_budget_change(std::function<void()> done) {
  process_budget().async_wait_budget_change(std::move(done));
}
void hold_foreground(std::string_view token, bool active) {
  process_budget().hold_foreground(token, active);
}
bool foreground_active() { return process_budget().foreground_active(); }
ForegroundGate foreground_gate() { return process_budget().foreground_gate(); }
void set_budget_focus(int64_t media_id) { process_budget().set_budget_focus(media_id); }
int64_t budget_focus() { return process_budget().budget_focus(); }
void set_budget_level(uint8_t level) { process_budget().set_budget_level(level); }
uint8_t budget_level() { return process_budget().budget_level(); }
void charge_background_work(PaceMode mode, bool for_focus, Duration elapsed) {
  process_budget().charge_background_work(mode, for_focus, elapsed);
}
Duration background_pause(PaceMode mode, bool for_focus, Duration elapsed, bool skip) {
  return process_budget().background_pause(mode, for_focus, elapsed, skip);
}
Duration long_pause_remaining(PaceMode mode, bool for_focus) {
  return process_budget().long_pause_remaining(mode, for_focus);
}
uint64_t worker_thread_count(PaceMode mode, unsigned share, bool serial, bool wide) {
  return process_budget().worker_thread_count(mode, share, serial, wide);
}

}  // namespace corvale::resources_budget
