#include "services/probe/probe_pass.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/diagnostic_line.h"
#include "jobs/lease/job_time.h"
#include "jobs/probe/probe_commit.h"
#include "jobs/probe/probe_queue.h"
#include "jobs/probe/probe_run.h"
#include "services/stage/run_here.h"
#include "services/stage/stage_batch_pass.h"

namespace corvale::services {

using jobs::claim_probe_jobs;
using jobs::commit_probe_batch;
using jobs::enqueue_kind_probes;
using jobs::enqueue_kind_probes_between;
using jobs::fail_probe_over_budget;
using jobs::kProbeCommitTries;
using jobs::kProbeLeaseMs;
using jobs::kProbeOverBudgetCode;
using jobs::last_file_id;
using jobs::make_probe_commit;
using jobs::MediaFactsReader;
using jobs::next_probe_lease_end;
using jobs::ProbeCommit;
using jobs::ProbeCommitEnd;
using jobs::ProbeJob;
using jobs::read_probe_batch;
using jobs::unix_time_ms;
using jobs::waiting_probe_jobs;

namespace {

bool is_set(const ProbeStopFlag& flag) { return flag && flag->load(std::memory_order_relaxed); }

int64_t clock_ms(const storage::Storage& storage) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  return clock ? unix_time_ms(*clock) : unix_time_ms();
}

// The owners of this process's passes start with this.
std::string own_owner_prefix() {
  return "probe:" + std::to_string(static_cast<int64_t>(::getpid())) + ":";
}

void pause_for(const ProbePassOptions& options, std::chrono::milliseconds d) {
  if (options.sleep)
    options.sleep(d);
  else
    std::this_thread::sleep_for(d);
}

void log_line(const ProbePassOptions& options, const std::string& line) {
  if (options.log)
    options.log(line);
  else
    write_diagnostic_line(line);
}

bool is_overrun(const storage::StorageError& e) { return e.is<storage::DeadlineExceeded>(); }

// The probe's hooks fail with its own storage errors, which the batch pass
// hands back as they stand.
template <class T>
StageStep<T, storage::StorageError> ready(Result<T, storage::StorageError> r) {
  co_return r;
}

using ProbeBatchPass = StageBatchPass<ProbeJob, ProbeCommit, storage::StorageError>;
using ProbeFailed = BatchAttemptFailed<ProbeCommit, storage::StorageError>;

// The claim-run loop shared by both passes. Each batch is one batch pass of
// the stage runner: the claim of up to batch_ jobs, their reading and
// commit as the attempt, and the failure of a job whose commit alone ran
// past its budget as the record. The pass runs to its end on the scan's
// thread, on a local io_context (no hook waits on anything but the
// catalogue); what to do after an empty claim (look from the start, wait
// for leases, stop) is this loop's.
class Drain {
 public:
  Drain(const storage::Storage& storage, std::optional<int64_t> root, ProbeStopFlag stop_a,
        ProbeStopFlag stop_b, const MediaFactsReader& reader, const ProbePassOptions& options)
      : storage_(storage),
        root_(root),
        stop_a_(std::move(stop_a)),
        stop_b_(std::move(stop_b)),
        reader_(reader),
        options_(options),
        batch_(std::clamp<size_t>(options.batch, 1, kProbeBatchMax)) {}

  Result<void, storage::StorageError> run(uint64_t limit, ProbePassCounts& counts) {
    const std::string owner = probe_lease_owner(clock_ms(storage_));
    counts_ = &counts;
    ProbeBatchPass pass = stage(owner);
    report(counts, true);
    limit_ = limit;
    // The batches claimed ahead run to their end whatever the flags say.
    while (!ahead_.empty() || (counts.probed < limit && !stopped())) {
      want_ = counts.probed < limit
                  ? static_cast<size_t>(std::min<uint64_t>(batch_, limit - counts.probed))
                  : 0;
      claim_overran_ = false;
      refused_ = false;
      StageBatchEnd end = TRY(run_here(run_stage_batch_pass(pass)));
      if (claim_overran_) continue;
      if (end.claimed == 0) {
        if (refused_) continue;
        // Jobs before the cursor may have become due: look once from the
        // start before waiting.
        if (cursor_ != 0) {
          cursor_ = 0;
          continue;
        }
        if (!TRY(wait_for_leases())) break;
        continue;
      }
      report(counts, false);
    }
    return {};
  }

 private:
  bool stopped() const { return is_set(stop_a_) || is_set(stop_b_); }

  ProbeBatchPass stage(const std::string& owner) {
    ProbeBatchPass pass;
    pass.claim = [this, &owner] { return ready(claim(owner)); };
    pass.run_attempt = [this, &owner](std::vector<ProbeJob>&) { return ready(run_batch(owner)); };
    pass.classify = [](const ProbeCommit&, const storage::StorageError&) {
      return StageFailure{std::string(kProbeOverBudgetCode), jobs::FailOutcome::Failed};
    };
    pass.record = [this](const ProbeCommit& commit, const StageFailure&) {
      return ready(give_up(commit));
    };
    return pass;
  }

  // The oldest batch claimed ahead, else up to want_ due jobs after the
  // cursor. A claim past its budget claims nothing this time
  // (claim_overran_), see claim_overran. Every batch's files start being
  // read as soon as it is claimed.
  Result<std::vector<ProbeJob>, storage::StorageError> claim(const std::string& owner) {
    if (!ahead_.empty()) {
      current_ = std::move(ahead_.front());
      ahead_.pop_front();
      return current_->jobs;
    }
    auto claimed = claim_probe_jobs(storage_, root_, owner, clock_ms(storage_), want_, cursor_);
    if (!claimed.ok()) {
      TRY(claim_overran(std::move(claimed).error()));
      claim_overran_ = true;
      return std::vector<ProbeJob>{};
    }
    overruns_ = 0;
    refused_ = !claimed->refused.empty();
    std::vector<ProbeJob> jobs = take(std::move(claimed).value());
    if (!jobs.empty()) current_ = start_reading(jobs);
    return jobs;
  }

  // Logs the claim's refused paths and moves the cursor past what it
  // looked at.
  std::vector<ProbeJob> take(jobs::ProbeClaimBatch claimed) {
    for (const storage::StorageError& refused : claimed.refused)
      log_line(options_, "probe: a job's path was refused: " + storage::to_string(refused));
    cursor_ = claimed.last_id;
    return std::move(claimed.jobs);
  }

  // A claimed batch whose files are read, and whose commits are made from
  // what was found, on a thread of its own (and options.readers reading
  // threads), so that the reading of the next batches goes on while this
  // thread claims and commits.
  struct Reading {
    std::vector<ProbeJob> jobs;
    std::future<Result<std::vector<ProbeCommit>, storage::StorageError>> commits;
  };

  std::unique_ptr<Reading> start_reading(const std::vector<ProbeJob>& jobs) {
    auto reading = std::make_unique<Reading>();
    reading->jobs = jobs;
    reading->commits = std::async(
        std::launch::async, [this, jobs]() mutable { return read_and_prepare(std::move(jobs)); });
    return reading;
  }

  // The batch's files read and its commits made from what they gave, or
  // the error that stops the pass (already in the log).
  Result<std::vector<ProbeCommit>, storage::StorageError> read_and_prepare(
      std::vector<ProbeJob> jobs) {
    auto found = read_probe_batch(storage_, jobs, reader_, options_.readers, options_.run);
    if (!found.ok()) {
      log_line(options_, "probe: stage stopped: " + storage::to_string(found.error()));
      return Err{std::move(found).error()};
    }
    std::vector<ProbeCommit> commits;
    commits.reserve(jobs.size());
    const int64_t now = clock_ms(storage_);
    for (size_t i = 0; i < jobs.size(); ++i) {
      auto commit = make_probe_commit(std::move(jobs[i]), std::move((*found)[i]), now);
      if (!commit.ok()) {
        log_line(options_, "probe: stage stopped: " + storage::to_string(commit.error()));
        return Err{std::move(commit).error()};
      }
      commits.push_back(std::move(commit).value());
    }
    return commits;
  }

  // Claims up to kProbeBatchesAhead batches beyond the one about to be
  // committed and starts reading them, unless a flag is set or the limit
  // is already taken. A claim that fails or finds nothing claims no more
  // this time: the next regular claim meets the same and deals with it.
  void claim_ahead(const std::string& owner, uint64_t committing) {
    while (ahead_.size() < kProbeBatchesAhead && !stopped()) {
      uint64_t held = committing;
      for (const auto& reading : ahead_) held += reading->jobs.size();
      if (counts_->probed + held >= limit_) return;
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(batch_, limit_ - counts_->probed - held));
      auto claimed = claim_probe_jobs(storage_, root_, owner, clock_ms(storage_), want, cursor_);
      if (!claimed.ok()) return;
      std::vector<ProbeJob> jobs = take(std::move(claimed).value());
      if (jobs.empty()) return;
      ahead_.push_back(start_reading(jobs));
    }
  }

  // A claim past its budget takes fewer jobs next time and is made again
  // after a pause that grows with the overruns in a row (up to
  // kProbeOverrunLimit pauses); it never ends the pass. Any other error
  // does.
  Result<void, storage::StorageError> claim_overran(storage::StorageError e) {
    if (!is_overrun(e)) {
      log_line(options_, "probe: stage stopped at a claim: " + storage::to_string(e));
      return Err{std::move(e)};
    }
    ++overruns_;
    batch_ = std::max<size_t>(1, batch_ / 2);
    log_line(options_, "probe: a claim ran past its write budget; trying again (" +
                           std::to_string(overruns_) + " in a row)");
    pause_for(options_, kProbeOverrunPause * std::min(overruns_, kProbeOverrunLimit));
    return {};
  }

  // The batch's attempt: its files read, its commits made; the jobs whose
  // commit alone overran on every try are its failed jobs. The batches
  // after it are claimed, and their files read, while it commits.
  Result<std::vector<ProbeFailed>, storage::StorageError> run_batch(const std::string& owner) {
    std::unique_ptr<Reading> reading = std::move(current_);
    auto prepared = reading->commits.get();
    if (!prepared.ok()) return Err{std::move(prepared).error()};
    std::vector<ProbeCommit> commits = std::move(prepared).value();
    claim_ahead(owner, commits.size());
    std::vector<ProbeFailed> failed;
    TRY(commit_part(commits, failed));
    if (commits.size() >= batch_) batch_ = std::min(kProbeBatchMax, batch_ * 2);
    return failed;
  }

  // Commits `part` in one transaction. A part that fails (past its budget
  // or otherwise) is committed again as two halves, down to one job; a job
  // whose commit alone overruns on kProbeCommitTries tries goes to `failed`
  // (the pass records it with its own code) and the others go on. Another
  // error of a job alone ends the pass.
  Result<void, storage::StorageError> commit_part(std::span<const ProbeCommit> part,
                                                  std::vector<ProbeFailed>& failed) {
    ProbePassCounts& counts = *counts_;
    for (int tries = 1;; ++tries) {
      auto ends = commit_probe_batch(storage_, part, options_.run.inside_commit);
      if (ends.ok()) {
        for (size_t i = 0; i < part.size(); ++i) {
          if ((*ends)[i] == ProbeCommitEnd::kStale) continue;
          ++counts.probed;
          counts.linked += (*ends)[i] == ProbeCommitEnd::kLinked ? 1 : 0;
          counts.unreadable += part[i].fault == jobs::ProbeFault::Unreadable ? 1 : 0;
        }
        return {};
      }
      if (part.size() > 1) {
        const size_t half = part.size() / 2;
        batch_ = std::max<size_t>(1, half);
        if (is_overrun(ends.error())) {
          log_line(options_, "probe: a commit of " + std::to_string(part.size()) +
                                 " jobs ran past its write budget; committing them in halves");
        }
        TRY(commit_part(part.first(half), failed));
        return commit_part(part.subspan(half), failed);
      }
      if (!is_overrun(ends.error())) {
        log_line(options_, "probe: stage stopped at a commit: " + storage::to_string(ends.error()));
        return Err{std::move(ends).error()};
      }
      if (tries < kProbeCommitTries) {
        pause_for(options_, kProbeOverrunPause * tries);
        continue;
      }
      failed.push_back(ProbeFailed{part.front(), std::move(ends).error()});
      return {};
    }
  }

  // The job's commit overran alone on every try: the job is failed with its
  // own code, so that the others go on.
  Result<void, storage::StorageError> give_up(const ProbeCommit& commit) {
    auto failed = fail_probe_over_budget(storage_, commit);
    if (failed.ok()) {
      if (*failed) {
        log_line(options_, "probe: job " + std::to_string(commit.job_id) + " failed with " +
                               std::string(kProbeOverBudgetCode) +
                               ": its commit ran past its write budget on every try");
      }
      return {};
    }
    if (!is_overrun(failed.error())) {
      log_line(options_, "probe: stage stopped at a commit: " + storage::to_string(failed.error()));
      return Err{std::move(failed).error()};
    }
    // Not even the failure could be written: the job stays leased and is
    // taken again once its lease runs out.
    log_line(options_, "probe: job " + std::to_string(commit.job_id) +
                           " ran past its write budget; taken again later");
    left_.push_back(commit.job_id);
    return {};
  }

  // Tells options_.progress what is done and what is left, at most once
  // every kProbeProgressInterval by the storage's clock (and at the start).
  void report(const ProbePassCounts& counts, bool first) {
    if (!options_.progress) return;
    const int64_t now = clock_ms(storage_);
    if (!first && now - last_report_ms_ < kProbeProgressInterval.count()) return;
    auto waiting = waiting_probe_jobs(storage_, root_);
    if (!waiting.ok()) return;  // progress only; the next report tries again
    last_report_ms_ = now;
    options_.progress(counts, *waiting);
  }

  // Sleeps until the earliest lease this pass would take runs out; false
  // when there is none (the pass is done).
  Result<bool, storage::StorageError> wait_for_leases() {
    auto end = next_probe_lease_end(storage_, root_, own_owner_prefix(), left_);
    if (!end.ok()) {
      if (is_overrun(end.error())) {
        pause_for(options_, kProbeOverrunPause);
        return !stopped();
      }
      log_line(options_, "probe: stage stopped: " + storage::to_string(end.error()));
      return Err{std::move(end).error()};
    }
    if (!*end) return false;
    const int64_t now = clock_ms(storage_);
    if (**end <= now) {
      // Ran out already, yet the claim took nothing: stop rather than spin.
      if (last_end_ == **end) return false;
      last_end_ = **end;
      return true;
    }
    last_end_ = **end;
    auto remaining = std::chrono::milliseconds(std::min(**end - now, kProbeLeaseMs));
    while (remaining.count() > 0 && !stopped()) {
      const auto step = std::min(remaining, kProbeWaitStep);
      pause_for(options_, step);
      remaining -= step;
    }
    return !stopped();
  }

  const storage::Storage& storage_;
  std::optional<int64_t> root_;
  ProbeStopFlag stop_a_;
  ProbeStopFlag stop_b_;
  const MediaFactsReader& reader_;
  const ProbePassOptions& options_;
  size_t batch_;
  ProbePassCounts* counts_ = nullptr;
  size_t want_ = 0;
  bool claim_overran_ = false;
  bool refused_ = false;
  int64_t cursor_ = 0;
  int overruns_ = 0;
  int64_t last_report_ms_ = 0;
  std::vector<int64_t> left_;
  std::optional<int64_t> last_end_;
  uint64_t limit_ = 0;
  // The batch being committed and those claimed ahead of it, oldest first;
  // last, so that their reading threads end before the rest goes.
  std::unique_ptr<Reading> current_;
  std::deque<std::unique_ptr<Reading>> ahead_;
};

// The kind probes of the files with an id in (after, last]; a part past its
// budget is made again as two halves, down to kKindProbeSmallestPart ids,
// and one that still overruns is left for the next pass.
Result<void, storage::StorageError> enqueue_part(const storage::Storage& storage,
                                                 std::optional<int64_t> root, int64_t after,
                                                 int64_t last, const ProbePassOptions& options) {
  auto enqueued = enqueue_kind_probes_between(storage, root, after, last);
  if (enqueued.ok()) return {};
  if (!is_overrun(enqueued.error())) return Err{std::move(enqueued).error()};
  if (last - after <= kKindProbeSmallestPart) {
    log_line(options, "probe: the kind probes of files " + std::to_string(after + 1) + " to " +
                          std::to_string(last) +
                          " ran past their write budget; left for the next pass");
    return {};
  }
  const int64_t middle = after + (last - after) / 2;
  TRY(enqueue_part(storage, root, after, middle, options));
  return enqueue_part(storage, root, middle, last, options);
}

// The kind probes of the files there are now, kKindProbePart file ids a
// transaction: one statement over a large catalogue's every file row runs
// past its budget and is rolled back. Files a scan adds meanwhile are
// queued by that scan's own pass, after its walk.
Result<void, storage::StorageError> enqueue_kind_probes_in_parts(const storage::Storage& storage,
                                                                 std::optional<int64_t> root,
                                                                 const ProbePassOptions& options) {
  auto last = last_file_id(storage);
  Result<void, storage::StorageError> done = {};
  if (!last.ok()) {
    done = Err{std::move(last).error()};
  } else {
    for (int64_t after = 0; done.ok() && after < *last;) {
      const int64_t end = *last - after <= kKindProbePart ? *last : after + kKindProbePart;
      done = enqueue_part(storage, root, after, end, options);
      after = end;
    }
  }
  if (done.ok()) return {};
  log_line(options, "probe: stage stopped: " + storage::to_string(done.error()));
  return done;
}

scan::ProbeCounts scan_counts(const ProbePassCounts& c) {
  return scan::ProbeCounts{c.probed, c.linked, c.unreadable};
}

}  // namespace

std::string probe_lease_owner(int64_t start_ms) {
  return "probe:" + std::to_string(static_cast<int64_t>(::getpid())) + ":" +
         std::to_string(start_ms);
}

Result<ProbePassCounts, storage::StorageError> run_probe_pass(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop,
    const MediaFactsReader& reader, uint64_t limit, const ProbePassOptions& options) {
  TRY(enqueue_kind_probes_in_parts(storage, root, options));
  ProbePassCounts counts;
  TRY(Drain(storage, root, stop, nullptr, reader, options).run(limit, counts));
  return counts;
}

Result<ProbePassCounts, storage::StorageError> run_probe_link_loop(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop_a,
    const ProbeStopFlag& stop_b, const MediaFactsReader& reader, uint64_t limit,
    const ProbePassOptions& options) {
  ProbePassCounts counts;
  TRY(Drain(storage, root, stop_a, stop_b, reader, options).run(limit, counts));
  return counts;
}

void set_probe_scan_stages(scan::ScanStages& stages, MediaFactsReader reader,
                           ProbePassOptions options) {
  stages.drain_probe_jobs =
      [reader, options](
          const storage::Storage& storage, std::optional<int64_t> root, uint64_t limit,
          const scan::CancelFlag& cancel,
          const scan::ProbeProgress& progress) -> Result<scan::ProbeCounts, storage::StorageError> {
    ProbePassOptions with_progress = options;
    if (progress) {
      with_progress.progress = [&progress](const ProbePassCounts& done, uint64_t waiting) {
        progress(scan_counts(done), waiting);
      };
    }
    auto counts = run_probe_pass(storage, root, cancel, reader, limit, with_progress);
    if (!counts.ok()) return Err{std::move(counts).error()};
    return scan_counts(*counts);
  };
  stages.link_probe_loop =
      [reader, options](const storage::Storage& storage, int64_t root, const scan::StopFlag& stop,
                        const scan::CancelFlag& cancel, uint64_t limit) -> scan::ProbeCounts {
    // The error is in the log; the drain after the scan goes on from here.
    ProbePassCounts counts;
    (void)Drain(storage, root, stop, cancel, reader, options).run(limit, counts);
    return scan_counts(counts);
  };
}

}  // namespace corvale::services
