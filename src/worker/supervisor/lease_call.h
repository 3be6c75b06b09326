// lease_call(task): runs one job-store call (claim, heartbeat, requeue,
// fail) on the runtime's blocking pool and awaits its Result; a blocking
// task that itself fails is the Storage kind of the lease error ("blocking
// task failed: ...").
//
//   auto task = [&storage, &job, now] { return jobs::requeue_job(storage, job, now); };
//   auto call = lease_call(std::move(task));      // a named local, for g++ 12
//   auto requeued = co_await std::move(call);
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

#include "jobs/lease/job_lease.h"
#include "runtime/blocking.h"
#include "storage/storage_error.h"

namespace corvale::worker {

template <class F>
asio::awaitable<std::invoke_result_t<F&>> lease_call(F task) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> answer;
  try {
    answer.emplace(co_await runtime::run_blocking(std::move(task)));
  } catch (const runtime::BlockingTaskFailed& e) {
    answer.emplace(
        Err{jobs::job_lease_error(storage::StorageError{storage::BlockingTask{e.what()}})});
  }
  co_return std::move(*answer);
}

}  // namespace corvale::worker
