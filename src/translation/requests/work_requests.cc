/*
 * Decides where requested works stand in the queue and writes that decision to the media items.
 * Times are computed from the stored requests in a read, and the write bodies later apply them in
 * bounded statements. Every bounded update takes the rows it changes out of its own selection, so
 * repeating it moves on to the remaining rows and finally changes none. The withdrawal half uses
 * one predicate text for both the focus check and the update, so the two agree on what matches.
 */
#include "translation/requests/work_requests.h"

#include <limits>
#include <utility>

#include "storage/awaited.h"
#include "storage/id_list.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"

namespace corvale::translation::requests {

namespace {

using storage::Statement;
using storage::StorageError;

constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinTime = std::numeric_limits<int64_t>::min();

// Clamps instead of wrapping. A sum can only overflow when both operands have the same sign, so
// the sign of b tells which end was passed.
int64_t add_saturating(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMaxTime : kMinTime;
  return sum;
}

// No row and a NULL value both come back as nullopt. The second case matters for min() and max(),
// which give one row holding NULL when nothing matches.
Result<std::optional<int64_t>, StorageError> optional_value(sqlite3* db, const std::string& sql,
                                                            std::optional<int64_t> param) {
  auto st = TRY(Statement::prepare(db, sql));
  if (param) st.bind(1, *param);
  if (!TRY(st.step())) return std::optional<int64_t>{};
  return TRY(st.optional_integer(0));
}

// At the front: every item of the work not already requested at exactly
// this time; the focus keeps 2.
constexpr std::string_view kFrontRequestSql =
    "UPDATE media_item SET subtitle_wanted=max(subtitle_wanted,1),subtitle_wanted_ms=?2 WHERE id "
    "IN (SELECT m.id FROM media_item m WHERE m.work_id=?1 AND m.kind IN ('audio','video') AND "
    "NOT (m.subtitle_wanted>0 AND m.subtitle_wanted_ms IS ?2) LIMIT 500)";
// At the back: unrequested items and items waiting in the library-wide
// request; explicit requests and the focus keep theirs.
constexpr std::string_view kBackRequestSql =
    "UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=?2 WHERE id IN (SELECT m.id FROM "
    "media_item m WHERE m.work_id=?1 AND m.kind IN ('audio','video') AND (m.subtitle_wanted=0 OR "
    "(m.subtitle_wanted=1 AND m.subtitle_wanted_ms IS ?3)) LIMIT 500)";

}  // namespace

// The front branch needs only the lowest explicit time. The back branch first collects the times
// works already own, then finds a start for the others, because the number of works without a time
// decides whether the new range would cross the bulk stamp.
Result<RequestTimes, StorageError> work_request_times(sqlite3* db,
                                                      std::span<const int64_t> work_ids,
                                                      int64_t now_ms, bool front) {
  const std::string explicit_sql(explicit_request_sql);
  RequestTimes out;
  out.bulk_ms = TRY(stored_bulk_stamp(db));
  const auto n = static_cast<int64_t>(work_ids.size());
  out.times.reserve(work_ids.size());
  if (front) {
    const auto lowest = TRY(optional_value(
        db, "SELECT min(m.subtitle_wanted_ms) FROM media_item m WHERE " + explicit_sql,
        std::nullopt));
    // Explicit times of 0 or more leave the base at 0.
    const int64_t base = lowest && *lowest < 0 ? *lowest : 0;
    // Three works on base 0 get -3, -2, -1; two more requested later on base -3 get -5, -4, ahead
    // of them.
    for (int64_t i = 0; i < n; ++i) out.times.push_back(add_saturating(base, i - n));
    return out;
  }
  const std::string own_sql =
      "SELECT min(m.subtitle_wanted_ms) FROM media_item m WHERE m.work_id=?1 AND m.kind IN "
      "('audio','video') AND " +
      explicit_sql + " AND NOT " + requests::subtitle_ready_sql(requests::kMediaIdExpr);
  std::vector<std::optional<int64_t>> own;
  own.reserve(work_ids.size());
  int64_t without = 0;
  for (int64_t work_id : work_ids) {
    own.push_back(TRY(optional_value(db, own_sql, work_id)));
    // Counts the works that will need a new time.
    if (!own.back()) ++without;
  }
  const auto highest = TRY(
      optional_value(db, "SELECT max(m.subtitle_wanted_ms) FROM media_item m WHERE " + explicit_sql,
                     std::nullopt));
  int64_t next = now_ms;
  if (highest && add_saturating(*highest, 1) >= next) next = add_saturating(*highest, 1);
  // The new times fill next up to next + without - 1. If the stamp lies in that range, the whole
  // range moves behind it: with next 1005, three works and stamp 1006, the works get 1007, 1008,
  // 1009. A stamp outside the range changes nothing.
  if (out.bulk_ms && next <= *out.bulk_ms && *out.bulk_ms < add_saturating(next, without)) {
    next = add_saturating(*out.bulk_ms, 1);
  }
  // Only works without a time of their own advance next. From 1005, a list of new, waiting since
  // 700, new gives 1005, 700, 1006.
  for (const auto& time : own) {
    if (time) {
      out.times.push_back(*time);
    } else {
      out.times.push_back(next);
      next = add_saturating(next, 1);
    }
  }
  return out;
}

asio::awaitable<Result<RequestTimes, StorageError>> request_works_db(storage::Storage storage,
                                                                     std::vector<int64_t> work_ids,
                                                                     int64_t now_ms, bool front) {
  auto read =
      storage::read_on_lease(std::move(storage), "corvale::commands::translation::request_works_db",
                             [ids = std::move(work_ids), now_ms, front](sqlite3* db) {
                               return work_request_times(db, ids, now_ms, front);
                             });
  co_return co_await std::move(read);
}

// Handles the pairs through one prepared statement. The leading pairs reported as finished are
// those before the first one that reached the row limit; later pairs may still run in the same
// call and are simply repeated next time, which is harmless as their items already carry the time.
Result<SliceWrite, StorageError> write_request_slice(sqlite3* db,
                                                     std::span<const RequestPair> pairs, bool front,
                                                     std::optional<int64_t> bulk_ms,
                                                     const Clock& clock,
                                                     std::chrono::nanoseconds limit) {
  const auto began = clock.monotonic();
  auto st = TRY(Statement::prepare(db, front ? kFrontRequestSql : kBackRequestSql));
  SliceWrite out;
  bool all_done = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // The first pair always runs, so that every run moves the slice on.
    if (i > 0 && clock.monotonic() - began >= limit) {
      out.more = true;
      break;
    }
    st.reset().bind(1, pairs[i].work_id).bind(2, pairs[i].time);
    // Only the back statement has a third parameter.
    if (!front) st.bind(3, bulk_ms);
    TRY(st.run());
    const auto changed = static_cast<uint64_t>(storage::changed_rows(db));
    out.changed += changed;
    // Must agree with the LIMIT 500 in both statements. A work with exactly 500 items to change
    // also counts as unfinished; its next run changes 0 rows and completes it.
    if (changed >= kRequestRowLimit) {
      out.more = true;
      all_done = false;  // the work may have more items: run it again
    }
    // Stops advancing at the first full statement: if the second of three pairs changes 500 rows,
    // finished stays 1 and the next run starts at the second.
    if (all_done) out.finished = i + 1;
  }
  return out;
}

// The NULL test is needed because NULL NOT IN (...) is not true in SQL, which would spare items
// without a work. IS NOT keeps the comparison true for every id when ?1 is NULL, where <> would
// match nothing.
std::string other_requests_sql(std::span<const int64_t> work_ids) {
  return "m.subtitle_wanted>0 AND (m.work_id IS NULL OR m.work_id NOT IN (" +
         storage::join_ids(work_ids) + ")) AND m.id IS NOT ?1 AND NOT " +
         requests::subtitle_ready_sql(requests::kMediaIdExpr);
}

Result<ClearedRequests, StorageError> clear_other_requests(sqlite3* db,
                                                           const std::string& predicate,
                                                           std::optional<int64_t> keep,
                                                           std::optional<int64_t> focus) {
  ClearedRequests out;
  // Has to come before the update, which would take the focus item out of the predicate.
  if (focus) {
    auto hit = TRY(Statement::prepare(
        db, "SELECT EXISTS(SELECT 1 FROM media_item m WHERE " + predicate + " AND m.id=?2)"));
    hit.bind(1, keep).bind(2, *focus);
    TRY(hit.step());
    out.focus_hit = TRY(hit.boolean(0));
  }
  auto clear = TRY(Statement::prepare(
      db,
      "UPDATE media_item SET subtitle_wanted=0 WHERE id IN (SELECT m.id FROM media_item m "
      "WHERE " +
          predicate + " LIMIT 500)"));
  clear.bind(1, keep);
  TRY(clear.run());
  out.changed = static_cast<uint64_t>(storage::changed_rows(db));
  return out;
}

// Deleting a missing key changes no row and is no error.
Result<void, StorageError> delete_bulk_stamp(sqlite3* db) {
  auto st = TRY(Statement::prepare(db, "DELETE FROM app_setting WHERE key=?1"));
  st.bind(1, kBulkStampKey);
  return st.run();
}

}  // namespace corvale::translation::requests
