// Catalogue work of the media client awaited from its task: `fn` runs on the
// runtime's blocking pool (never on a runtime thread, and apart from the
// catalogue's own read pool, on which the lease calls must not wait) and
// its error becomes the Job kind of WorkerError. `fn` returns a Result whose
// error is a JobLeaseError or a StorageError (the lease conversion rule
// applies: a lost lease is CasMismatch). A task that failed in itself is the
// storage error BlockingTask ("blocking task failed: " + its text).
//
//   auto read = job_task([&storage, id] { return jobs::committed_chunks(storage, id); });
//   CO_TRY(auto done, co_await std::move(read));
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "runtime/blocking.h"
#include "storage/storage_error.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline WorkerError job_call_error(jobs::JobLeaseError e) { return to_worker_error(std::move(e)); }
inline WorkerError job_call_error(storage::StorageError e) {
  return to_worker_error(jobs::job_lease_error(std::move(e)));
}

template <class F>
using JobTaskValue = typename std::invoke_result_t<F&>::value_type;

template <class F>
asio::awaitable<Result<JobTaskValue<F>, WorkerError>> job_task(F fn) {
  using Answer = std::invoke_result_t<F&>;
  std::optional<Answer> answer;
  std::optional<WorkerError> failed;
  try {
    auto call = runtime::run_blocking(std::move(fn));
    answer.emplace(co_await std::move(call));
  } catch (const runtime::BlockingTaskFailed& e) {
    failed = job_call_error(storage::StorageError{storage::BlockingTask{e.what()}});
  }
  if (failed) co_return Err{std::move(*failed)};
  if (!answer->ok()) co_return Err{job_call_error(std::move(*answer).error())};
  if constexpr (std::is_void_v<JobTaskValue<F>>) {
    co_return Result<void, WorkerError>{};
  } else {
    co_return std::move(*answer).value();
  }
}

}  // namespace corvale::worker
