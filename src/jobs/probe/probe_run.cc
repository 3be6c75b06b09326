/*
 * Takes claimed probe jobs through two phases: reading the files on helper threads, then building
 * and writing one commit per job. run_probe_job chains them for a single job, while
 * read_probe_batch and make_probe_commit are the same steps for a caller that handles several.
 * While the helpers read, the calling thread renews the leases, so file access needs no open
 * transaction. A reading problem travels as a ProbeFault inside the findings and still leads to a
 * commit; an exception or a storage error is returned instead.
 */
#include "jobs/probe/probe_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "base/utf8.h"
#include "catalog/natural_order.h"
#include "catalog/product_candidates.h"
#include "catalog/product_code.h"
#include "catalog/track_place.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_guards.h"
#include "jobs/probe/probe_commit.h"
#include "jobs/probe/probe_naming.h"
#include "scan/file_stamp.h"
#include "scan/media_kind.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// The owner and token tests match only the claim that is renewing, and lease_until_ms>?5 refuses a
// lease that has already run out, even if nobody has taken the job since. max() keeps a late or
// smaller time from shortening the lease.
constexpr const char* kRenewSql =
    "UPDATE job SET lease_until_ms=max(lease_until_ms,?1) WHERE id=?2 AND state='running' AND "
    "lease_owner=?3 AND fencing_token=?4 AND lease_until_ms>?5 AND EXISTS(SELECT 1 FROM "
    "file_entry f WHERE f.id=job.file_id AND f.revision=job.input_revision)";

std::shared_ptr<const Clock> storage_clock(const storage::Storage& storage) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  return clock ? clock : system_clock();
}

// Runs the file part of every job on `threads` helper threads and renews
// the jobs' leases while they run.
Result<std::vector<ProbeFindings>, storage::StorageError> findings_with_heartbeat(
    const storage::Storage& storage, std::span<const ProbeJob> jobs, const MediaFactsReader& reader,
    size_t threads, const ProbeRunOptions& options) {
  // The heartbeat's start is taken before the file part starts: read after
  // it, it could already hold time the file part let pass, and the first
  // renewal would come that much late.
  const std::shared_ptr<const Clock> clock = storage_clock(storage);
  Clock::Monotonic last_renewal = clock->monotonic();
  // One slot per job. Each worker writes only the index it drew from `next`, so the slots need no
  // lock and the results keep the order of the jobs.
  std::vector<std::optional<ProbeFindings>> found(jobs.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> threw{false};
  std::string what;
  std::mutex what_mutex;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      try {
        found[i] = read_probe_findings(jobs[i], reader);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(what_mutex);
        // Only the first failure sets the text; a later one finds `threw` already true. An
        // exception not derived from std::exception leaves no text.
        if (!threw.exchange(true)) what = std::string(": ") + e.what();
      } catch (...) {
        threw.store(true);
      }
    }
  };
  // The inner max keeps the upper bound at 1 or more, since clamp is undefined when it lies below
  // the lower one. With 3 jobs, 8 threads become 3 and 0 threads become 1.
  const size_t count = std::clamp<size_t>(threads, 1, std::max<size_t>(jobs.size(), 1));
  std::promise<void> all_done;
  std::future<void> done = all_done.get_future();
  std::atomic<size_t> running{count};
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (size_t t = 0; t < count; ++t) {
    workers.emplace_back([&] {
      work();
      // `running` starts at the full count before any thread exists, so a worker that finishes
      // early cannot bring it to zero while others are still to be started. Exactly one worker
      // sees 1 here, and the promise may be set only once.
      if (running.fetch_sub(1) == 1) all_done.set_value();
    });
  }
  while (done.wait_for(options.poll) != std::future_status::ready) {
    // A renewal every 10 s against a 30 s lease leaves room for a failed one to be made up by the
    // next.
    if (clock->monotonic() - last_renewal < std::chrono::milliseconds(kProbeHeartbeatMs)) continue;
    // Taken before the writes, so that time spent waiting for the writer counts towards the next
    // interval.
    last_renewal = clock->monotonic();
    // A lost lease is found again by the commit, which then writes nothing.
    for (const ProbeJob& job : jobs) (void)renew_probe_lease(storage, job, unix_time_ms(*clock));
  }
  // After the joins `found` and `what` can be read without the mutex.
  for (std::thread& worker : workers) worker.join();
  // One throwing job discards the findings of the whole batch, though the workers still go through
  // the remaining jobs first.
  if (threw.load()) {
    return Err{storage::StorageError{storage::InvalidConfiguration{"probe task failed" + what}}};
  }
  std::vector<ProbeFindings> out;
  out.reserve(found.size());
  // Every slot is filled here: a job without findings must have thrown, and that returned above.
  for (auto& f : found) out.push_back(std::move(*f));
  return out;
}

// The commit's result code, kind, sniffed container and facts.
void apply_findings(ProbeFindings findings, const ProbeJob& job, ProbeCommit& commit,
                    std::optional<std::string>& sniffed) {
  commit.kind = job.kind;
  if (const auto* fault = std::get_if<ProbeFault>(&findings.value)) {
    commit.fault = *fault;
    return;
  }
  auto& found = std::get<ProbeFindings::Found>(findings.value);
  commit.kind = std::move(found.kind);
  sniffed = std::move(found.sniffed);
  if (!found.facts.ok()) {
    commit.fault = ProbeFault::Unreadable;
    // The kind and sniffed container were stored before this return, so a file whose facts fail
    // still commits its corrected kind and the MIME of its real container.
    return;
  }
  commit.facts = std::move(found.facts).value();
}

}  // namespace

ProbeFindings read_probe_findings(const ProbeJob& job, const MediaFactsReader& reader) {
  auto stamp = scan::stat_file_stamp(job.path);
  if (!stamp.ok()) return {ProbeFault::Unreadable};
  if (stamp->byte_size != job.byte_size || stamp->mtime_ns != job.mtime_ns) {
    return {ProbeFault::FileChanged};
  }
  ProbeFindings::Found found;
  found.kind = job.kind;
  if (scan::media_kind_for_extension(job.path) == scan::MediaKind::Video) {
    found.sniffed = scan::sniff_media_extension(job.path);
    // Set before the reader is called, so that the reader is asked for audio facts.
    if (found.sniffed) found.kind = "audio";
  }
  // Calling an empty std::function would throw and fail the batch; an error result marks just this
  // file unreadable.
  found.facts = reader ? reader(job.path, found.kind)
                       : Result<MediaFacts, std::string>(Err{std::string("no facts reader")});
  // The container sniffed from the file replaces whatever the reader reported.
  if (found.facts.ok() && found.sniffed) found.facts->container = found.sniffed;
  return {std::move(found)};
}

Result<void, storage::StorageError> renew_probe_lease(const storage::Storage& storage,
                                                      const ProbeJob& job, int64_t now_ms) {
  int64_t until = 0;
  if (__builtin_add_overflow(now_ms, kProbeLeaseMs, &until)) until = INT64_MAX;
  // The lambda may hold `job` by reference because wait() keeps this call from returning before
  // the transaction has ended.
  return storage::write_transaction(
             storage,
             [&job, now_ms, until](sqlite3* db) -> Result<void, storage::StorageError> {
               auto st = TRY(storage::Statement::cached(db, kRenewSql));
               st->bind(1, until)
                   .bind(2, job.job_id)
                   .bind(3, job.lease_owner)
                   .bind(4, job.fencing_token)
                   .bind(5, now_ms);
               TRY(st->run());
               return expect_one_changed_row(db);
             },
             storage::kLongWriteBudget)
      .wait();
}

Result<std::vector<ProbeFindings>, storage::StorageError> read_probe_batch(
    const storage::Storage& storage, std::span<const ProbeJob> jobs, const MediaFactsReader& reader,
    size_t threads, const ProbeRunOptions& options) {
  // A job claimed too often is not read again (make_probe_commit), so its
  // file part is skipped here.
  std::vector<ProbeJob> to_read;
  // Maps each position in `to_read` back to its place in `jobs`. With attempts 1, 4, 2 it holds 0,
  // 2, and out[1] keeps the Unreadable it was filled with.
  std::vector<size_t> at;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].attempts > kProbeMaxAttempts) continue;
    to_read.push_back(jobs[i]);
    at.push_back(i);
  }
  std::vector<ProbeFindings> out(jobs.size(), ProbeFindings{ProbeFault::Unreadable});
  if (to_read.empty()) return out;
  std::vector<ProbeFindings> read =
      TRY(findings_with_heartbeat(storage, to_read, reader, threads, options));
  for (size_t k = 0; k < at.size(); ++k) out[at[k]] = std::move(read[k]);
  return out;
}

Result<ProbeCommit, storage::StorageError> make_probe_commit(ProbeJob job, ProbeFindings findings,
                                                             int64_t now_ms) {
  ProbeCommit commit;
  std::optional<std::string> sniffed;
  if (job.attempts > kProbeMaxAttempts) {
    // Earlier attempts never reached their commit: give the file up as
    // unreadable instead of reading it again.
    apply_findings({ProbeFault::Unreadable}, job, commit, sniffed);
  } else {
    apply_findings(std::move(findings), job, commit, sniffed);
  }
  commit.kind_changed = commit.kind != job.kind;

  std::vector<catalog::CodeCandidate> candidates = catalog::path_code_evidence(
      std::string_view(job.path), std::span<const catalog::OcrLineView>{});
  // Must come before the next line, which moves the candidates away. Exactly 128 may still give a
  // path code; with 129 there is none, but the rows are collected all the same.
  if (candidates.size() <= kMaxPathCandidates) commit.path_code = unique_path_code(candidates);
  commit.candidate_rows = TRY(catalog::collect_candidate_rows(std::move(candidates)));
  if (commit.path_code) commit.path_title = catalog::code_folder_title(job.path, *commit.path_code);
  commit.display_name = utf8_lossy(scan::path_file_name(job.path));
  commit.track_number = catalog::stem_track_number(job.path);
  commit.disc_number = catalog::path_disc_number(job.path);
  // A sniffed container outranks the file name, whose extension has proved misleading. If neither
  // gives a type, the MIME stays unset.
  if (sniffed) {
    commit.mime = std::string(mime_for_sniffed_container(*sniffed));
  } else if (auto mime = mime_for_file_name(job.path)) {
    commit.mime = std::string(*mime);
  }

  commit.job_id = job.job_id;
  // Moved only now, after the last use of `job` that needs it whole.
  commit.lease_owner = std::move(job.lease_owner);
  commit.fencing_token = job.fencing_token;
  commit.file_id = job.file_id;
  commit.input_revision = job.input_revision;
  commit.media_id = job.media_id;
  commit.now_ms = now_ms;
  return commit;
}

Result<ProbeRunResult, storage::StorageError> run_probe_job(const storage::Storage& storage,
                                                            ProbeJob job,
                                                            const MediaFactsReader& reader,
                                                            const ProbeRunOptions& options) {
  std::vector<ProbeFindings> findings =
      TRY(read_probe_batch(storage, std::span<const ProbeJob>(&job, 1), reader, 1, options));
  // The time is read after the file part, however long that took, and every try below reuses it.
  ProbeCommit commit = TRY(make_probe_commit(std::move(job), std::move(findings.front()),
                                             unix_time_ms(*storage_clock(storage))));
  ProbeRunResult result;
  result.unreadable = commit.fault == ProbeFault::Unreadable;
  for (int tries = 1;; ++tries) {
    auto linked = commit_probe(storage, commit, options.inside_commit);
    if (linked.ok()) {
      result.linked = *linked;
      return result;
    }
    // Any other error, a lost lease included, returns at once; the third overrun in a row is
    // returned too. The lease is not renewed between tries.
    if (!linked.error().is<storage::DeadlineExceeded>() || tries >= kProbeCommitTries)
      return Err{std::move(linked).error()};
  }
}

}  // namespace corvale::jobs
