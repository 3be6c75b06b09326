/*
 * Holds a shared progress record and hands copies of it to a registered sink at a limited rate. An
 * update edits the record under the progress lock, copies it and passes the copy to the throttle,
 * which delivers it at once, schedules a delayed emission or leaves it to one already pending. The
 * progress, throttle and sink locks are taken one after another, each released before the next, so
 * a slow sink does not hold up readers of the record.
 */
#include "services/library_scan/library_progress.h"

#include <utility>

#include "runtime/runtime.h"

namespace corvale::services {

namespace {

using records::LibraryProgress;

void delayed_progress_emit(const LibraryProgressPublisher& publisher) {
  LibraryProgress copy;
  {
    auto guard = publisher.progress->lock();
    if (guard.poisoned()) return;  // pending stays set
    copy = *guard;
  }
  {
    auto guard = publisher.progress_throttle->lock();
    // A status change delivered during the delay has already cleared `pending`, which leaves this
    // run nothing to send.
    if (guard.poisoned() || !guard->pending) return;
    guard->pending = false;
    guard->last_emission = publisher.clock->monotonic();
    guard->last_status = library_status_text(copy.status);
  }
  deliver_to_sink(publisher, copy);
}

// Passes one published record through the throttle.
void throttle_progress(const LibraryProgressPublisher& publisher, const LibraryProgress& copy) {
  std::chrono::nanoseconds delay{};
  {
    auto guard = publisher.progress_throttle->lock();
    if (guard.poisoned()) {
      // With a broken throttle lock records still go out, only unthrottled; the lock is released
      // first so that the sink does not run under it.
      guard.lock().unlock();
      deliver_to_sink(publisher, copy);
      return;
    }
    Clock::Monotonic now = publisher.clock->monotonic();
    auto elapsed = now - guard->last_emission;
    // A clock that steps back would otherwise lengthen the delay: an elapsed time of -50 ms would
    // give 250 ms instead of 200.
    if (elapsed < Clock::Monotonic::duration::zero()) elapsed = Clock::Monotonic::duration::zero();
    std::string status = library_status_text(copy.status);
    if (status != guard->last_status || elapsed >= kProgressInterval) {
      guard->last_emission = now;
      guard->last_status = std::move(status);
      guard->pending = false;
      guard.lock().unlock();
      deliver_to_sink(publisher, copy);
      return;
    }
    // One timer per window is enough, since it reads the record when it fires and does not use the
    // copy passed here.
    if (guard->pending) return;
    guard->pending = true;
    // A change 50 ms after the last emission waits the remaining 150 ms.
    delay = std::chrono::duration_cast<std::chrono::nanoseconds>(kProgressInterval - elapsed);
  }
  // The delayed task holds the publisher alone, so a pending emission keeps
  // nothing else of the desktop process (the scan queue above all) open.
  publisher.schedule(delay, [held = publisher] { delayed_progress_emit(held); });
}

}  // namespace

std::string library_status_text(records::LibraryStatus status) {
  switch (status) {
    case records::LibraryStatus::Idle: return "idle";
    case records::LibraryStatus::Running: return "running";
    case records::LibraryStatus::Completed: return "completed";
    case records::LibraryStatus::Failed: return "failed";
    case records::LibraryStatus::Resuming: return "resuming";
  }
  // Reached only by a value outside the enumerators.
  return "idle";
}

LibraryProgressPublisher new_library_progress_publisher(std::shared_ptr<const Clock> clock,
                                                        Scheduler schedule) {
  if (!clock) clock = system_clock();
  if (!schedule) {
    schedule = [](std::chrono::nanoseconds delay, std::function<void()> fn) {
      runtime::post_after(delay, std::move(fn), "delayed_progress_emit");
    };
  }
  ProgressThrottle throttle;
  // Set back by one interval, so that the first record finds 200 ms elapsed and is not held back.
  throttle.last_emission = clock->monotonic() - kProgressInterval;
  return LibraryProgressPublisher{
      .progress = std::make_shared<PoisonMutex<LibraryProgress>>(),
      .progress_sink = std::make_shared<PoisonMutex<ProgressSink>>(),
      .progress_throttle = std::make_shared<PoisonMutex<ProgressThrottle>>(std::move(throttle)),
      .library_generation = std::make_shared<std::atomic<uint64_t>>(1),
      .clock = std::move(clock),
      .schedule = std::move(schedule),
  };
}

void set_progress_sink(const LibraryProgressPublisher& publisher, ProgressSink sink) {
  ProgressSink previous;
  {
    // Waits for a delivery in progress, because deliver_to_sink calls the sink under this same
    // lock.
    auto guard = publisher.progress_sink->lock();
    if (guard.poisoned()) return;
    previous = std::exchange(*guard, std::move(sink));
  }
  // The previous sink is released outside the lock.
}

std::optional<LibraryProgress> read_library_progress(const LibraryProgressPublisher& publisher) {
  auto guard = publisher.progress->lock();
  if (guard.poisoned()) return std::nullopt;
  return *guard;
}

void update_library_progress(const LibraryProgressPublisher& publisher,
                             const ProgressChange& change, bool advance_generation) {
  if (advance_generation) publisher.library_generation->fetch_add(1);
  LibraryProgress copy;
  {
    auto guard = publisher.progress->lock();
    if (guard.poisoned()) return;
    // Runs under the progress lock, so a change must not itself read or update the progress.
    if (change) change(*guard);
    guard->sequence += 1;
    // Loaded under the lock, so the generation never goes back from one sequence number to the
    // next, though it may include another caller's advance.
    guard->generation = publisher.library_generation->load();
    copy = *guard;
  }
  throttle_progress(publisher, copy);
}

void publish_library_progress(const LibraryProgressPublisher& publisher) {
  update_library_progress(publisher, nullptr, true);
}

void deliver_to_sink(const LibraryProgressPublisher& publisher, const LibraryProgress& record) {
  auto guard = publisher.progress_sink->lock();
  if (guard.poisoned()) return;
  if (*guard) (*guard)(record);
}

}  // namespace corvale::services
