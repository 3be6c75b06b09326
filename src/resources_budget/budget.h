// The resource budget: one process-wide service that keeps heavy background
// work (speech recognition, translation, tagging, previews, analysis) out of
// the user's way. It never fails: every operation returns a value or waits.
//
//   - On a small machine (budget of 8192 MiB or less) or while the energy
//     saver is on, heavy steps run one at a time under the single permit of
//     the budget semaphore (`acquire_budget_permit`).
//   - While media plays (a foreground hold is active), background work waits
//     (`wait_for_budget`), or on a small machine only the item with the
//     subtitle focus proceeds (`wait_for_budget_paced`, `foreground_gate`).
//   - After each step, `charge_background_work` grows the pause lanes, and
//     `background_pause` / `long_pause_remaining` say how long to rest.
//   - `worker_thread_count` sizes worker pools by machine and pace.
//
// Each waiting operation comes in two forms. The `async_` form never blocks
// a thread: it takes a callback, looks again every 250 ms through the
// injected timer, and queues on the semaphore and the wake signal; its
// callback runs on the timer's thread or the thread that freed what it waited
// for (or at once when nothing had to be waited for), so it should hand its
// continuation to an executor. The plain form blocks the calling thread (a
// worker's own thread or a blocking task) and looks again through the
// injected sleep. Every instant comes from the injected Clock.
//
// `ResourceBudget` is the service with its dependencies injected (tests make
// their own); the free functions below use the process-wide instance.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/clock.h"
#include "probes/machine_facts.h"
#include "resources_budget/pacing.h"
#include "resources_budget/permit.h"
#include "resources_budget/wake_signal.h"

namespace corvale::resources_budget {

inline constexpr size_t kMaxForegroundHolds = 2048;
inline constexpr Duration kHoldLifetime = std::chrono::seconds(15);
inline constexpr std::chrono::milliseconds kBudgetPoll{250};

// What the budget reads of the machine and the process; each member can be
// replaced by a test.
struct BudgetDeps {
  std::shared_ptr<const Clock> clock;
  std::function<probes::MachineFacts()> machine_facts;
  std::function<bool()> energy_saver_on;
  // The raw value of QUILLORY_MEMORY_MIB, or nothing when unset.
  std::function<std::optional<std::string>()> memory_env;
  // Logical processors as the system reports them (0 when unknown).
  std::function<uint64_t()> logical_processors;
  // The pause between two looks of the blocking waits.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs a callback after a delay: the next look of the asynchronous waits.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
  // Woken with the budget-change signal: the translation pipeline's signal.
  std::shared_ptr<WakeSignal> translation_wake;
};

// The machine's real clock, probes, environment, sleep, the process-wide
// timer and the process-wide translation wake signal.
BudgetDeps system_budget_deps();

// The answer of `foreground_gate`.
struct ForegroundGate {
  enum class Kind : uint8_t {
    OpenFirstLook,   // no hold, or not in low-memory mode
    OpenSecondLook,  // the last hold expired between two looks
    FocusOnly,       // only the focus media item may proceed
    Blocked,
  };
  Kind kind = Kind::Blocked;
  int64_t focus_media_id = 0;  // set for FocusOnly

  bool is_open() const { return kind == Kind::OpenFirstLook || kind == Kind::OpenSecondLook; }
  bool is_focus_only() const { return kind == Kind::FocusOnly; }
  bool is_blocked() const { return kind == Kind::Blocked; }
  friend bool operator==(const ForegroundGate&, const ForegroundGate&) = default;
};

// The pacing state, copied out for inspection.
struct PacingSnapshot {
  PauseLane general;
  PauseLane focus;
  bool saver_charged = false;
  friend bool operator==(const PacingSnapshot&, const PacingSnapshot&) = default;
};

class ResourceBudget {
 public:
  explicit ResourceBudget(BudgetDeps deps);
  ResourceBudget(const ResourceBudget&) = delete;
  ResourceBudget& operator=(const ResourceBudget&) = delete;

  // Computed once, at the first use of low-memory mode.
  uint64_t memory_budget_mib();
  bool low_memory_mode();
  // The energy saver as the injected probe reports it now.
  bool energy_saver_on() const { return deps_.energy_saver_on(); }

  // The semaphore's permit in low-memory mode or while the energy saver is
  // on (waiting in arrival order); none at once otherwise.
  BudgetPermit acquire_budget_permit();
  // Waits until no foreground hold is active, then takes a permit.
  BudgetPermit wait_for_budget();
  // Waits until the foreground gate is not blocked, then takes a permit.
  std::pair<BudgetPermit, ForegroundGate> wait_for_budget_paced();
  // Waits for the budget-change signal (a hold ended the last hold, the
  // focus or the level changed).
  void wait_budget_change();
  WakeSignal& budget_change_signal() { return budget_change_; }

  // The same, without blocking a thread.
  void async_acquire_budget_permit(std::function<void(BudgetPermit)> done);
  void async_wait_for_budget(std::function<void(BudgetPermit)> done);
  void async_wait_for_budget_paced(std::function<void(BudgetPermit, ForegroundGate)> done);
  void async_wait_budget_change(std::function<void()> done);

  // Starts or refreshes (active) or ends (not active) the hold of `token`;
  // holds last 15 s unless refreshed. At most 2048 holds: a new token beyond
  // that is refused, an existing one is still refreshed.
  void hold_foreground(std::string_view token, bool active);
  // Drops expired holds; true when any hold remains.
  bool foreground_active();
  ForegroundGate foreground_gate();

  // Focus media id (0 = none; negative ids store 0) and budget level
  // (0 quiet, 1 normal, 2 max; starts at 1). Readers never lock.
  void set_budget_focus(int64_t media_id);
  int64_t budget_focus() const { return focus_.load(); }
  void set_budget_level(uint8_t level);
  uint8_t budget_level() const { return level_.load(); }

  void charge_background_work(PaceMode mode, bool for_focus, Duration elapsed);
  Duration background_pause(PaceMode mode, bool for_focus, Duration elapsed, bool skip);
  Duration long_pause_remaining(PaceMode mode, bool for_focus);
  uint64_t worker_thread_count(PaceMode mode, unsigned share, bool serial, bool wide);

  PacingSnapshot pacing_snapshot() const;
  BudgetSemaphore& semaphore() { return semaphore_; }

 private:
  void compute_memory_budget();
  bool purge_and_any_locked(Instant now);
  void send_change_signals();

  BudgetDeps deps_;
  std::once_flag memory_once_;
  uint64_t memory_budget_mib_ = 0;
  bool low_memory_ = true;

  BudgetSemaphore semaphore_{1};
  WakeSignal budget_change_;

  std::mutex holds_mu_;  // the foreground lock
  std::unordered_map<std::string, Instant> holds_;

  std::atomic<uint8_t> level_{1};
  std::atomic<int64_t> focus_{0};

  mutable std::mutex pacing_mu_;  // the pacing lock; never held with holds_mu_
  PacingSnapshot pacing_;
};

// The process-wide budget, created on first use with system_budget_deps().
ResourceBudget& process_budget();
// The translation pipeline's wake signal, which the budget also sends.
const std::shared_ptr<WakeSignal>& translation_wake_signal();
// The media analysis loop's wake signal: given when jobs are re-queued or the
// subtitle requests change, so the loop looks for work at once.
const std::shared_ptr<WakeSignal>& media_analysis_wake_signal();

// The process-wide operations.
uint64_t memory_budget_mib();
BudgetPermit acquire_budget_permit();
BudgetPermit wait_for_budget();
std::pair<BudgetPermit, ForegroundGate> wait_for_budget_paced();
void wait_budget_change();
void async_acquire_budget_permit(std::function<void(BudgetPermit)> done);
void async_wait_for_budget(std::function<void(BudgetPermit)> done);
void async_wait_for_budget_paced(std::function<void(BudgetPermit, ForegroundGate)> done);
void async_wait_budget_change(std::function<void()> done);
void hold_foreground(std::string_view token, bool active);
bool foreground_active();
ForegroundGate foreground_gate();
void set_budget_focus(int64_t media_id);
int64_t budget_focus();
void set_budget_level(uint8_t level);
uint8_t budget_level();
void charge_background_work(PaceMode mode, bool for_focus, Duration elapsed);
Duration background_pause(PaceMode mode, bool for_focus, Duration elapsed, bool skip);
Duration long_pause_remaining(PaceMode mode, bool for_focus);
uint64_t worker_thread_count(PaceMode mode, unsigned share, bool serial, bool wide);

}  // namespace corvale::resources_budget
