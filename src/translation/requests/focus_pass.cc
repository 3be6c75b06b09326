#include "translation/requests/focus_pass.h"

#include <utility>

#include "storage/awaited.h"
#include "translation/requests/focus_writes.h"

namespace corvale::translation::requests {

using storage::StorageError;

asio::awaitable<Result<std::optional<int64_t>, RequestError>> focus_first_track(
    storage::Storage storage, int64_t work_id, RequestSteps steps) {
  auto write = storage::catalogue_write(
      storage, [work_id](sqlite3* db) { return pick_focus_track(db, work_id); });
  auto picked = co_await std::move(write);
  if (!picked) co_return Err{RequestError{std::move(picked).error()}};
  if (!*picked) co_return std::optional<int64_t>{};
  const int64_t media_id = **picked;
  run_step(steps.set_budget_focus, media_id);
  run_step(steps.store_playing_media, int64_t{0});
  if (steps.prioritize_media_translation) {
    // The focus stays set whatever this step answers. The step waits for
    // the writer, so it runs on the catalogue's blocking pool.
    auto raise = storage::catalogue_task(
        storage, [storage, steps, media_id](const auto&) -> Result<bool, StorageError> {
          return steps.prioritize_media_translation(storage, media_id).ok();
        });
    (void)co_await std::move(raise);
  }
  co_return std::optional<int64_t>{media_id};
}

}  // namespace corvale::translation::requests
