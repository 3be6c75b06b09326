// check_scanned_stamp: whether a claimed job's file still has the size and
// modification time recorded when it was scanned (the job lease's
// byte_size and mtime_ns), checked on a blocking task before the media
// worker client trusts the file.
//
// Failures are the Protocol kind of WorkerError:
//   "file_changed: scanned stamp no longer current"  size or time differ
//   "file_changed: " + the stamp error's text          the file cannot be
//       stamped (vanished: "filesystem error at …"; a folder, a link, a
//       FIFO, a socket or a device: "not a regular file, or a symbolic link: …")
//   the blocking task's own failure text               the task failed
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline constexpr std::string_view kScannedStampStale =
    "file_changed: scanned stamp no longer current";

// The check itself, on the calling thread.
Result<void, WorkerError> scanned_stamp_current(std::string_view path, int64_t byte_size,
                                                int64_t mtime_ns);

asio::awaitable<Result<void, WorkerError>> check_scanned_stamp(const jobs::JobLease& job);

}  // namespace corvale::worker
