// The ingest loop of a scan (on media-scan-ingest) and its link runner.
//
// The loop turns the scan channel's messages into catalogue writes in
// batches: a batch is committed when it holds as many observations as the
// batch commit's next transaction takes (256 at first, then sized from what
// the transactions cost; 256 with a replaced commit step), when its
// first observation is 50 ms old, before a CommitNow is answered, and when
// the channel closes. A commit of a full or aged batch leaves its last
// write in flight while the next batch gathers (BatchCommit); a CommitNow,
// the end of the channel and the cancel flag wait for every write sent. It keeps the scan's ScanProgress and publishes a copy
// (status Running) after every turn. While commits happen it refreshes the
// root's folder works and starts the link thread (media-scan-link: up to
// 256 probe jobs of the root) at most once per 3 seconds, never two at once.
//
//   LinkRunner links(ctx, stages);
//   Result<void, ScanError> r = ingest_loop(ctx, rx, sender, progress, links, stages);
//   ProbeCounts ran = links.finish();   // stop flag, join
//
// It ends when the channel has closed and the last batch is committed (the
// commit's outcome), on a failed commit (that error; later observations are
// dropped), or on the cancel flag seen at the top of a turn (the batch held
// is dropped uncommitted). A failed folder-works refresh only sets the
// progress error text.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/task_thread.h"
#include "scan/fingerprint.h"
#include "scan/progress_channel.h"
#include "scan/scan_channel.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"
#include "scan/scan_stages.h"

namespace corvale::scan {

inline constexpr size_t kBatchLimit = 256;
inline constexpr std::chrono::milliseconds kBatchAge{50};
inline constexpr std::chrono::seconds kLinkInterval{3};
inline constexpr uint64_t kLinkJobLimit = 256;

// The slot of the scan's link thread.
class LinkRunner {
 public:
  LinkRunner(const ScanContext& ctx, const ScanStages& stages);
  ~LinkRunner();  // finishes a thread still running

  // True while a link thread runs.
  bool running() const;
  // Collects a finished thread and starts a new one, unless one runs. A
  // thread that cannot be created is left out until the next start.
  void start();
  // Sets the stop flag, waits for the thread and answers the totals of the
  // runs that ended normally.
  ProbeCounts finish();
  // Link threads started so far (for tests).
  uint64_t starts() const { return starts_; }

 private:
  void collect();
  storage::Storage storage_;
  CancelFlag cancel_;
  int64_t root_id_;
  std::function<ProbeCounts(const storage::Storage&, int64_t, const StopFlag&, const CancelFlag&,
                            uint64_t)>
      loop_;
  StopFlag stop_;
  std::unique_ptr<TaskThread<ProbeCounts>> thread_;
  ProbeCounts totals_;
  uint64_t starts_ = 0;
};

// The loop's replaceable steps.
struct IngestSteps {
  // Commits the whole batch, leaving it empty. Empty: ingest_batch.
  std::function<Result<void, ScanError>(std::vector<FingerprintedFile>& batch,
                                        ScanProgress& progress)>
      commit;
  std::chrono::nanoseconds link_interval = kLinkInterval;
  // The clock of the batch age and the link interval. Empty: the storage's.
  std::shared_ptr<const Clock> clock;
};

Result<void, ScanError> ingest_loop(const ScanContext& ctx, ScanMessageReceiver& receiver,
                                    ProgressSender& sender, ScanProgress& progress,
                                    LinkRunner& links, const ScanStages& stages,
                                    const IngestSteps& steps = {});

}  // namespace corvale::scan
