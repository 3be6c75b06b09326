/*
 * Writes subtitle requests for a list of works in slices, then brings jobs and focus into line.
 * request_works drives the flow: it checks the ids, reads their times, hands the pairs to
 * write_pair_slices, optionally withdraws other requests, and finishes with job sync, focus, audio
 * enqueue and announcement. Each step is awaited before the next begins. A failed check, read,
 * write or focus ends the run at once, and earlier writes are not undone here.
 */
#include "commands/work_requests.h"

#include <algorithm>
#include <utility>

#include "commands/command_errors.h"
#include "commands/focus_writes.h"
#include "storage/awaited.h"
#include "storage/id_list.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

namespace {

// Withdraws every other unfinished request; the focus is cleared when it
// was among them.
asio::awaitable<Result<void, CommandError>> withdraw_other_requests(const DesktopState& state,
                                                                    const std::vector<int64_t>& ids,
                                                                    const SubtitleSteps& steps) {
  const bool held = steps.foreground_active && steps.foreground_active();
  const int64_t focus = steps.budget_focus ? steps.budget_focus() : 0;
  const int64_t playing = steps.playing_media ? steps.playing_media() : 0;
  // keep is the one id to be spared. With focus 7 and playing 9 it is 7 while the foreground is
  // active and 9 otherwise; with neither above 0 it stays empty.
  std::optional<int64_t> keep;
  if (held && focus > 0) {
    keep = focus;
  } else if (playing > 0) {
    keep = playing;
  }
  // Passed on even when the focus is not kept, since that is when clearing it has to be noticed.
  const std::optional<int64_t> watch = focus > 0 ? std::optional<int64_t>(focus) : std::nullopt;

  auto unstamp = storage::catalogue_write(
      state.storage,
      observed(steps, [](sqlite3* db, const Clock&) { return requests::delete_bulk_stamp(db); }));
  auto unstamped = co_await std::move(unstamp);
  if (!unstamped) co_return Err{storage_error_code(std::move(unstamped).error())};

  const std::string predicate = requests::other_requests_sql(ids);
  bool hit = false;
  for (;;) {
    auto clear = storage::catalogue_write(
        state.storage, observed(steps, [predicate, keep, watch](sqlite3* db, const Clock&) {
          return requests::clear_other_requests(db, predicate, keep, watch);
        }));
    auto cleared = co_await std::move(clear);
    if (!cleared) co_return Err{storage_error_code(std::move(cleared).error())};
    // Sticky across passes: the focus can be hit in an early pass while later ones report none.
    hit = hit || cleared->focus_hit;
    // A full pass may have left rows behind, so only one that changes fewer than the limit ends
    // the loop.
    if (cleared->changed < requests::kRequestRowLimit) break;
  }
  if (hit) run_step(steps.set_budget_focus, int64_t{0});
  co_return Result<void, CommandError>{};
}

}  // namespace

asio::awaitable<Result<uint64_t, CommandError>> write_pair_slices(
    const DesktopState& state, std::vector<requests::RequestPair> pairs, size_t slice_size,
    const SubtitleSteps& steps, SliceBody body) {
  uint64_t total = 0;
  const auto limit = steps.request_write_limit;
  // slice_size must be above 0, as it is the step of the loop. Five pairs with a size of 2 give
  // slices of 2, 2 and 1, std::min stopping the last at the end.
  for (size_t start = 0; start < pairs.size(); start += slice_size) {
    const auto end =
        pairs.begin() + static_cast<std::ptrdiff_t>(std::min(start + slice_size, pairs.size()));
    std::vector<requests::RequestPair> slice(pairs.begin() + static_cast<std::ptrdiff_t>(start),
                                             end);
    while (!slice.empty()) {
      auto write = storage::catalogue_write(
          state.storage, observed(steps, [slice, limit, body](sqlite3* db, const Clock& clock) {
            return body(db, slice, clock, limit);
          }));
      auto written = co_await std::move(write);
      if (!written) co_return Err{storage_error_code(std::move(written).error())};
      total += written->changed;
      if (!written->more) break;
      // The body stopped early, so the finished pairs are dropped from the front and the rest go
      // into a new write: 3 finished of 10 leaves 7.
      slice.erase(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(written->finished));
    }
  }
  co_return total;
}

asio::awaitable<Result<uint64_t, CommandError>> request_works(DesktopState state,
                                                              std::vector<int64_t> work_ids,
                                                              bool front, bool only,
                                                              SubtitleSteps steps) {
  auto checked = storage::check_id_list(work_ids);
  if (!checked) co_return Err{storage_error_code(std::move(checked).error())};
  const std::vector<int64_t> ids = std::move(checked).value();
  const int64_t now = stamp_ms(steps_clock(steps));

  auto read = requests::request_works_db(state.storage, ids, now, front);
  auto times = co_await std::move(read);
  if (!times) co_return Err{storage_error_code(std::move(times).error())};

  std::vector<requests::RequestPair> pairs;
  pairs.reserve(ids.size());
  // times runs parallel to ids: the time at index i belongs to the work at index i, so neither may
  // be reordered before this.
  for (size_t i = 0; i < ids.size(); ++i) pairs.push_back({ids[i], times->times[i]});

  const std::optional<int64_t> bulk = times->bulk_ms;
  auto write = write_pair_slices(
      state, std::move(pairs), requests::kRequestSlicePairs, steps,
      [front, bulk](sqlite3* db, std::span<const requests::RequestPair> slice, const Clock& clock,
                    std::chrono::nanoseconds limit) {
        return requests::write_request_slice(db, slice, front, bulk, clock, limit);
      });
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};
  const uint64_t total = *written;

  // Runs after the new requests are stored; withdrawn requests are not added to total.
  if (only) {
    auto withdraw = withdraw_other_requests(state, ids, steps);
    auto withdrawn = co_await std::move(withdraw);
    if (!withdrawn) co_return Err{std::move(withdrawn).error()};
  }

  auto sync = sync_request_jobs(state.storage, steps);
  co_await std::move(sync);

  // The first listed work takes the focus only when no foreground activity is reported at this
  // point, after the awaits above.
  if (front && !(steps.foreground_active && steps.foreground_active())) {
    auto focus = focus_first_track(state, ids.front(), steps);
    auto focused = co_await std::move(focus);
    if (!focused) co_return Err{std::move(focused).error()};
  }

  auto enqueue = enqueue_audio_on_pool(state.storage, steps);
  co_await std::move(enqueue);

  announce_requests_changed(steps);
  co_return total;
}

}  // namespace corvale::commands::translation
