/*
 * Plans a reorder and writes its result. The plan collects the oldest waiting request time of each
 * listed work, sorts those times and deals them out again in the wished order, so the works trade
 * places among themselves. It also reads the head of the queue as it stands before the write, to
 * tell whether that work is being moved back. The write then stores one time per work, within a
 * time limit, and reports how far it got so that it can be run again.
 */
#include "translation/requests/reorder_queue.h"

#include <algorithm>
#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"
#include "translation/requests/queue_view.h"
#include "translation/requests/request_model.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

Result<ReorderPlan, StorageError> reorder_plan(sqlite3* db, std::span<const int64_t> work_ids,
                                               int64_t focus) {
  const std::optional<int64_t> bulk = TRY(stored_bulk_stamp(db));
  auto oldest = TRY(Statement::prepare(
      db, "SELECT min(m.subtitle_wanted_ms) FROM media_item m WHERE m.work_id=?1 AND " +
              std::string(explicit_request_sql) + " AND " + requests::subtitle_state_sql()));
  std::vector<int64_t> works;
  std::vector<int64_t> times;
  for (int64_t work_id : work_ids) {
    oldest.reset().bind(1, work_id);
    if (!TRY(oldest.step())) continue;
    // min() returns a row even when no track matches, with NULL as its value; such a work has no
    // time to trade and drops out of the plan.
    if (auto time = TRY(oldest.optional_integer(0))) {
      works.push_back(work_id);
      times.push_back(*time);
    }
  }
  ReorderPlan plan;
  if (works.empty()) return plan;
  // Only the times are sorted; `works` keeps the wished order. Works 7, 3, 9 holding 300, 100, 200
  // become 7 at 100, 3 at 200 and 9 at 300, if none of these is the bulk stamp. Equal times are
  // spread, 100 and 100 to 100 and 101.
  std::sort(times.begin(), times.end());
  const std::vector<int64_t> spread = requests::increasing_request_times(times, bulk);
  for (size_t i = 0; i < works.size(); ++i) plan.pairs.push_back({works[i], spread[i]});

  auto head = TRY(Statement::prepare(
      db, "SELECT m.work_id FROM media_item m LEFT JOIN media_item fm ON fm.id=?1 WHERE " +
              requests::subtitle_state_sql() + "\nORDER BY " + queue_order_sql() + " LIMIT 1"));
  head.bind(1, focus);
  if (TRY(head.step())) {
    const std::optional<int64_t> head_work = TRY(head.optional_integer(0));
    const int64_t first = plan.pairs.front().work_id;
    const bool listed_later =
        head_work && std::any_of(plan.pairs.begin() + 1, plan.pairs.end(),
                                 [&](const RequestPair& p) { return p.work_id == *head_work; });
    // With the list 7, 3, 9 and work 9 at the head, 7 becomes the new head. If the head is 7
    // already, a work not listed or a loose track, the focus is left alone.
    if (head_work && *head_work != first && listed_later) plan.new_head = first;
  }
  return plan;
}

asio::awaitable<Result<ReorderPlan, StorageError>> reorder_queue_db(storage::Storage storage,
                                                                    std::vector<int64_t> work_ids,
                                                                    int64_t focus) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::commands::translation::reorder_queue_db",
      [ids = std::move(work_ids), focus](sqlite3* db) { return reorder_plan(db, ids, focus); });
  co_return co_await std::move(read);
}

// Skipping rows that already hold ?2 lets the same pair be run again: each run takes up to 500
// further rows until none is left. IS NOT also matches a NULL time, which <> would miss. Tracks
// whose subtitles failed get the time too, since only ready ones are excluded.
std::string queue_times_sql() {
  return "UPDATE media_item SET subtitle_wanted_ms=?2 WHERE id IN (SELECT m.id FROM media_item m "
         "WHERE m.work_id=?1 AND m.kind IN ('audio','video') AND " +
         std::string(explicit_request_sql) + " AND NOT " +
         requests::subtitle_ready_sql(requests::kMediaIdExpr) +
         " AND m.subtitle_wanted_ms IS NOT ?2 LIMIT 500)";
}

Result<SliceWrite, StorageError> write_queue_times(sqlite3* db, std::span<const RequestPair> pairs,
                                                   const Clock& clock,
                                                   std::chrono::nanoseconds limit) {
  const auto began = clock.monotonic();
  auto st = TRY(Statement::prepare(db, queue_times_sql()));
  SliceWrite out;
  bool all_done = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Checked before each pair, so a statement already started is not cut short, and a limit of
    // zero writes nothing but still reports more.
    if (clock.monotonic() - began >= limit) {
      out.more = true;
      break;
    }
    st.reset().bind(1, pairs[i].work_id).bind(2, pairs[i].time);
    TRY(st.run());
    const auto changed = static_cast<uint64_t>(storage::changed_rows(db));
    out.changed += changed;
    if (changed >= kRequestRowLimit) {
      out.more = true;
      all_done = false;  // the work may have more items: run it again
    }
    // `finished` counts only the unbroken run of completed pairs from the front. If the second of
    // three pairs reaches the row limit, the third is still written but `finished` stays 1;
    // running both again is harmless, as rows already set are skipped.
    if (all_done) out.finished = i + 1;
  }
  return out;
}

}  // namespace corvale::translation::requests
