/*
 * Runs queued scan requests one after another on a single thread and reports their course through
 * the context. Each request waits for the layout gate, is checked against the removal marks,
 * starts a scan, is watched until that scan ends and is then finished. While it watches, the
 * driver keeps emptying the channel into its own waiting list, which is served before the channel.
 * The activity record is shared with other threads, so it is locked in short blocks that end
 * before progress is published.
 */
#include "services/library_scan/library_scan.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "runtime/runtime.h"

namespace corvale::services {

namespace {

using records::LibraryProgress;
using records::LibraryStatus;

// How long one wait on the scan's progress lasts before the queue is looked
// at again; the ingest loop publishes every 50 ms or sooner anyway.
constexpr std::chrono::milliseconds kQueuePollInterval{25};

// The progress error shown for a scan record: its error text when that is
// not just the last file or walk error.
std::optional<std::string> progress_error(const scan::ScanProgress& p) {
  if (p.error_text && p.error_text != p.notice_text) return p.error_text;
  return std::nullopt;
}

// Removes one entry only, so a root listed twice stays listed for its second request: with pending
// 3 and roots 4, 7, 4, taking 4 leaves pending 2 and roots 7, 4. The count stops at 0.
void take_off_queue(LibraryProgress& p, int64_t root) {
  if (p.pending > 0) --p.pending;
  auto it = std::find(p.queued_roots.begin(), p.queued_roots.end(), root);
  if (it != p.queued_roots.end()) p.queued_roots.erase(it);
}

// The driver's own members are used by the thread in run() alone and need no lock; what other
// threads share is reached through `context_` and `options_`.
class Driver {
 public:
  Driver(LibraryScanContext context, ScanQueueReceiver queue, LibraryScanOptions options)
      : context_(std::move(context)), queue_(std::move(queue)), options_(std::move(options)) {
    clock_ = options_.clock ? options_.clock : context_.clock;
    if (!clock_) clock_ = system_clock();
  }

  void run() {
    while (auto request = next_request()) handle(*request);
  }

 private:
  // Requests already taken off the channel go first, and they are still served after the channel
  // has closed; only then does the loop end.
  std::optional<ScanRequest> next_request() {
    if (!waiting_.empty()) {
      ScanRequest request = std::move(waiting_.front());
      waiting_.pop_front();
      return request;
    }
    if (!queue_open_) return std::nullopt;
    auto request = queue_.receive();
    if (!request) queue_open_ = false;
    return request;
  }

  void step(const LibraryProgressChange& change, bool advance_generation = false) {
    context_.update_progress(change, advance_generation);
  }

  void handle(const ScanRequest& request) {
    const int64_t root = request.root_id;
    bool started_new = false;
    // A layout run under way finishes first; the request stays pending.
    const std::optional<runtime::SemaphorePermit> gate = hold_layout_gate();
    {
      auto activity = context_.activity->lock();
      // Checked after the wait for the gate, so a removal mark set during that wait still counts.
      // A broken lock also skips the request, since the marks cannot be read.
      if (activity.poisoned() || activity->removal_marks.count(root) > 0) {
        activity.lock().unlock();
        skip(request);
        return;
      }
      activity->running_root = root;
      activity->busy_path = request.path;
      // Taking the mark off makes any later scan of this root a rescan, which a new root may
      // interrupt; the present scan may not be.
      started_new = activity->new_root_marks.erase(root) > 0;
    }
    // One step for all of it, so no record shows the root running with the previous root's counts
    // or still queued.
    step([root](LibraryProgress& p) {
      p.status = LibraryStatus::Running;
      p.root_id = root;
      p.discovered = 0;
      p.indexed = 0;
      p.skipped = 0;
      p.probed = 0;
      p.probe_total = 0;
      p.error.reset();
      take_off_queue(p, root);
    });
    if (options_.unfinished) options_.unfinished->mark(root);

    Result<scan::ScanHandle, scan::ScanError> started = start_scan(request.path);
    if (!started.ok()) {
      std::string text = scan::to_string(started.error());
      step([&text](LibraryProgress& p) {
        p.status = LibraryStatus::Failed;
        p.probe_total = 0;
        p.error = text;
      });
      end_of_root(request);
      return;
    }
    scan::ScanHandle scan = std::move(started).value();
    {
      auto activity = context_.activity->lock();
      if (!activity.poisoned()) {
        activity->cancel = scan.cancel_flag();
        // Looks at the marks a second time: a removal mark set after the check above, but before
        // the flag was stored here, had no flag of this scan to raise.
        if (activity->removal_marks.count(root) > 0) scan.cancel();
      }
    }

    std::optional<ScanRequest> deferred = watch(scan, started_new);
    finish(request, scan, std::move(deferred));
  }

  // Waits for the layout gate's permit; none without a gate.
  std::optional<runtime::SemaphorePermit> hold_layout_gate() {
    if (!context_.layout_gate) return std::nullopt;
    // Turns the asynchronous grant into a blocking wait. The promise can only be moved, so it is
    // held by a shared pointer to keep the callback copyable.
    auto granted = std::make_shared<std::promise<std::optional<runtime::SemaphorePermit>>>();
    auto permit = granted->get_future();
    context_.layout_gate->async_acquire(
        [granted](std::optional<runtime::SemaphorePermit> p) { granted->set_value(std::move(p)); });
    return permit.get();
  }

  Result<scan::ScanHandle, scan::ScanError> start_scan(const std::filesystem::path& path) {
    // Made at first use and kept for later roots, so a driver that gets no request makes no
    // scanner.
    if (!scanner_) {
      Result<StartScan, scan::ScanError> made = make_scanner();
      if (!made.ok()) return Err{std::move(made).error()};
      scanner_ = std::move(made).value();
    }
    return (*scanner_)(path);
  }

  Result<StartScan, scan::ScanError> make_scanner() {
    if (options_.make_scanner) return options_.make_scanner(context_.storage);
    scan::ScanOptions defaults;
    defaults.max_change_retries = scan::kDefaultMaxChangeRetries;
    Result<scan::Scanner, scan::ScanError> scanner = scan::new_scanner(context_.storage, defaults);
    if (!scanner.ok()) return Err{std::move(scanner).error()};
    return StartScan([scanner = std::move(scanner).value()](const std::filesystem::path& root) {
      return scanner.start(root.string());
    });
  }

  // Follows the scan until its final value is seen or its channel closes;
  // meanwhile moves arriving requests into the waiting queue. Answers the
  // new root that interrupted the scan, if any.
  std::optional<ScanRequest> watch(scan::ScanHandle& scan, bool started_new) {
    std::optional<ScanRequest> deferred;
    Clock::Monotonic last_applied = clock_->monotonic();
    for (;;) {
      if (queue_open_) {
        // Read before the channel is emptied. In the other order, a request sent after the last
        // try_receive and followed by the close would be left behind, because a closed queue is
        // not looked at again.
        bool closed = queue_.closed();
        while (auto q = queue_.try_receive()) arrived(std::move(*q), scan, started_new, deferred);
        if (closed) queue_open_ = false;
      }
      // Once the queue is closed nothing can arrive, so the wait needs no timeout and ends only
      // with the scan's own progress.
      scan::ProgressWait wait = scan.progress().wait_changed(
          queue_open_ ? std::optional<std::chrono::nanoseconds>(kQueuePollInterval) : std::nullopt);
      // No final value was seen here; finish gets the outcome from scan.wait().
      if (wait == scan::ProgressWait::Closed) return deferred;
      if (wait == scan::ProgressWait::Timeout) continue;
      scan::ScanProgress status = scan.progress().latest();
      bool final_value = status.status != scan::ScanStatus::Running;
      Clock::Monotonic now = clock_->monotonic();
      // A running value 150 ms after the last applied one is dropped, not postponed; a later
      // change or the final value brings newer counts.
      if (!final_value && now - last_applied < kScanStatusInterval) continue;
      // Once a new root has interrupted the scan, an error may come from the cancellation and is
      // kept out of the record.
      bool show_error = !deferred.has_value();
      step(
          [&status, show_error](LibraryProgress& p) {
            p.discovered = status.discovered;
            p.indexed = status.indexed;
            p.probed = status.probe_jobs;
            // With 30 jobs and 12 waiting the total is 42; with none waiting it goes back to 0.
            p.probe_total = status.probe_waiting > 0 ? status.probe_jobs + status.probe_waiting : 0;
            if (show_error) p.error = progress_error(status);
          },
          true);
      last_applied = now;
      if (final_value) return deferred;
    }
  }

  void arrived(ScanRequest q, scan::ScanHandle& scan, bool started_new,
               std::optional<ScanRequest>& deferred) {
    bool is_new = false;
    {
      auto activity = context_.activity->lock();
      if (!activity.poisoned()) is_new = activity->new_root_marks.count(q.root_id) > 0;
    }
    // Only the first new root interrupts. If 8 and then 9 arrive as new during a rescan of 3, 8 is
    // deferred and 9 waits, and finish leaves the order 8, 3, 9.
    if (is_new && !started_new && !deferred) {
      deferred = std::move(q);
      scan.cancel();
    } else {
      waiting_.push_back(std::move(q));
    }
  }

  void finish(const ScanRequest& request, scan::ScanHandle& scan,
              std::optional<ScanRequest> deferred) {
    const int64_t root = request.root_id;
    // Waited for on every path, so the next scan never starts while this one still runs.
    Result<scan::ScanProgress, scan::ScanError> result = scan.wait();
    bool marked = false;
    {
      auto activity = context_.activity->lock();
      if (!activity.poisoned()) marked = activity->removal_marks.count(root) > 0;
    }
    // Comes before the removal check: an interrupted root that is also marked goes back in the
    // queue and is skipped when taken again.
    if (deferred) {
      waiting_.push_front(request);
      waiting_.push_front(std::move(*deferred));
      step([root](LibraryProgress& p) {
        // Undoes take_off_queue for the interrupted root alone; the new root has not been taken
        // yet and still counts as pending.
        ++p.pending;
        p.error.reset();
        if (std::find(p.queued_roots.begin(), p.queued_roots.end(), root) == p.queued_roots.end()) {
          p.queued_roots.insert(p.queued_roots.begin(), root);
        }
      });
      auto activity = context_.activity->lock();
      if (!activity.poisoned()) {
        activity->busy_path.reset();
        activity->cancel.reset();
      }
      return;
    }
    // The result is ignored here, so the cancellation of a marked root is not shown as a failure.
    if (marked) {
      step(
          [](LibraryProgress& p) {
            p.status = LibraryStatus::Completed;
            p.probe_total = 0;
            p.error.reset();
          },
          true);
    } else if (result.ok()) {
      const scan::ScanProgress& done = result.value();
      step(
          [&done](LibraryProgress& p) {
            p.status = LibraryStatus::Completed;
            p.discovered = done.discovered;
            p.indexed = done.indexed;
            // Set only at the end, so it stays 0 while the scan runs; 3 file errors and 1 walk
            // error give 4.
            p.skipped = done.file_errors + done.walk_errors;
            p.probed = done.probe_jobs;
            p.probe_total = 0;
            p.error = progress_error(done);
          },
          true);
      // Runs before end_of_root, so the unfinished mark and `busy_path` remain set during the
      // follow-up.
      follow_up(root);
    } else {
      std::string text = scan::to_string(result.error());
      step([&text](LibraryProgress& p) {
        p.status = LibraryStatus::Failed;
        p.probe_total = 0;
        p.error = text;
      });
    }
    end_of_root(request);
  }

  void follow_up(int64_t root) {
    if (!options_.after_scan) return;
    try {
      options_.after_scan(root);
    } catch (...) {
      // The follow-up step never fails the scan; its failure is only logged.
      runtime::report_task_failure("after_scan", runtime::describe_current_exception());
    }
  }

  void skip(const ScanRequest& request) {
    step([root = request.root_id](LibraryProgress& p) { take_off_queue(p, root); });
    forget_path(request.path);
    // A root interrupted earlier still carries its mark from that scan, so skipping it has to
    // clear the mark too.
    if (options_.unfinished) options_.unfinished->clear(request.root_id);
  }

  void forget_path(const std::filesystem::path& path) {
    auto paths = context_.queued_paths->lock();
    if (!paths.poisoned()) paths->erase(path);
  }

  // The root's scan has ended, one way or another: it no longer needs
  // scanning again at the next start.
  void end_of_root(const ScanRequest& request) {
    forget_path(request.path);
    if (options_.unfinished) options_.unfinished->clear(request.root_id);
    auto activity = context_.activity->lock();
    if (!activity.poisoned()) {
      activity->busy_path.reset();
      activity->cancel.reset();
    }
  }

  LibraryScanContext context_;
  ScanQueueReceiver queue_;
  LibraryScanOptions options_;
  std::shared_ptr<const Clock> clock_;
  std::deque<ScanRequest> waiting_;
  // Turns false once the channel is closed and emptied; `waiting_` may still hold requests then.
  bool queue_open_ = true;
  std::optional<StartScan> scanner_;
};

}  // namespace

void run_library_scan(LibraryScanContext context, ScanQueueReceiver queue,
                      LibraryScanOptions options) {
  Driver driver(std::move(context), std::move(queue), std::move(options));
  driver.run();
}

void start_library_scan(LibraryScanContext context, ScanQueueReceiver queue,
                        LibraryScanOptions options) {
  std::thread([context = std::move(context), queue = std::move(queue),
               options = std::move(options)]() mutable {
    // Linux allows 15 characters for a thread name; this one has 12.
    pthread_setname_np(pthread_self(), "library-scan");
    // An exception leaving a thread's function would terminate the process; here it is reported
    // and only the driver ends.
    try {
      run_library_scan(std::move(context), std::move(queue), std::move(options));
    } catch (...) {
      runtime::report_task_failure("run_library_scan", runtime::describe_current_exception());
    }
  }).detach();
}

}  // namespace corvale::services
