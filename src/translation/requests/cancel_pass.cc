/*
 * Withdraws subtitle requests in repeated short write transactions and returns how many rows
 * changed. A library scope takes its own path, keyed by the stored bulk stamp. Any other scope
 * becomes an SQL predicate, and its passes also collect rows for the undo and note whether the
 * focus was hit. Both paths end in the same job syncs and wakes, which a failed read or pass
 * skips.
 */
#include "translation/requests/cancel_pass.h"

#include <string>
#include <utility>
#include <vector>

#include "storage/awaited.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/request_model.h"
#include "translation/requests/withdraw_writes.h"
#include "translation/requests/work_requests.h"

namespace corvale::translation::requests {

// media_id wins when both fields are given. An empty list, or one of two ids, yields no key, so
// nothing is remembered for that cancel.
std::optional<RestoreKey> restore_key_of(const PrepareScope& scope) {
  if (scope.media_id) return RestoreKey{RestoreKind::Media, *scope.media_id};
  if (scope.work_ids && scope.work_ids->size() == 1) {
    return RestoreKey{RestoreKind::Work, scope.work_ids->front()};
  }
  return std::nullopt;
}

namespace {

// The end of every successful cancel: both job syncs, then the wakes.
asio::awaitable<void> sync_and_wake(const storage::Storage& storage, const RequestSteps& steps) {
  auto sync = sync_request_jobs(storage, steps);
  // The syncs finish before the wakes, so the runners don't start ahead of the job changes that
  // the withdrawal brings.
  co_await std::move(sync);
  run_step(steps.wake_media);
  run_step(steps.wake_translation);
}

asio::awaitable<Result<void, RequestError>> unstamp(const storage::Storage& storage,
                                                    const RequestSteps& steps) {
  auto write = storage::catalogue_write(
      storage, observed(steps, [](sqlite3* db, const Clock&) { return delete_bulk_stamp(db); }));
  auto done = co_await std::move(write);
  if (!done) co_return Err{RequestError{std::move(done).error()}};
  co_return Result<void, RequestError>{};
}

asio::awaitable<Result<uint64_t, RequestError>> cancel_library_wide(storage::Storage storage,
                                                                    RequestSteps steps) {
  auto read = cancel_library_db(storage);
  auto stamp = co_await std::move(read);
  if (!stamp) co_return Err{RequestError{std::move(stamp).error()}};
  if (!*stamp) co_return uint64_t{0};
  const int64_t focus_read = steps.budget_focus ? steps.budget_focus() : 0;
  // A missing step and a value of zero or less both mean that there is no focus, which is passed
  // on as 0.
  const int64_t focus = focus_read > 0 ? focus_read : 0;

  uint64_t total = 0;
  // Each pass is its own write and withdrawn rows no longer match, so a pass below the limit is
  // the last one. With a limit of 500, 1200 rows take passes of 500, 500 and 200, while 1000 rows
  // need a third pass that changes nothing.
  for (;;) {
    auto write = storage::catalogue_write(
        storage, observed(steps, [stamp = **stamp, focus](sqlite3* db, const Clock&) {
          return withdraw_bulk_pass(db, stamp, focus);
        }));
    auto changed = co_await std::move(write);
    if (!changed) co_return Err{RequestError{std::move(changed).error()}};
    total += *changed;
    if (*changed < kWithdrawRowLimit) break;
  }
  // The stamp goes only after the last pass. If a pass fails it stays stored, so a repeated cancel
  // still finds it and can withdraw the remaining rows.
  auto unstamped_call = unstamp(storage, steps);
  auto unstamped = co_await std::move(unstamped_call);
  if (!unstamped) co_return Err{std::move(unstamped).error()};

  auto finish = sync_and_wake(storage, steps);
  co_await std::move(finish);
  co_return total;
}

}  // namespace

asio::awaitable<Result<uint64_t, RequestError>> cancel_subtitle_requests(storage::Storage storage,
                                                                         PrepareScope scope,
                                                                         RequestSteps steps) {
  if (scope.library) {
    auto library = cancel_library_wide(std::move(storage), std::move(steps));
    co_return co_await std::move(library);
  }
  auto filtered = scope_media_filter(scope);
  if (!filtered) co_return Err{RequestError{storage::StorageError{std::move(filtered).error()}}};
  const ScopeFilter filter = std::move(filtered).value();
  if (filter.whole_library) {
    auto unstamped_call = unstamp(storage, steps);
    auto unstamped = co_await std::move(unstamped_call);
    if (!unstamped) co_return Err{std::move(unstamped).error()};
  }

  const int64_t focus_read = steps.budget_focus ? steps.budget_focus() : 0;
  const std::optional<int64_t> focus =
      focus_read > 0 ? std::optional<int64_t>(focus_read) : std::nullopt;
  const std::string predicate = withdraw_scope_predicate(filter);
  const std::optional<RestoreKey> key = restore_key_of(scope);

  uint64_t total = 0;
  bool focus_withdrawn = false;
  std::vector<WantedRow> rows;
  for (;;) {
    // Only the first pass reads the rows: requests that come to match later
    // are withdrawn but not remembered.
    const bool read_rows = key && total == 0 && rows.empty();
    // The body gets its own copies of the predicate and parameters, because the loop builds a new
    // body for each pass.
    auto write = storage::catalogue_write(
        storage, observed(steps, [predicate, params = filter.params, focus, read_rows](
                                     sqlite3* db, const Clock&) {
          return withdraw_scope_pass(db, predicate, params, focus, read_rows);
        }));
    auto pass = co_await std::move(write);
    if (!pass) co_return Err{RequestError{std::move(pass).error()}};
    total += pass->changed;
    // A later pass that misses the focus must not erase an earlier hit.
    focus_withdrawn = focus_withdrawn || pass->focus_hit;
    rows.insert(rows.end(), pass->rows.begin(), pass->rows.end());
    if (pass->changed < kWithdrawRowLimit) break;
  }

  // A cancel that withdrew nothing skips this call and so records no empty undo under the key.
  if (key && total > 0) remember_withdrawn_requests(*key, std::move(rows));
  if (focus_withdrawn) run_step(steps.set_budget_focus, int64_t{0});
  auto finish = sync_and_wake(storage, steps);
  co_await std::move(finish);
  co_return total;
}

}  // namespace corvale::translation::requests
