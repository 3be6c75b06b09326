// retry_failed_analysis: puts the jobs of the failed-job selection
// (failed_job_selection.h) back into the queue, those of one media item or
// of the whole library, under the digest current when it starts.
//
//   int64_t n = TRY(co_await retry_failed_analysis(state.storage, state, std::nullopt));
//
// Each re-queued job becomes 'queued' with no lease, no error code, zero
// attempts, `next_attempt_ms` 0 and its fencing token one higher; nothing
// else of the row changes, and it leaves the selection.
//
// The jobs go back in batches (failed_job_requeue.h). Then, when any job
// was re-queued or no media item was named, the library progress is refreshed
// (a partial-analysis warning, commands/partial_analysis.h, is removed; `sequence`
// goes up by one; `generation` is the library generation, not advanced;
// delivered through the progress throttle; skipped when the progress lock is
// broken), and the media-analysis and translation runners are woken once
// each.
//
// A batch that fails ends the retry with its storage error; the batches
// committed before it stay committed, and when there were any the progress
// is still refreshed and the runners woken, so those jobs are taken up.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/analysis/analysis_services.h"
#include "commands/desktop_state.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands {

asio::awaitable<Result<int64_t, storage::StorageError>> retry_failed_analysis(
    storage::Storage storage, LibraryProgressPublisher progress, std::optional<int64_t> media_id,
    AnalysisServices services = {});

}  // namespace corvale::commands
