// The batch form of a stage pass, for a stage that claims, runs and commits
// a group of jobs at once (the probe stage: up to 256 jobs a claim, read on
// several threads, committed in one transaction). It is the same road as
// run_stage_pass (stage_pass.h), over a group: claim, attempt, and for each
// job whose attempt failed, classify and record. A stage that claims one
// job at a time uses StagePass; nothing here changes it.
//
// run_stage_batch_pass(pass), in order:
//   1. claim(): the group; its error ends the pass; an empty group ends it
//      with nothing claimed (the stage's driver decides what comes next);
//   2. run_attempt(jobs): the group's attempt, which settles every job it
//      can itself (its commit); its error ends the pass. What it returns
//      are the jobs whose attempt failed, each with its error (a Held: the
//      job as the attempt left it, for instance with its commit);
//   3. for each of those in order: classify(job, error) gives the code and
//      the job's fate, and record(job, failure) writes it; record's error
//      ends the pass.
// The end counts the claimed and the failed jobs.
//
// The batch form makes no overrun tries of its own: a stage that claims a
// group sizes its next group by the overruns it meets, so its hooks keep
// that rule (and their pauses) themselves. The values the hooks trade are
// the runner's (StageStep, StageFailure); the hooks fail with the stage's
// own failure type E (WorkerError unless the stage names its own), which
// the batch form hands back as it stands.
//
// The hooks are called one at a time, each awaited before the next; what
// they reference must outlive the pass.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "services/stage/stage_pass.h"

namespace corvale::services {

// A job of the group whose attempt failed with `error`.
template <class Held, class E = WorkerError>
struct BatchAttemptFailed {
  Held job;
  E error;
};

template <class Job, class Held = Job, class E = WorkerError>
struct StageBatchPass {
  std::function<StageStep<std::vector<Job>, E>()> claim;
  std::function<StageStep<std::vector<BatchAttemptFailed<Held, E>>, E>(std::vector<Job>&)>
      run_attempt;
  std::function<StageFailure(const Held&, const E&)> classify;
  std::function<StageStep<void, E>(const Held&, const StageFailure&)> record;
};

struct StageBatchEnd {
  size_t claimed = 0;
  size_t failed = 0;
};

template <class Job, class Held, class E>
StageStep<StageBatchEnd, E> run_stage_batch_pass(const StageBatchPass<Job, Held, E>& pass) {
  auto claim = pass.claim();
  CO_TRY(std::vector<Job> jobs, co_await std::move(claim));
  StageBatchEnd end;
  end.claimed = jobs.size();
  if (jobs.empty()) co_return end;
  auto attempt = pass.run_attempt(jobs);
  using Failed = std::vector<BatchAttemptFailed<Held, E>>;
  CO_TRY(Failed failed, co_await std::move(attempt));
  for (BatchAttemptFailed<Held, E>& f : failed) {
    StageFailure failure = pass.classify(f.job, f.error);
    auto record = pass.record(f.job, failure);
    CO_TRY(co_await std::move(record));
    ++end.failed;
  }
  co_return end;
}

}  // namespace corvale::services
