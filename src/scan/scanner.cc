#include "scan/scanner.h"

#include <cerrno>
#include <map>
#include <utility>

#include "base/poison_mutex.h"
#include "scan/paths.h"

namespace corvale::scan {

namespace {

using RunningFlag = std::shared_ptr<std::atomic<bool>>;
using Registry = PoisonMutex<std::map<std::string, std::weak_ptr<std::atomic<bool>>>>;

Registry& scanner_registry() {
  static Registry registry;
  return registry;
}

}  // namespace

Result<ScanProgress, ScanError> ScanThread::join() {
  if (!task_) return Err{ScanError{WorkerStopped{}}};
  std::optional<Result<ScanProgress, ScanError>> result = task_->join();
  task_.reset();
  if (!result) return Err{ScanError{WorkerPanicked{}}};
  return std::move(*result);
}

Result<std::unique_ptr<ScanThread>, int> start_scan_thread(std::string_view name,
                                                           ScanThread::Body body) {
  auto task = TaskThread<Result<ScanProgress, ScanError>>::start(name, std::move(body));
  if (!task.ok()) return Err{task.error()};
  return std::make_unique<ScanThread>(std::move(task).value());
}

ScanHandle::ScanHandle(ProgressReceiver progress, CancelFlag cancel,
                       std::unique_ptr<ScanThread> thread)
    : progress_(std::move(progress)), cancel_(std::move(cancel)), thread_(std::move(thread)) {}

Result<ScanProgress, ScanError> ScanHandle::wait() {
  if (!thread_) return Err{ScanError{WorkerStopped{}}};
  std::unique_ptr<ScanThread> thread = std::move(thread_);
  return thread->join();
}

Result<Scanner, ScanError> new_scanner(storage::Storage storage, ScanOptions options,
                                       std::optional<ScanStages> stages) {
  if (options.max_change_retries > kLargestMaxChangeRetries) {
    return Err{ScanError{InvalidConfig{"max_change_retries must be <=8"}}};
  }
  RunningFlag flag;
  {
    auto guard = scanner_registry().lock();
    if (guard.poisoned()) return Err{ScanError{WorkerPanicked{}}};
    for (auto it = guard->begin(); it != guard->end();) {
      it = it->second.expired() ? guard->erase(it) : std::next(it);
    }
    std::string key = normalize_path(storage.path());
    auto found = guard->find(key);
    if (found != guard->end()) flag = found->second.lock();
    if (!flag) {
      flag = std::make_shared<std::atomic<bool>>(false);
      (*guard)[key] = flag;
    }
  }
  return Scanner(std::move(storage), std::move(options),
                 stages ? std::move(*stages) : default_scan_stages(), std::move(flag));
}

size_t scanner_registry_size() {
  auto guard = scanner_registry().lock();
  size_t live = 0;
  for (const auto& [key, flag] : *guard) live += flag.expired() ? 0 : 1;
  return live;
}

Result<ScanHandle, ScanError> Scanner::start(std::string_view root) const {
  bool expected = false;
  if (!running_->compare_exchange_strong(expected, true)) {
    return Err{ScanError{AlreadyRunning{}}};
  }
  RunningGuard guard(running_);
  CancelFlag cancel = make_cancel_flag();
  auto [sender, receiver] = new_progress_channel(ScanProgress{});
  std::string root_copy(root);
  // The body owns the guard and the sender: whether it runs or not, they
  // are released with it (running flag clear, channel closed).
  auto inputs = std::make_shared<std::tuple<RunningGuard, ProgressSender>>(std::move(guard),
                                                                           std::move(sender));
  auto thread = start_scan_thread(
      "media-scan-ingest",
      [storage = storage_, root_copy, options = options_, stages = stages_, cancel,
       inputs]() mutable -> Result<ScanProgress, ScanError> {
        auto [guard, sender] = std::move(*inputs);
        inputs.reset();
        return scan_thread_main(std::move(storage), std::move(root_copy), std::move(options),
                                std::move(stages), std::move(guard), std::move(cancel),
                                std::move(sender));
      });
  if (!thread.ok()) {
    inputs.reset();
    return Err{io_failure(root, thread.error())};
  }
  return ScanHandle(std::move(receiver), std::move(cancel), std::move(thread).value());
}

Result<ScanProgress, ScanError> scan_thread_main(storage::Storage storage, std::string root,
                                                 ScanOptions options,
                                                 std::shared_ptr<const ScanStages> stages,
                                                 RunningGuard running, CancelFlag cancel,
                                                 ProgressSender sender) {
  ScanProgress progress;
  Result<void, ScanError> outcome =
      run_scan(storage, root, options, *stages, cancel, sender, progress);
  if (outcome.ok()) {
    progress.status = ScanStatus::Completed;
  } else {
    progress.error_text = to_string(outcome.error());
    progress.status = outcome.error().is<Cancelled>() ? ScanStatus::Cancelled : ScanStatus::Failed;
  }
  sender.publish(progress);
  running.release();
  sender.close();
  if (!outcome.ok()) return Err{std::move(outcome).error()};
  return progress;
}

}  // namespace corvale::scan
