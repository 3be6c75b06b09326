/*
 * Compares a file's present stamp with the one recorded in its job lease, either directly or
 * through the blocking pool, and reports each failure as a protocol error.
 */
#include "worker/supervisor/scanned_stamp.h"

#include <optional>
#include <string>

#include "runtime/blocking.h"
#include "scan/file_stamp.h"

namespace corvale::worker {

Result<void, WorkerError> scanned_stamp_current(std::string_view path, int64_t byte_size,
                                                int64_t mtime_ns) {
  auto stamp = scan::stat_file_stamp(path);
  if (!stamp.ok()) return Err{protocol_error("file_changed: " + scan::to_string(stamp.error()))};
  // Both values must match exactly: a file rewritten with the same size but a time one nanosecond
  // later is stale.
  if (stamp->byte_size != byte_size || stamp->mtime_ns != mtime_ns)
    return Err{protocol_error(std::string(kScannedStampStale))};
  return {};
}

// The coroutine starts only when awaited and holds `job` by reference, so the lease must still
// exist then.
asio::awaitable<Result<void, WorkerError>> check_scanned_stamp(const jobs::JobLease& job) {
  // A named task: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto task = [path = job.path, size = job.byte_size, mtime = job.mtime_ns] {
    return scanned_stamp_current(path, size, mtime);
  };
  // Filled either by the finished check or by the handler, so both paths share one return.
  std::optional<Result<void, WorkerError>> checked;
  try {
    checked.emplace(co_await runtime::run_blocking(std::move(task)));
  } catch (const runtime::BlockingTaskFailed& e) {
    checked.emplace(Err{protocol_error(e.what())});
  }
  co_return std::move(*checked);
}

}  // namespace corvale::worker
