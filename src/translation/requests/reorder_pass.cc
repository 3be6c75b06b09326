/*
 * Runs a reorder in a fixed order: check the list, plan on a read, write the new times in slices,
 * move the focus if the plan names a new head, then announce the change. Each step starts only
 * after the one before has succeeded, so a failed plan leaves the stored times untouched.
 */
#include "translation/requests/reorder_pass.h"

#include <utility>

#include "storage/id_list.h"
#include "translation/requests/focus_pass.h"
#include "translation/requests/reorder_queue.h"
#include "translation/requests/slice_writes.h"

namespace corvale::translation::requests {

asio::awaitable<Result<void, RequestError>> reorder_subtitle_queue(storage::Storage storage,
                                                                   std::vector<int64_t> work_ids,
                                                                   RequestSteps steps) {
  auto checked = storage::check_id_list(work_ids);
  if (!checked) co_return Err{RequestError{storage::StorageError{std::move(checked).error()}}};
  // The plan needs the focus because the queue order, and so the current head, is relative to it.
  const int64_t focus_read = steps.budget_focus ? steps.budget_focus() : 0;
  auto read =
      reorder_queue_db(storage, std::move(checked).value(), focus_read > 0 ? focus_read : 0);
  auto plan = co_await std::move(read);
  if (!plan) co_return Err{RequestError{std::move(plan).error()}};
  if (plan->pairs.empty()) co_return Result<void, RequestError>{};

  auto write = write_pair_slices(storage, plan->pairs, kQueueTimePairs, steps, &write_queue_times);
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};

  // Asked after the writes, so playback that began while they ran also keeps the focus where it
  // is.
  if (plan->new_head && !(steps.foreground_active && steps.foreground_active())) {
    auto focus = focus_first_track(storage, *plan->new_head, steps);
    auto focused = co_await std::move(focus);
    if (!focused) co_return Err{std::move(focused).error()};
    auto enqueue = enqueue_audio_on_pool(storage, steps);
    co_await std::move(enqueue);
  }
  announce_requests_changed(steps);
  co_return Result<void, RequestError>{};
}

}  // namespace corvale::translation::requests
