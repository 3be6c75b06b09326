#include "worker/media_supervisor/urgent_work.h"

#include <optional>
#include <string>

#include "jobs/lease/job_time.h"
#include "jobs/media_queue/media_queries.h"
#include "resources_budget/budget.h"
#include "runtime/blocking.h"

namespace corvale::worker {
namespace {

// One query on a blocking task; a failure of the task itself is a storage
// error carrying its text.
template <class F>
asio::awaitable<Result<bool, WorkerError>> ask(F query) {
  std::optional<Result<bool, jobs::JobLeaseError>> answer;
  try {
    answer.emplace(co_await runtime::run_blocking(std::move(query)));
  } catch (const runtime::BlockingTaskFailed& e) {
    answer.emplace(
        Err{jobs::job_lease_error(storage::StorageError{storage::BlockingTask{e.what()}})});
  }
  if (!answer->ok()) co_return Err{to_worker_error(std::move(*answer).error())};
  co_return **answer;
}

}  // namespace

asio::awaitable<Result<bool, WorkerError>> urgent_media_work_waiting(
    const MediaSupervisor& supervisor, const jobs::JobLease& job, bool skip_all, bool skip_fast) {
  if (skip_all) co_return false;
  const int64_t focus = resources_budget::budget_focus();
  const int64_t now = jobs::unix_time_ms(*supervisor.storage.engine().clock);
  if (focus > 0) {
    // Named tasks: GCC 12 destroys lambda temporaries of a co_await
    // expression twice.
    auto focus_test = [&storage = supervisor.storage, &job, focus, now] {
      return jobs::focus_waiting(storage, job.stage, job.config_digest, focus, job.file_id, now);
    };
    auto waiting = co_await ask(std::move(focus_test));
    if (!waiting.ok() || *waiting) co_return waiting;
  }
  if (skip_fast) co_return false;
  auto fast_test = [&storage = supervisor.storage, &job, now] {
    return jobs::fast_waiting(storage, job.stage, job.config_digest, job.file_id, now);
  };
  co_return co_await ask(std::move(fast_test));
}

}  // namespace corvale::worker
