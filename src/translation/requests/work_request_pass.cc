/*
 * Runs a request for a list of works from the id check to the closing announcement. Times are
 * computed in one read, paired with the ids by position and written in slices; after that come the
 * optional withdrawal of other requests, the job sync, the focus step and the audio enqueue. Each
 * step is awaited before the next starts, so later steps see the requests already written.
 */
#include "translation/requests/work_request_pass.h"

#include <optional>
#include <string>
#include <utility>

#include "storage/awaited.h"
#include "storage/id_list.h"
#include "translation/requests/focus_pass.h"
#include "translation/requests/slice_writes.h"
#include "translation/requests/work_requests.h"

namespace corvale::translation::requests {

namespace {

// Withdraws every other unfinished request; the focus is cleared when it
// was among them.
asio::awaitable<Result<void, RequestError>> withdraw_other_requests(const storage::Storage& storage,
                                                                    const std::vector<int64_t>& ids,
                                                                    const RequestSteps& steps) {
  // The hooks are asked once, before the first write, so each pass of the loop below works with
  // the same kept item and the same watched focus. An unset hook counts as no hold, no focus or
  // nothing playing.
  const bool held = steps.foreground_active && steps.foreground_active();
  const int64_t focus = steps.budget_focus ? steps.budget_focus() : 0;
  const int64_t playing = steps.playing_media ? steps.playing_media() : 0;
  std::optional<int64_t> keep;
  // A held focus wins over the playing item. With focus 7 and playing 9, a hold keeps 7; without
  // one 9 is kept and 7 may be withdrawn.
  if (held && focus > 0) {
    keep = focus;
  } else if (playing > 0) {
    keep = playing;
  }
  // Watched even when it is also the kept item: the predicate excludes that item, so it gives no
  // hit.
  const std::optional<int64_t> watch = focus > 0 ? std::optional<int64_t>(focus) : std::nullopt;

  // The stamp goes first, in a write of its own; if that fails, no request has been withdrawn yet.
  auto unstamp = storage::catalogue_write(
      storage, observed(steps, [](sqlite3* db, const Clock&) { return delete_bulk_stamp(db); }));
  auto unstamped = co_await std::move(unstamp);
  if (!unstamped) co_return Err{RequestError{std::move(unstamped).error()}};

  const std::string predicate = other_requests_sql(ids);
  bool hit = false;
  // Withdrawn rows no longer match the predicate, so each pass meets new ones. 1200 matches take
  // passes of 500, 500 and 200; exactly 1000 take a third pass that changes nothing.
  for (;;) {
    auto clear = storage::catalogue_write(
        storage, observed(steps, [predicate, keep, watch](sqlite3* db, const Clock&) {
          return clear_other_requests(db, predicate, keep, watch);
        }));
    auto cleared = co_await std::move(clear);
    if (!cleared) co_return Err{RequestError{std::move(cleared).error()}};
    // Accumulated over the passes, because once the focus item is withdrawn a later pass no longer
    // finds it.
    hit = hit || cleared->focus_hit;
    if (cleared->changed < kRequestRowLimit) break;
  }
  if (hit) run_step(steps.set_budget_focus, int64_t{0});
  co_return Result<void, RequestError>{};
}

}  // namespace

asio::awaitable<Result<uint64_t, RequestError>> request_works(storage::Storage storage,
                                                              std::vector<int64_t> work_ids,
                                                              bool front, bool only,
                                                              RequestSteps steps) {
  auto checked = storage::check_id_list(work_ids);
  if (!checked) co_return Err{RequestError{storage::StorageError{std::move(checked).error()}}};
  const std::vector<int64_t> ids = std::move(checked).value();
  // One reading of the clock serves the whole list, so the new times of the works differ only by
  // their place in it.
  const int64_t now = stamp_ms(steps_clock(steps));

  auto read = request_works_db(storage, ids, now, front);
  auto times = co_await std::move(read);
  if (!times) co_return Err{RequestError{std::move(times).error()}};

  std::vector<RequestPair> pairs;
  pairs.reserve(ids.size());
  // Relies on the read giving one time per id in the same order.
  for (size_t i = 0; i < ids.size(); ++i) pairs.push_back({ids[i], times->times[i]});

  // The stamp as read together with the times. It has to be taken before the withdrawal deletes
  // it, since a request at the back uses it to recognise items waiting in the library-wide
  // request.
  const std::optional<int64_t> bulk = times->bulk_ms;
  auto write = write_pair_slices(storage, std::move(pairs), kRequestSlicePairs, steps,
                                 [front, bulk](sqlite3* db, std::span<const RequestPair> slice,
                                               const Clock& clock, std::chrono::nanoseconds limit) {
                                   return write_request_slice(db, slice, front, bulk, clock, limit);
                                 });
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};
  const uint64_t total = *written;

  // Runs after the listed works are written; they are named in the predicate by id, so their new
  // requests are left alone.
  if (only) {
    auto withdraw = withdraw_other_requests(storage, ids, steps);
    auto withdrawn = co_await std::move(withdraw);
    if (!withdrawn) co_return Err{std::move(withdrawn).error()};
  }

  auto sync = sync_request_jobs(storage, steps);
  co_await std::move(sync);

  // The hold is asked for again here, as playback may have started or ended during the awaits
  // above.
  if (front && !(steps.foreground_active && steps.foreground_active())) {
    auto focus = focus_first_track(storage, ids.front(), steps);
    auto focused = co_await std::move(focus);
    if (!focused) co_return Err{std::move(focused).error()};
  }

  auto enqueue = enqueue_audio_on_pool(storage, steps);
  co_await std::move(enqueue);

  announce_requests_changed(steps);
  co_return total;
}

}  // namespace corvale::translation::requests
