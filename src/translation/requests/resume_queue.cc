#include "translation/requests/resume_queue.h"

#include <optional>
#include <utility>

#include "jobs/media_queue/subtitle_controls.h"
#include "storage/awaited.h"

namespace corvale::translation::requests {

asio::awaitable<Result<void, RequestError>> resume_subtitles(storage::Storage storage) {
  // The store waits for the writer, so it runs as a blocking task. A lease
  // fault other than storage has no storage form: it comes back as its own
  // text.
  using Other = std::optional<RequestError>;
  auto task = storage::catalogue_task(
      storage, [storage](const auto&) -> Result<Other, storage::StorageError> {
        auto stored = jobs::store_subtitles_paused(storage, false);
        if (stored) return Other{};
        if (const auto* failed = stored.error().get_if<jobs::JobLeaseError::Storage>()) {
          return Err{failed->error};
        }
        return Other{job_request_error(stored.error())};
      });
  auto done = co_await std::move(task);
  if (!done) co_return Err{RequestError{std::move(done).error()}};
  if (*done) co_return Err{std::move(**done)};
  co_return Result<void, RequestError>{};
}

}  // namespace corvale::translation::requests
