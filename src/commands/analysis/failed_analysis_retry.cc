#include "commands/analysis/failed_analysis_retry.h"

#include <string>
#include <utility>

#include "commands/partial_analysis.h"
#include "jobs/media_queue/failed_job_requeue.h"

namespace corvale::commands {

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

asio::awaitable<Result<int64_t, storage::StorageError>> retry_failed_analysis(
    storage::Storage storage, LibraryProgressPublisher progress, std::optional<int64_t> media_id,
    AnalysisServices services) {
  std::optional<std::string> digest = current_digest(services);
  auto call = jobs::requeue_failed_jobs_db(storage, std::move(digest), media_id);
  jobs::RequeueOutcome outcome = co_await std::move(call);
  if (outcome.error && outcome.requeued == 0) co_return Err{std::move(*outcome.error)};

  if (outcome.requeued > 0 || !media_id) {
    update_library_progress(
        progress,
        [](records::LibraryProgress& p) {
          if (is_partial_analysis(p.analysis_error)) p.analysis_error.reset();
        },
        false);
  }
  wake_analysis_runners(services);
  if (outcome.error) co_return Err{std::move(*outcome.error)};
  co_return outcome.requeued;
}

}  // namespace corvale::commands
