#include "scan/ingest_loop.h"

#include <algorithm>

#include "scan/batch_commit.h"

namespace corvale::scan {

LinkRunner::LinkRunner(const ScanContext& ctx, const ScanStages& stages)
    : storage_(ctx.storage),
      cancel_(ctx.cancel),
      root_id_(ctx.registration.root_id),
      loop_(stages.link_probe_loop),
      stop_(std::make_shared<std::atomic<bool>>(false)) {}

LinkRunner::~LinkRunner() { finish(); }

bool LinkRunner::running() const { return thread_ && !thread_->finished(); }

void LinkRunner::collect() {
  if (!thread_) return;
  std::optional<ProbeCounts> ran = thread_->join();
  thread_.reset();
  if (!ran) return;  // an abnormal end adds nothing
  totals_.jobs += ran->jobs;
  totals_.marks += ran->marks;
  totals_.second += ran->second;
}

void LinkRunner::start() {
  if (running()) return;
  collect();
  if (!loop_) return;
  auto thread = TaskThread<ProbeCounts>::start(
      "media-scan-link",
      [storage = storage_, root = root_id_, stop = stop_, cancel = cancel_, loop = loop_] {
        return loop(storage, root, stop, cancel, kLinkJobLimit);
      });
  if (!thread.ok()) return;
  thread_ = std::move(thread).value();
  ++starts_;
}

ProbeCounts LinkRunner::finish() {
  stop_->store(true);
  collect();
  return totals_;
}

Result<void, ScanError> ingest_loop(const ScanContext& ctx, ScanMessageReceiver& receiver,
                                    ProgressSender& sender, ScanProgress& progress,
                                    LinkRunner& links, const ScanStages& stages,
                                    const IngestSteps& steps) {
  std::shared_ptr<const Clock> clock = steps.clock ? steps.clock : ctx.storage.engine().clock;
  if (!clock) clock = system_clock();
  std::vector<FingerprintedFile> batch;
  batch.reserve(kBatchLimit);
  Clock::Monotonic batch_start = clock->monotonic();
  Clock::Monotonic last_link = batch_start;
  uint64_t link_counter = 0;

  // The batch commit's transactions are sized from what they cost (smaller
  // when writes are slow); a batch still flushes at kBatchLimit files. A
  // flush leaves its last write in flight while the next batch gathers;
  // a CommitNow and the end of the channel wait for every write.
  ChunkSizer sizer;
  BatchCommit committer(ctx, progress, IngestTuning{}, sizer);
  auto commit = [&](bool wait) -> Result<void, ScanError> {
    if (steps.commit) return steps.commit(batch, progress);
    TRY(committer.write(batch));
    if (wait) return committer.finish();
    return {};
  };
  // The writes already sent are answered and counted before the loop ends
  // on its cancel flag; the batch held is not written.
  auto cancelled = [&]() -> Result<void, ScanError> {
    committer.settle();
    return Err{ScanError{Cancelled{}}};
  };
  auto batch_limit = [&] { return kBatchLimit; };

  for (;;) {
    if (is_cancelled(ctx.cancel)) return cancelled();

    // An empty batch has no age: wait one whole age for the next message.
    std::chrono::nanoseconds wait = kBatchAge;
    if (!batch.empty())
      wait = std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(0),
                                                batch_start + kBatchAge - clock->monotonic());
    ScanReceive got = receiver.receive_for(wait);
    if (got.status == ScanReceiveStatus::Closed) return commit(true);
    if (got.status == ScanReceiveStatus::Message) {
      ScanMessage& message = *got.message;
      if (auto* observation = std::get_if<Observation>(&message)) {
        ++progress.discovered;
        if (batch.empty()) batch_start = clock->monotonic();
        batch.push_back(std::move(observation->file));
      } else if (auto* request = std::get_if<CommitNow>(&message)) {
        uint64_t before = progress.write_transactions;
        TRY(commit(true));
        link_counter += progress.write_transactions - before;
        try {
          request->reply.set_value();
        } catch (const std::future_error&) {
          // The requester is gone; nothing to answer.
        }
      } else if (auto* failure = std::get_if<FileError>(&message)) {
        ++progress.discovered;
        record_file_error(progress, std::move(failure->error));
      } else if (std::holds_alternative<Retry>(message)) {
        ++progress.change_retries;
      } else if (auto* summary = std::get_if<WalkSummary>(&message)) {
        progress.archives += summary->archives;
        progress.links_skipped += summary->links;
        progress.walk_errors += summary->walk_errors;
        progress.excluded += summary->excluded;
        if (summary->last_walk_error) {
          progress.error_text = summary->last_walk_error;
          progress.notice_text = summary->last_walk_error;
        }
        if (summary->notice) progress.error_text = summary->notice;
      }
    }

    // A flag set while the loop waited drops the batch instead of committing it.
    if (is_cancelled(ctx.cancel)) return cancelled();
    if (batch.size() >= batch_limit() ||
        (!batch.empty() && clock->monotonic() - batch_start >= kBatchAge)) {
      uint64_t before = progress.write_transactions;
      TRY(commit(false));
      link_counter += progress.write_transactions - before;
    }

    if (link_counter > 0 && clock->monotonic() - last_link >= steps.link_interval) {
      last_link = clock->monotonic();
      if (stages.reconcile_folder_works) {
        auto reconciled = stages.reconcile_folder_works(ctx.storage, ctx.registration.root_id);
        if (!reconciled.ok()) progress.error_text = storage::to_string(reconciled.error());
      }
      links.start();
      link_counter = 0;
    }

    sender.publish(progress);
  }
}

}  // namespace corvale::scan
