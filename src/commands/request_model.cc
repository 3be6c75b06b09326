#include "commands/request_model.h"

#include <utility>

#include "commands/command_errors.h"
#include "commands/subtitle_steps.h"
#include "jobs/media_queue/subtitle_controls.h"
#include "storage/awaited.h"

namespace corvale::commands::translation {

using storage::StorageError;

asio::awaitable<Result<void, CommandError>> resume_subtitles(DesktopState state) {
  // The store waits for the writer, so it runs as a blocking task. A lease
  // fault other than storage has no storage form: it comes back as its own
  // command error.
  using Other = std::optional<CommandError>;
  auto task = storage::catalogue_task(
      state.storage, [storage = state.storage](const auto&) -> Result<Other, StorageError> {
        auto stored = jobs::store_subtitles_paused(storage, false);
        if (stored) return Other{};
        if (const auto* failed = stored.error().get_if<jobs::JobLeaseError::Storage>()) {
          return Err{failed->error};
        }
        return Other{job_command_error(stored.error())};
      });
  auto done = co_await std::move(task);
  if (!done) co_return Err{storage_error_code(std::move(done).error())};
  if (*done) co_return Err{std::move(**done)};
  co_return Result<void, CommandError>{};
}

}  // namespace corvale::commands::translation
