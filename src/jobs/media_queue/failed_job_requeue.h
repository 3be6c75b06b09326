// The re-queue of the failed-job selection (failed_job_selection.h): puts
// the selected jobs back into the queue in batches, each batch one write
// transaction with the 50 ms budget, until a batch changes none.
//
//   RequeueOutcome outcome = co_await requeue_failed_jobs_db(storage, digest, std::nullopt);
//
// Each re-queued job becomes 'queued' with no lease, no error code, zero
// attempts, `next_attempt_ms` 0 and its fencing token one higher; nothing
// else of the row changes, and it leaves the selection. A batch takes at
// most `batch` ids of the selection: a library-wide failure of many
// thousands of jobs would not fit one transaction's budget. A batch that
// fails ends the re-queue with its storage error; the batches committed
// before it stay committed and are counted.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

inline constexpr int64_t kRetryBatch = 500;

struct RequeueOutcome {
  int64_t requeued = 0;                        // jobs re-queued by the committed batches
  std::optional<storage::StorageError> error;  // the failed batch's, if one failed
};

// The batches alone: `digest` and `media_id` are ?1 and ?2 of the selection.
asio::awaitable<RequeueOutcome> requeue_failed_jobs_db(storage::Storage storage,
                                                       std::optional<std::string> digest,
                                                       std::optional<int64_t> media_id,
                                                       int64_t batch = kRetryBatch);

}  // namespace corvale::jobs
