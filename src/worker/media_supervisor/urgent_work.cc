/*
 * Answers whether other media work should go before the held job, by asking the job store first
 * about the focus media and then about fast work. The first overload reads the current focus from
 * the budget and passes it to the second, which does the asking.
 */
#include "worker/media_supervisor/urgent_work.h"

#include "jobs/lease/job_time.h"
#include "jobs/media_queue/media_queries.h"
#include "resources_budget/budget.h"
#include "worker/media_supervisor/job_task.h"

namespace corvale::worker {

asio::awaitable<Result<bool, WorkerError>> urgent_media_work_waiting(
    const MediaSupervisor& supervisor, const jobs::JobLease& job, bool skip_all, bool skip_fast) {
  auto check = urgent_media_work_waiting(supervisor, job, skip_all, skip_fast,
                                         resources_budget::budget_focus());
  co_return co_await std::move(check);
}

asio::awaitable<Result<bool, WorkerError>> urgent_media_work_waiting(
    const MediaSupervisor& supervisor, const jobs::JobLease& job, bool skip_all, bool skip_fast,
    int64_t focus) {
  // Returns before the clock or the storage is touched.
  if (skip_all) co_return false;
  const int64_t now = jobs::unix_time_ms(*supervisor.storage.engine().clock);
  if (focus > 0) {
    // Named tasks: GCC 12 destroys lambda temporaries of a co_await
    // expression twice.
    auto focus_test = [&storage = supervisor.storage, &job, focus, now] {
      return jobs::focus_waiting(storage, job.stage, job.config_digest, focus, job.file_id, now);
    };
    auto ask = job_task(std::move(focus_test));
    auto waiting = co_await std::move(ask);
    // A failed query or a yes ends the check here; only a no goes on to the fast test.
    if (!waiting.ok() || *waiting) co_return waiting;
  }
  // Placed after the focus test, so skip_fast alone still lets focus work be found.
  if (skip_fast) co_return false;
  auto fast_test = [&storage = supervisor.storage, &job, now] {
    return jobs::fast_waiting(storage, job.stage, job.config_digest, job.file_id, now);
  };
  auto ask = job_task(std::move(fast_test));
  co_return co_await std::move(ask);
}

}  // namespace corvale::worker
