/*
 * Puts withdrawn requests back from the rows remembered under a work or media key. The rows are
 * taken from that memory, written in chunks, and handed back from the failing chunk onward if a
 * write fails. The focus is picked once before the first chunk and passed to every chunk, but the
 * budget learns of it after all chunks have committed. Job syncing and wakes follow last.
 */
#include "translation/requests/restore_pass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "storage/awaited.h"
#include "storage/id_list.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/restore_writes.h"
#include "translation/requests/withdrawn_requests.h"

namespace corvale::translation::requests {

namespace {

Result<RestoreKey, storage::Refusal> choose_key(std::optional<int64_t> work_id,
                                                std::optional<int64_t> media_id) {
  // A given work id decides alone: work 0 with media 7 is refused and does not fall back to the
  // media item.
  if (work_id) {
    if (*work_id < 1) return Err{storage::Refusal{storage::kInvalidWorks}};
    return RestoreKey{RestoreKind::Work, *work_id};
  }
  if (media_id && *media_id >= 1) return RestoreKey{RestoreKind::Media, *media_id};
  return Err{storage::Refusal{storage::kInvalidWorks}};
}

}  // namespace

asio::awaitable<Result<uint64_t, RequestError>> restore_subtitle_request(
    storage::Storage storage, std::optional<int64_t> work_id, std::optional<int64_t> media_id,
    RequestSteps steps) {
  auto chosen = choose_key(work_id, media_id);
  if (!chosen) co_return Err{RequestError{storage::StorageError{std::move(chosen).error()}}};
  const RestoreKey key = *chosen;
  // The key is checked before anything is taken, so a refused call loses no remembered rows.
  // Nothing remembered is a plain 0, with no write.
  auto taken = take_withdrawn_requests(key);
  if (!taken) co_return uint64_t{0};
  const std::vector<WantedRow> rows = std::move(*taken);

  std::optional<int64_t> focus;
  // The old focus returns only when nobody holds it now, so a focus chosen since the withdrawal is
  // kept. An unset reader, or a value below 1, counts as free.
  const bool focus_free = !steps.budget_focus || steps.budget_focus() < 1;
  if (focus_free) {
    auto held = std::find_if(rows.begin(), rows.end(),
                             [](const WantedRow& row) { return row.subtitle_wanted == 2; });
    if (held != rows.end()) focus = held->id;
  }

  uint64_t total = 0;
  // Each chunk commits on its own. If the chunk size were 500, 1200 rows would go as 0 to 499, 500
  // to 999 and 1000 to 1199, with the min keeping the last range inside the list.
  for (size_t start = 0; start < rows.size(); start += kRestoreChunkRows) {
    const size_t end = std::min(start + kRestoreChunkRows, rows.size());
    // Copied and not moved, because `rows` must stay whole for the failure path.
    std::vector<WantedRow> chunk(rows.begin() + static_cast<std::ptrdiff_t>(start),
                                 rows.begin() + static_cast<std::ptrdiff_t>(end));
    auto write = storage::catalogue_write(
        storage, observed(steps, [chunk, focus](sqlite3* db, const Clock&) {
          return restore_request_rows(db, chunk, focus);
        }));
    auto changed = co_await std::move(write);
    if (!changed) {
      // The failed chunk rolled back: it and the chunks after it can be
      // tried again.
      remember_withdrawn_requests(
          key,
          std::vector<WantedRow>(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.end()));
      // Chunks before this one stay committed, and the steps after the loop do not run.
      co_return Err{RequestError{std::move(changed).error()}};
    }
    total += *changed;
  }
  // No row changed, so the focus, the jobs and the runners are left alone.
  if (total == 0) co_return uint64_t{0};

  if (focus) {
    run_step(steps.set_budget_focus, *focus);
    if (steps.prioritize_media_translation) {
      // Raising the jobs takes storage and may block, so it runs on the pool. Its failure is
      // dropped: the requests are already restored.
      auto raise =
          on_blocking_pool(storage, [storage, steps, id = *focus]() -> std::optional<RequestError> {
            (void)steps.prioritize_media_translation(storage, id);
            return std::nullopt;
          });
      (void)co_await std::move(raise);
    }
  }
  auto sync = sync_request_jobs(storage, steps);
  co_await std::move(sync);
  auto enqueue = enqueue_audio_on_pool(storage, steps);
  co_await std::move(enqueue);
  // Comes last, so the runners wake after the job syncs have had their turn.
  announce_requests_changed(steps);
  co_return total;
}

}  // namespace corvale::translation::requests
