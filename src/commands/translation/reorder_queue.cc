#include "commands/translation/reorder_queue.h"

#include <utility>

#include "commands/command_errors.h"
#include "commands/focus_writes.h"
#include "storage/awaited.h"
#include "storage/id_list.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

asio::awaitable<Result<void, CommandError>> reorder_subtitle_queue(DesktopState state,
                                                                   std::vector<int64_t> work_ids,
                                                                   SubtitleSteps steps) {
  auto checked = storage::check_id_list(work_ids);
  if (!checked) co_return Err{storage_error_code(std::move(checked).error())};
  const int64_t focus_read = steps.budget_focus ? steps.budget_focus() : 0;
  auto read = requests::reorder_queue_db(state.storage, std::move(checked).value(),
                                         focus_read > 0 ? focus_read : 0);
  auto plan = co_await std::move(read);
  if (!plan) co_return Err{storage_error_code(std::move(plan).error())};
  if (plan->pairs.empty()) co_return Result<void, CommandError>{};

  auto write =
      write_pair_slices(state, plan->pairs, kQueueTimePairs, steps, &requests::write_queue_times);
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};

  if (plan->new_head && !(steps.foreground_active && steps.foreground_active())) {
    auto focus = focus_first_track(state, *plan->new_head, steps);
    auto focused = co_await std::move(focus);
    if (!focused) co_return Err{std::move(focused).error()};
    auto enqueue = enqueue_audio_on_pool(state.storage, steps);
    co_await std::move(enqueue);
  }
  announce_requests_changed(steps);
  co_return Result<void, CommandError>{};
}

}  // namespace corvale::commands::translation
