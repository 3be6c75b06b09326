// The generate runner: the one background worker of the generate stage. It
// takes one light generate job at a time, runs the file's work while it keeps
// the job's lease alive, and ends the job with the commit or a failure
// report; between jobs it publishes the library progress and pauses so the
// machine stays usable. Each turn's claim, attempt and failure record is one
// pass of the stage runner (services/stage/stage_pass.h), run to its end on
// the runner's own thread.
//
//   spawn_generate_runner({storage, preview_cache_dir, [state] { publish_library_progress(*state); }});
//
// Start-up: the queued and running jobs that ask for sprites are cancelled
// (cancel_storyboard_jobs; its result is dropped); the owner is
// "generate:<pid>". Each turn of the loop:
//   1. a budget permit (wait_for_budget), held until the job has ended;
//   2. the claim, leased until now + 90,000 ms (a failed claim counts as none);
//   3. no job: the permit goes; progress held back since the last
//      publication is published; then a wait of 20 s that generate_wake
//      ends early (a wake given meanwhile ends it at once);
//   4. a job: its work starts (generate_one_file on a thread of its own,
//      with a stop flag) and the runner waits for the first of: the work's
//      end; a heartbeat every 20 s from the start (90,000 ms lease; a
//      failed heartbeat drops the job with nothing reported, "LEASE_LOST");
//      the 300 s limit (the stop flag is set and "generate_timeout"
//      reported). Of events due at the same moment one is chosen at random.
//      An outcome is committed (a failed commit is left to the lease's
//      expiry); a failure is reported with fail_job, its text cut to 128
//      bytes on a character boundary, 'failed' when its kind ends the job
//      at once (assets::generate_fault_final: a changed file, an image too
//      large, an unreadable video, its duration or its frames) or the
//      claim's attempts are 2 or more, else 'queued' 60,000 ms later. The work left behind by a lost lease or the time
//      limit finishes on its own and its result is dropped;
//   5. after a commit the progress is published when 5 s have passed since
//      the last publication after a commit;
//   6. a pause of 1 s (5 s under the energy saver) after every video job and
//      every 32nd other job since the start.
// Everything outside this logic (catalogue, tools, clocks, waits, the random
// choice) goes through GenerateRunnerEnv, which tests replace.
#pragma once  // Map: docs/architecture.md#services

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/generate_failure.h"
#include "assets/generate_file.h"
#include "base/clock.h"
#include "base/result.h"
#include "jobs/generate/generate_claim.h"
#include "jobs/lease/lease_upkeep.h"
#include "services/stage/stage_pass.h"
#include "storage/storage.h"

namespace corvale::services {

inline constexpr int64_t kGenerateLeaseMs = 90'000;
inline constexpr std::chrono::seconds kGenerateHeartbeat{20};
inline constexpr std::chrono::seconds kGenerateTimeLimit{300};
inline constexpr int64_t kGenerateRetryDelayMs = 60'000;
inline constexpr std::chrono::seconds kGenerateIdleWait{20};
inline constexpr std::chrono::seconds kGeneratePublishInterval{5};
inline constexpr std::chrono::seconds kGeneratePause{1};
inline constexpr std::chrono::seconds kGenerateSaverPause{5};
inline constexpr uint32_t kGeneratePauseEvery = 32;
inline constexpr size_t kGenerateErrorBytes = 128;
inline constexpr std::string_view kGenerateTimeoutText = "generate_timeout";

// `text` cut to at most 128 bytes, moved back to the start of a UTF-8
// character the cut would split.
std::string generate_error_code(std::string_view text);

// Whether a failure of the kind `fault` on attempt `attempts` ends the job
// for good.
bool generate_failure_final(assets::GenerateFault fault, int64_t attempts);

using GenerateWorkResult = Result<assets::GenerateOutcome, assets::GenerateFailure>;

class GenerateRunnerEnv {
 public:
  virtual ~GenerateRunnerEnv() = default;
  virtual int64_t now_ms() = 0;  // 0 before 1970
  virtual Clock::Monotonic monotonic() = 0;
  virtual void cancel_storyboards() = 0;
  // The budget permit, held while the returned handle lives.
  virtual std::shared_ptr<void> wait_for_budget() = 0;
  virtual bool energy_saver_on() = 0;
  // No job on a storage error.
  virtual std::optional<jobs::GenerateClaim> claim(std::string_view owner, int64_t now_ms,
                                                   int64_t lease_until_ms) = 0;
  // Starts the file's work on its own thread; a later start forgets it.
  virtual void start_work(const jobs::GenerateClaim& claim,
                          std::shared_ptr<std::atomic<bool>> stop) = 0;
  // The work's result once it has ended, or none when `until` came first.
  virtual std::optional<GenerateWorkResult> wait_work(Clock::Monotonic until) = 0;
  // Renews the lease; false when it was lost.
  virtual bool heartbeat(jobs::GenerateClaim& claim, int64_t now_ms, int64_t lease_ms) = 0;
  virtual void fail(const jobs::GenerateClaim& claim, jobs::FailOutcome outcome,
                    std::string_view error_code, int64_t now_ms, int64_t delay_ms) = 0;
  // True when the job is done with its rows stored.
  virtual bool commit(const jobs::GenerateClaim& claim, int64_t now_ms,
                      const assets::GenerateOutcome& outcome) = 0;
  virtual void publish() = 0;
  // Waits for generate_wake, at most `timeout`.
  virtual void idle_wait(std::chrono::nanoseconds timeout) = 0;
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
  // A fair coin for events due at the same moment.
  virtual bool coin() = 0;
};

class GenerateRunner {
 public:
  GenerateRunner(GenerateRunnerEnv& env, std::string owner) : env_(env), owner_(std::move(owner)) {}

  // The start-up steps.
  void start();
  // One turn of the loop.
  void turn();
  // start(), then turns for ever.
  [[noreturn]] void run();

  const std::string& owner() const { return owner_; }

 private:
  // The stage's hooks over this runner.
  StagePass stage();
  // Runs the claimed job to its end: Completed after a successful commit,
  // Yielded when the commit failed, LeaseLost when a heartbeat found the
  // lease gone, else the failed attempt (its typed failure kept in failure_
  // for the record).
  AttemptEnd run_job(jobs::GenerateClaim& claim);
  AttemptEnd failed(assets::GenerateFailure failure);

  GenerateRunnerEnv& env_;
  std::string owner_;
  Clock::Monotonic last_publish_{};
  bool progress_dirty_ = false;
  uint32_t non_video_count_ = 0;
  // The turn's budget permit, claim and last failure.
  std::shared_ptr<void> permit_;
  std::optional<jobs::GenerateClaim> claim_;
  assets::GenerateFailure failure_;
};

// What the running program gives the runner.
struct GenerateRunnerContext {
  storage::Storage storage;
  std::filesystem::path preview_cache_dir;
  std::function<void()> publish_progress;
};

// The environment of the running program: the catalogue's writer, the
// native tools, the system clock, the resource budget, the energy saver and
// generate_wake.
std::unique_ptr<GenerateRunnerEnv> process_generate_env(GenerateRunnerContext context);

// Starts the runner on a thread of its own for the life of the process.
void spawn_generate_runner(GenerateRunnerContext context);

}  // namespace corvale::services
