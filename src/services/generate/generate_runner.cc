#include "services/generate/generate_runner.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "jobs/generate/generate_queue.h"
#include "jobs/lease/lease_upkeep.h"
#include "resources_budget/budget.h"
#include "services/generate/generate_commit.h"
#include "services/stage/run_here.h"
#include "services/stage/stage_pass.h"

namespace corvale::services {

using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;

std::string generate_error_code(std::string_view text) {
  if (text.size() <= kGenerateErrorBytes) return std::string(text);
  size_t cut = kGenerateErrorBytes;
  // Byte `cut` is the first one left out: while it continues a character,
  // the character it belongs to is left out whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

bool generate_failure_final(assets::GenerateFault fault, int64_t attempts) {
  return assets::generate_fault_final(fault) || attempts >= 2;
}

void GenerateRunner::start() {
  env_.cancel_storyboards();
  last_publish_ = env_.monotonic();
  progress_dirty_ = false;
  non_video_count_ = 0;
}

namespace {

template <class T>
StageStep<T> ready(T value) {
  co_return Result<T, WorkerError>{std::move(value)};
}
StageStep<void> done() { co_return Result<void, WorkerError>{}; }

}  // namespace

StagePass GenerateRunner::stage() {
  StagePass pass;
  pass.prepare = [this] {
    permit_ = env_.wait_for_budget();
    return done();
  };
  pass.claim = [this] {
    const int64_t now = env_.now_ms();
    claim_ = env_.claim(owner_, now, now + kGenerateLeaseMs);
    std::optional<jobs::JobLease> lease;
    if (claim_) lease = generate_lease(*claim_);
    return ready(std::move(lease));
  };
  pass.run_attempt = [this](jobs::JobLease&) { return ready(run_job(*claim_)); };
  // The attempt's typed failure decides; the WorkerError only carries it
  // through the runner.
  pass.classify = [this](const jobs::JobLease&, const WorkerError&) {
    const jobs::FailOutcome outcome = generate_failure_final(failure_.fault, claim_->attempts)
                                          ? jobs::FailOutcome::Failed
                                          : jobs::FailOutcome::Queued;
    return StageFailure{generate_error_code(failure_.text), outcome};
  };
  pass.record = [this](const jobs::JobLease&, const StageFailure& failure) {
    env_.fail(*claim_, failure.outcome, failure.code, env_.now_ms(), kGenerateRetryDelayMs);
    return done();
  };
  return pass;
}

void GenerateRunner::turn() {
  // The generate hooks never wait on the runtime (they block the runner's
  // own thread, as its waits always have), and none of them fails: every
  // pass has an outcome.
  const StagePass pass = stage();
  const StageOutcome outcome = MUST(run_here(run_stage_pass(pass)));
  std::shared_ptr<void> permit = std::move(permit_);
  if (std::holds_alternative<stage_outcome::Idle>(outcome)) {
    permit.reset();
    if (progress_dirty_) {
      progress_dirty_ = false;
      env_.publish();
    }
    env_.idle_wait(kGenerateIdleWait);
    return;
  }
  const bool is_video = claim_->kind == "video";
  const bool committed = std::holds_alternative<stage_outcome::Completed>(outcome);
  claim_.reset();
  permit.reset();
  if (committed) {
    progress_dirty_ = true;
    const Clock::Monotonic at = env_.monotonic();
    if (at - last_publish_ >= kGeneratePublishInterval) {
      progress_dirty_ = false;
      last_publish_ = at;
      env_.publish();
    }
  }
  bool pause = is_video;
  if (!is_video) pause = ++non_video_count_ % kGeneratePauseEvery == 0;
  if (pause) env_.sleep(env_.energy_saver_on() ? kGenerateSaverPause : kGeneratePause);
}

void GenerateRunner::run() {
  start();
  for (;;) turn();
}

AttemptEnd GenerateRunner::run_job(jobs::GenerateClaim& claim) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  env_.start_work(claim, stop);
  const Clock::Monotonic started = env_.monotonic();
  // The ticker's first tick is due at once and taken here.
  Clock::Monotonic next_tick = started + kGenerateHeartbeat;
  const Clock::Monotonic deadline = started + kGenerateTimeLimit;
  for (;;) {
    std::optional<GenerateWorkResult> result = env_.wait_work(std::min(next_tick, deadline));
    if (result) {
      if (!result->ok()) return failed(std::move(*result).error());
      if (env_.commit(claim, env_.now_ms(), result->value()))
        return StageOutcome{stage_outcome::Completed{.job_id = claim.job_id}};
      // Not committed: the job is left to its lease (or given back by the
      // commit itself); nothing else is written.
      return StageOutcome{stage_outcome::Yielded{claim.job_id}};
    }
    const Clock::Monotonic at = env_.monotonic();
    const bool tick_due = at >= next_tick;
    const bool deadline_due = at >= deadline;
    if (!tick_due && !deadline_due) continue;
    const bool take_deadline = deadline_due && (!tick_due || env_.coin());
    if (take_deadline) {
      stop->store(true);
      return failed({assets::GenerateFault::TimedOut, std::string(kGenerateTimeoutText)});
    }
    next_tick += kGenerateHeartbeat;
    // A lost lease: the work is left to finish on its own; nothing is reported.
    if (!env_.heartbeat(claim, env_.now_ms(), kGenerateLeaseMs))
      return StageOutcome{stage_outcome::LeaseLost{claim.job_id}};
  }
}

AttemptEnd GenerateRunner::failed(assets::GenerateFailure failure) {
  failure_ = std::move(failure);
  return AttemptFailed{worker::protocol_error(failure_.text)};
}

namespace {

// One file's work on a thread of its own; the runner may stop waiting for
// it, so it owns everything it uses.
struct WorkSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<GenerateWorkResult> result;
};

// Tries of a write that runs past its budget, and the code of a job whose
// commit overran on every try.
constexpr int kWriteTries = 3;
constexpr std::string_view kWriteBudgetCode = "write_budget_exceeded";

bool overran(const jobs::JobLeaseError& e) {
  const auto* stored = e.get_if<jobs::JobLeaseError::Storage>();
  return stored != nullptr && stored->error.is<storage::DeadlineExceeded>();
}

class ProcessGenerateEnv final : public GenerateRunnerEnv {
 public:
  explicit ProcessGenerateEnv(GenerateRunnerContext context)
      : context_(std::move(context)), clock_(system_clock()), random_(std::random_device{}()) {}

  int64_t now_ms() override { return stamp_ms(*clock_); }
  Clock::Monotonic monotonic() override { return clock_->monotonic(); }
  void cancel_storyboards() override { (void)jobs::cancel_storyboard_jobs(context_.storage); }
  std::shared_ptr<void> wait_for_budget() override {
    return std::make_shared<resources_budget::BudgetPermit>(resources_budget::wait_for_budget());
  }
  bool energy_saver_on() override { return resources_budget::process_budget().energy_saver_on(); }
  std::optional<jobs::GenerateClaim> claim(std::string_view owner, int64_t now_ms,
                                           int64_t lease_until_ms) override {
    auto claimed = jobs::claim_generate_job(context_.storage, owner, now_ms, lease_until_ms);
    if (!claimed.ok()) return std::nullopt;
    return std::move(claimed).value();
  }
  void start_work(const jobs::GenerateClaim& claim,
                  std::shared_ptr<std::atomic<bool>> stop) override {
    slot_ = std::make_shared<WorkSlot>();
    std::thread([slot = slot_, claim, stop = std::move(stop), dir = context_.preview_cache_dir] {
      GenerateWorkResult result = Err{assets::GenerateFailure{"generate work did not run"}};
      try {
        result = assets::generate_one_file(dir, claim, claim.kind, claim.options, *stop,
                                           assets::native_generate_tools());
      } catch (const std::exception& e) {
        result = Err{assets::GenerateFailure{e.what()}};
      }
      std::lock_guard lock(slot->mu);
      slot->result = std::move(result);
      slot->cv.notify_all();
    }).detach();
  }
  std::optional<GenerateWorkResult> wait_work(Clock::Monotonic until) override {
    std::unique_lock lock(slot_->mu);
    slot_->cv.wait_until(lock, until, [&] { return slot_->result.has_value(); });
    if (!slot_->result) return std::nullopt;
    return std::move(slot_->result);
  }
  bool heartbeat(jobs::GenerateClaim& claim, int64_t now_ms, int64_t lease_ms) override {
    jobs::JobLease lease = generate_lease(claim);
    // A renewal past its write budget changed nothing: it is made again
    // rather than taken for a lost lease, which would drop the work.
    auto renewed = jobs::heartbeat_job(context_.storage, lease, now_ms, lease_ms);
    for (int tries = 1; !renewed.ok() && overran(renewed.error()) && tries < kWriteTries; ++tries)
      renewed = jobs::heartbeat_job(context_.storage, lease, now_ms, lease_ms);
    if (!renewed.ok()) return false;
    claim.lease_until_ms = lease.lease_until_ms;
    return true;
  }
  void fail(const jobs::GenerateClaim& claim, jobs::FailOutcome outcome,
            std::string_view error_code, int64_t now_ms, int64_t delay_ms) override {
    (void)jobs::fail_job(context_.storage, generate_lease(claim), outcome, error_code, now_ms,
                         delay_ms);
  }
  bool commit(const jobs::GenerateClaim& claim, int64_t now_ms,
              const assets::GenerateOutcome& outcome) override {
    // A commit past its write budget changed nothing: it is made again; one
    // that overruns on every try gives the job back with its own code, so
    // that the work is done again soon rather than once its lease runs out.
    auto committed = commit_generate_result(context_.storage, claim, now_ms, outcome);
    for (int tries = 1; !committed.ok() && committed.error().is<storage::DeadlineExceeded>() &&
                        tries < kWriteTries;
         ++tries)
      committed = commit_generate_result(context_.storage, claim, now_ms, outcome);
    if (!committed.ok() && committed.error().is<storage::DeadlineExceeded>()) {
      (void)jobs::fail_job(context_.storage, generate_lease(claim), jobs::FailOutcome::Queued,
                           kWriteBudgetCode, now_ms, kGenerateRetryDelayMs);
    }
    return committed.ok();
  }
  void publish() override {
    if (context_.publish_progress) context_.publish_progress();
  }
  void idle_wait(std::chrono::nanoseconds timeout) override {
    (void)jobs::generate_wake().wait_for(timeout);
  }
  void sleep(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
  bool coin() override { return std::bernoulli_distribution(0.5)(random_); }

 private:
  GenerateRunnerContext context_;
  std::shared_ptr<const Clock> clock_;
  std::mt19937 random_;
  std::shared_ptr<WorkSlot> slot_;
};

}  // namespace

std::unique_ptr<GenerateRunnerEnv> process_generate_env(GenerateRunnerContext context) {
  return std::make_unique<ProcessGenerateEnv>(std::move(context));
}

void spawn_generate_runner(GenerateRunnerContext context) {
  std::thread([context = std::move(context)]() mutable {
    std::unique_ptr<GenerateRunnerEnv> env = process_generate_env(std::move(context));
    GenerateRunner runner(*env, "generate:" + std::to_string(::getpid()));
    runner.run();
  }).detach();
}

}  // namespace corvale::services
