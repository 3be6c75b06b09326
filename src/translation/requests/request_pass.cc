/*
 * Turns a scope into request times on media rows, then lets the jobs and the runner catch up.
 * Control runs in a fixed order: check the ids, lift the pause if needed, then either hand a list
 * of works to request_works or pick a time and write rows in batches. Job syncing and wakes come
 * after the last batch has committed, so they work from the finished rows.
 */
#include "translation/requests/request_pass.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog_ext/settings.h"
#include "storage/awaited.h"
#include "storage/id_list.h"
#include "translation/requests/request_model.h"
#include "translation/requests/resume_queue.h"
#include "translation/requests/scope_requests.h"
#include "translation/requests/work_request_pass.h"
#include "translation/requests/work_requests.h"

namespace corvale::translation::requests {

namespace {

// The works a scope names: none for one media item, a root or the library.
std::optional<std::vector<int64_t>> scope_work_list(const PrepareScope& scope,
                                                    const std::vector<int64_t>& checked) {
  // A media item takes precedence over any works in the same scope. An empty optional means "not a
  // works request", which differs from an empty list.
  if (scope.media_id) return std::nullopt;
  if (scope.work_ids) return checked;
  if (scope.work_id) return std::vector<int64_t>{*scope.work_id};
  return std::nullopt;
}

}  // namespace

asio::awaitable<Result<uint64_t, RequestError>> request_subtitles(storage::Storage storage,
                                                                  PrepareScope scope,
                                                                  RequestSteps steps) {
  std::vector<int64_t> checked;
  // The check comes before the pause is lifted, so a refusal leaves the queue as it was. It runs
  // even when media_id is set and the list would not be used.
  if (scope.work_ids) {
    auto ids = storage::check_id_list(*scope.work_ids);
    if (!ids) co_return Err{RequestError{storage::StorageError{std::move(ids).error()}}};
    checked = std::move(ids).value();
  }
  const auto works = scope_work_list(scope, checked);

  // Moving works that all wait already to the front leaves a pause alone.
  bool keep_pause = false;
  if (works && scope.front && !scope.only) {
    auto listed = listed_already(storage, *works);
    auto queued = co_await std::move(listed);
    if (!queued) co_return Err{RequestError{std::move(queued).error()}};
    keep_pause = *queued;
  }
  if (!keep_pause) {
    auto resume = resume_subtitles(storage);
    auto resumed = co_await std::move(resume);
    if (!resumed) co_return Err{std::move(resumed).error()};
  }
  // Works leave here, so the time choice, batches and follow-up steps below serve the other scopes
  // alone.
  if (works) {
    auto request = request_works(storage, *works, scope.front, scope.only, steps);
    co_return co_await std::move(request);
  }

  auto filtered = scope_media_filter(scope);
  if (!filtered) co_return Err{RequestError{storage::StorageError{std::move(filtered).error()}}};
  const ScopeFilter filter = std::move(filtered).value();
  auto stamp_read = bulk_ms(storage);
  auto old_stamp = co_await std::move(stamp_read);
  if (!old_stamp) co_return Err{RequestError{std::move(old_stamp).error()}};

  // Read once, so every batch of this request writes the same time.
  const int64_t now = stamp_ms(steps_clock(steps));
  int64_t time = now;
  std::optional<int64_t> restamp;
  // `*old_stamp` is the optional and `**old_stamp` its number. With an active stamp of 5000 and
  // now 9000, a library request writes 5000, while a root writes 9000 and passes 5000 as the stamp
  // to move. If the stamp equals now there is nothing to move, so restamp stays empty.
  if (filter.whole_library && *old_stamp) {
    time = **old_stamp;  // the new rows join the pending library-wide request
  } else if (filter.whole_library) {
    // Membership of the library-wide request is told by an equal time, so a fresh stamp must not
    // match a time some item already carries, or that item would count as part of it.
    auto free_read = prepare_subtitles_db(storage, now);
    auto free_time = co_await std::move(free_read);
    if (!free_time) co_return Err{RequestError{std::move(free_time).error()}};
    time = *free_time;
    // The stamp is stored before any row carries it; the other way round, the rows would read as
    // explicit requests in between. If the writes then fail, a stamp without rows does not count
    // as active.
    auto store = catalog_ext::settings::store_setting(
        storage, steps_clock_handle(steps), std::string(kBulkStampKey), json::Value(time));
    auto stored = co_await std::move(store);
    if (!stored) co_return Err{RequestError{std::move(stored).error()}};
  } else if (*old_stamp && **old_stamp != now) {
    restamp = *old_stamp;  // the scope's waiting bulk items move ahead
  }

  uint64_t total = 0;
  // Each round is its own write, and a full batch means more may be left. With a limit of 500,
  // 1200 matching rows take rounds of 500, 500 and 200, and exactly 1000 need a third round that
  // changes 0.
  for (;;) {
    auto write = storage::catalogue_write(
        storage, observed(steps, [filter, time, restamp](sqlite3* db, const Clock&) {
          return write_subtitle_requests(db, filter.sql, filter.params, time, restamp);
        }));
    auto changed = co_await std::move(write);
    if (!changed) co_return Err{RequestError{std::move(changed).error()}};
    total += *changed;
    if (*changed < kRequestRowLimit) break;
  }

  // These steps run even when total is 0.
  auto sync = sync_request_jobs(storage, steps);
  co_await std::move(sync);
  auto enqueue = enqueue_audio_on_pool(storage, steps);
  co_await std::move(enqueue);
  // The flag goes up before the wake, so a runner that wakes at once already finds it.
  run_step(steps.mark_queue_changed);
  run_step(steps.wake_translation);
  co_return total;
}

}  // namespace corvale::translation::requests
