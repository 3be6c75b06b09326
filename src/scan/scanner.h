// The library scanner: one scan of one root folder at a time per catalogue,
// run on threads of its own.
//
//   Scanner scanner = TRY(new_scanner(storage, ScanOptions{}));
//   ScanHandle scan = TRY(scanner.start("/music"));     // returns at once
//   while (scan.progress().wait_changed() == ProgressWait::Changed) {
//     ScanProgress p = scan.progress().latest();          // status Running until the last value
//     if (p.status != ScanStatus::Running) break;
//   }
//   scan.cancel();                                        // optional: stop at the next check
//   Result<ScanProgress, ScanError> done = scan.wait();   // joins the scan thread
//
// Threads of one scan, each with the default stack:
//   media-scan-ingest       run_scan: root checks, exclusions, root
//                           registration, the ingest loop (every catalogue
//                           write of the scan), the end-of-scan steps;
//   media-scan-fingerprint  the walk and the fingerprints (walk_thread.h);
//   media-scan-link         probe jobs of files already committed, started
//                           by the ingest loop at most once per 3 s
//                           (ingest_loop.h).
//
// Every scanner of one catalogue file (keyed by the storage path, compared
// component by component) shares one running flag: while a scan of that
// catalogue runs, start() fails with "scanner is already running". The flag
// is cleared after the scan's final progress value is published and before
// the progress channel closes, so a reader that saw the final value and
// joined the thread can start the next scan at once.
//
// The progress record is written only by the scan thread and published as
// whole copies; the final value is the only one whose status is not
// Running. The cancel flag is a plain atomic boolean that every thread of
// the scan polls; whatever was committed before it was seen stays.
#pragma once  // Map: docs/architecture.md#scan

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/task_thread.h"
#include "scan/progress_channel.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"
#include "scan/scan_stages.h"
#include "storage/storage.h"

namespace corvale::scan {

// One thread of a scan and its result. The body's return value is kept; a
// body that ends by an exception leaves no result, and join() then answers
// WorkerPanicked.
class ScanThread {
 public:
  using Body = std::function<Result<ScanProgress, ScanError>()>;
  explicit ScanThread(std::unique_ptr<TaskThread<Result<ScanProgress, ScanError>>> task)
      : task_(std::move(task)) {}

  // Waits for the thread to end and answers its result (once; a second
  // call answers WorkerStopped).
  Result<ScanProgress, ScanError> join();

 private:
  std::unique_ptr<TaskThread<Result<ScanProgress, ScanError>>> task_;
};

// Starts `body` on a new thread named `name` (cut to the system's 15
// bytes). Fails with the system's errno when no thread can be created.
Result<std::unique_ptr<ScanThread>, int> start_scan_thread(std::string_view name,
                                                           ScanThread::Body body);

// The caller's hold on one running scan.
class ScanHandle {
 public:
  ScanHandle(ProgressReceiver progress, CancelFlag cancel, std::unique_ptr<ScanThread> thread);
  ScanHandle(ScanHandle&&) noexcept = default;
  ScanHandle& operator=(ScanHandle&&) noexcept = default;

  // The receiving end of the scan's progress channel.
  ProgressReceiver& progress() { return progress_; }
  // The scan's cancel flag (shared with every thread of the scan).
  const CancelFlag& cancel_flag() const { return cancel_; }
  // Asks the scan to stop at its next check.
  void cancel() const { cancel_->store(true, std::memory_order_relaxed); }

  // Joins the scan thread (blocking: call it off the task runtime) and
  // answers the final statistics (the status field is Completed) or the
  // error that ended the scan. "scan worker panicked" when the thread ended
  // by an unhandled failure; "scan worker stopped unexpectedly" when the
  // thread was joined before.
  Result<ScanProgress, ScanError> wait();

 private:
  ProgressReceiver progress_;
  CancelFlag cancel_;
  std::unique_ptr<ScanThread> thread_;
};

// Sets the running flag back to false when destroyed (moved-from: nothing).
class RunningGuard {
 public:
  explicit RunningGuard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  RunningGuard(RunningGuard&& o) noexcept : flag_(std::move(o.flag_)) {}
  RunningGuard& operator=(RunningGuard&&) = delete;
  ~RunningGuard() { release(); }
  void release() {
    if (flag_) flag_->store(false);
    flag_.reset();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

class Scanner {
 public:
  // Starts one scan of `root` (the path as the caller has it). Fails with
  // "scanner is already running" while a scan of the same catalogue runs,
  // or with the filesystem error for `root` when the scan thread cannot be
  // created (the running flag is then clear again).
  Result<ScanHandle, ScanError> start(std::string_view root) const;

  const std::shared_ptr<std::atomic<bool>>& running_flag() const { return running_; }
  const ScanOptions& options() const { return options_; }

 private:
  friend Result<Scanner, ScanError> new_scanner(storage::Storage, ScanOptions,
                                                std::optional<ScanStages>);
  Scanner(storage::Storage storage, ScanOptions options, ScanStages stages,
          std::shared_ptr<std::atomic<bool>> running)
      : storage_(std::move(storage)),
        options_(std::move(options)),
        stages_(std::make_shared<const ScanStages>(std::move(stages))),
        running_(std::move(running)) {}

  storage::Storage storage_;
  ScanOptions options_;
  std::shared_ptr<const ScanStages> stages_;
  std::shared_ptr<std::atomic<bool>> running_;
};

// A scanner of the storage's catalogue. Fails with
//   "invalid scan configuration: max_change_retries must be <=8"
// when the options ask for more than 8 retries, and with "scan worker
// panicked" when the process-wide scanner registry is broken. `stages`
// defaults to default_scan_stages().
Result<Scanner, ScanError> new_scanner(storage::Storage storage, ScanOptions options,
                                       std::optional<ScanStages> stages = std::nullopt);

// The number of live entries in the scanner registry (for tests).
size_t scanner_registry_size();

// The scan thread's run (media-scan-ingest): checks and canonicalises the
// root, loads the exclusions, registers the root, runs the walk thread and
// the ingest loop, then the end-of-scan steps. `progress` is the record it
// keeps; copies go out through `sender`. Success or the error that ended
// the scan; the cancel flag set at the end gives the cancellation error.
Result<void, ScanError> run_scan(const storage::Storage& storage, std::string_view root,
                                 const ScanOptions& options, const ScanStages& stages,
                                 const CancelFlag& cancel, ProgressSender& sender,
                                 ScanProgress& progress);

// The body of media-scan-ingest around run_scan: sets the final status and
// error text, publishes the final value, releases `running`, closes the
// channel, and answers the final record or the error.
Result<ScanProgress, ScanError> scan_thread_main(storage::Storage storage, std::string root,
                                                 ScanOptions options,
                                                 std::shared_ptr<const ScanStages> stages,
                                                 RunningGuard running, CancelFlag cancel,
                                                 ProgressSender sender);

}  // namespace corvale::scan
