/*
 * Turns a fetch request into rows of dlsite_queue, which the fetch loop then works off.
 * Service::fetch runs the selection twice, because applying the stored answers in between can
 * change what a work still lacks; classify_picks judges only the second result. The entries go in
 * by batches, each its own transaction, while the loop may already be taking codes out. The pause
 * is cleared and the loop woken last, so a call that ends early with a failure does neither.
 */
#include "dlsite/fetch_select.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "catalog/store_code_sql.h"
#include "dlsite/fetch_queue.h"
#include "dlsite/product.h"
#include "dlsite/service.h"
#include "dlsite/store_heal.h"
#include "json/arrays.h"
#include "json/writer.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

std::string write_fetch_answer(const FetchAnswer& answer) {
  json::Writer w;
  w.begin_object();
  w.key("queued");
  w.write_u64(answer.queued);
  w.key("alreadyFetched");
  w.write_u64(answer.already_fetched);
  w.key("noCode");
  w.write_u64(answer.no_code);
  w.key("cacheApplied");
  w.write_u64(answer.cache_applied);
  w.key("startedMs");
  w.write_i64(answer.started_ms);
  w.end_object();
  return w.take();
}

std::optional<std::vector<int64_t>> fetch_ids(const std::optional<std::vector<int64_t>>& given) {
  if (!given) return std::nullopt;
  std::vector<int64_t> kept;
  for (int64_t id : *given) {
    // Skipped before the limit is checked, so bad ids use up no place: 0, 5, -1, 7 gives 5, 7. A
    // list with no id above 0 stays an empty list, which selects no work, whereas none selects by
    // present files.
    if (id <= 0) continue;
    if (kept.size() == kFetchIdLimit) break;
    kept.push_back(id);
  }
  return kept;
}

// The present-file test joins from the work's media to their files (CROSS
// JOIN keeps that order): left to choose, SQLite walks every present
// primary file of the catalogue for each work.
const std::string& pick_store_works_sql() {
  // The LEFT JOIN keeps works without a stored answer, with state and fetched_ms null. IN makes a
  // repeated id one row, and the order by work id is what classify_picks relies on for duplicates.
  static const std::string sql =
      "WITH picked AS (SELECT w.id AS work_id," + catalog::store_code_sql("w") + " AS code,(" +
      catalog::metadata_missing_sql("w") +
      ") AS metadata_missing FROM work w WHERE CASE WHEN ?1 IS NULL THEN EXISTS(SELECT 1 FROM "
      "media_item m CROSS JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND "
      "f.state='present' WHERE m.work_id=w.id) ELSE w.id IN (SELECT value FROM json_each(?1)) "
      "END) SELECT picked.work_id,picked.code,d.state,d.fetched_ms,picked.metadata_missing FROM "
      "picked LEFT JOIN dlsite_work d ON d.code=picked.code ORDER BY picked.work_id";
  return sql;
}

namespace {

Result<PickRow, StorageError> read_pick_row(Statement& st) {
  PickRow row;
  row.work_id = TRY(st.integer(0));
  row.code = TRY(st.optional_text(1));
  row.state = TRY(st.optional_text(2));
  row.fetched_ms = TRY(st.optional_integer(3));
  row.metadata_missing = TRY(st.boolean(4));
  return row;
}

// a - b, held at the 64-bit limits.
int64_t saturating_difference(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // Subtracting a negative b can only overflow upward, a positive one only downward: 1 minus the
  // smallest integer gives the largest.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

Result<std::vector<PickRow>, StorageError> pick_store_works(
    sqlite3* db, const std::optional<std::vector<int64_t>>& ids) {
  auto st = TRY(Statement::cached(db, pick_store_works_sql()));
  if (ids)
    st->bind(1, json::int_array(*ids));
  else
    st->bind_null(1);
  return st->collect_rows(read_pick_row);
}

Classified classify_picks(const std::vector<PickRow>& rows, const FetchRequest& request,
                          int64_t now_ms) {
  Classified out;
  // The views point into `rows`, which outlives the set.
  std::unordered_set<std::string_view> seen;
  for (const PickRow& row : rows) {
    if (!row.code || !is_store_code(*row.code)) {
      // Counted per work and before the duplicate check, so three works without a code add 3.
      ++out.no_code;
      continue;
    }
    // Rows ascend by work id, so works 4 and 9 with one code give a single entry for work 4.
    if (!seen.insert(*row.code).second) continue;
    bool queue = false;
    // Any state other than these two, 'error' included, is asked again whatever the flags.
    if (!row.state || (*row.state != "ok" && *row.state != "not_found")) {
      queue = true;
    } else {
      // A missing time reads as 0, the oldest case, so the age rule queues it at present-day clock
      // values.
      const int64_t fetched = row.fetched_ms.value_or(0);
      // Stands before refresh, so it wins over it: with answered_after 1,000 an answer from 1,000
      // is kept, while one from 999 goes on to the flags.
      if (request.answered_after && fetched >= *request.answered_after) {
        queue = false;
      } else if (request.refresh) {
        queue = !request.missing_only || *row.state == "not_found" || row.metadata_missing;
      } else if (request.missing_only) {
        queue = false;
      } else {
        // An age of 2,592,000,000 ms is queued, 2,591,999,999 is not. A fetch time ahead of now_ms
        // gives a negative age and counts as fresh.
        queue = saturating_difference(now_ms, fetched) > kAnswerFreshMs;
      }
    }
    if (queue)
      out.entries.push_back(QueueEntry{*row.code, row.work_id});
    else
      ++out.already_fetched;
  }
  return out;
}

Result<void, StorageError> enqueue_store_codes(sqlite3* db, const std::vector<QueueEntry>& entries,
                                               int64_t queued_ms) {
  auto st = TRY(Statement::cached(db,
                                  "INSERT INTO dlsite_queue(code,work_id,queued_ms) "
                                  "VALUES(?1,?2,?3) ON CONFLICT(code) DO UPDATE SET "
                                  "work_id=excluded.work_id"));
  for (const QueueEntry& entry : entries) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
    // comes before the binds in each round.
    st->reset();
    st->bind(1, entry.code).bind(2, entry.work_id).bind(3, queued_ms);
    TRY(st->run());
  }
  return {};
}

asio::awaitable<Result<void, StorageError>> enqueue_transaction(storage::Storage storage,
                                                                std::vector<QueueEntry> entries,
                                                                int64_t queued_ms) {
  auto write = storage::catalogue_write_again(
      std::move(storage),
      [entries = std::move(entries), queued_ms](sqlite3* db) -> Result<bool, StorageError> {
        TRY(enqueue_store_codes(db, entries, queued_ms));
        return true;
      },
      kEnqueueBudget);
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};
  co_return Result<void, StorageError>{};
}

asio::awaitable<Result<FetchAnswer, StorageError>> Service::fetch(FetchRequest request) {
  // Keeps the service alive across the waits below, also for the lambdas that use `this`.
  std::shared_ptr<Service> self = shared_from_this();
  FetchAnswer answer;
  answer.started_ms = now_ms();

  auto read_settings = settings();
  auto consent = co_await std::move(read_settings);
  if (!consent) co_return Err{std::move(consent).error()};
  if (!consent->consented) co_return Err{StorageError{storage::Refusal{kConsentRequired}}};

  const std::optional<std::vector<int64_t>> ids = fetch_ids(request.work_ids);
  // The outer lambda runs only within this call and may refer to ids; the inner one takes a copy
  // to carry into the read.
  auto pick = [this, &ids]() {
    return storage::read_on_lease(storage_, "corvale::dlsite::Service::fetch",
                                  [ids](sqlite3* db) { return pick_store_works(db, ids); });
  };

  auto first_read = pick();
  auto first = co_await std::move(first_read);
  if (!first) co_return Err{std::move(first).error()};

  // Each distinct valid code once, in the order of its first work.
  std::vector<std::string> codes;
  {
    std::unordered_set<std::string_view> seen;
    for (const PickRow& row : *first)
      if (row.code && is_store_code(*row.code) && seen.insert(*row.code).second)
        codes.push_back(*row.code);
  }
  // Held back instead of returned at once, so listeners still hear of the codes applied before the
  // failing one.
  std::optional<StorageError> cache_failure;
  for (std::string& code : codes) {
    auto write = apply_stored_transaction(storage_, std::move(code), clock_);
    auto applied = co_await std::move(write);
    if (!applied) {
      cache_failure = std::move(applied).error();
      break;
    }
    if (*applied) ++answer.cache_applied;
  }
  if (answer.cache_applied > 0) emit(LibraryChanged{});
  if (cache_failure) co_return Err{std::move(*cache_failure)};

  auto second_read = pick();
  auto second = co_await std::move(second_read);
  if (!second) co_return Err{std::move(second).error()};
  // One time serves the age rule and all batches. New entries of this call therefore share
  // queued_ms, and their insertion order decides who is first.
  const int64_t now = now_ms();
  Classified sorted = classify_picks(*second, request, now);
  answer.queued = sorted.entries.size();
  answer.already_fetched = sorted.already_fetched;
  answer.no_code = sorted.no_code;

  auto length_before = store::queue_len(storage_);
  auto before = co_await std::move(length_before);
  if (!before) co_return Err{std::move(before).error()};
  // With codes still waiting, this call joins the current run and its counts go on.
  if (*before == 0) reset_status_when_idle();

  // 1,200 entries go in as 500, 500 and 200. With none, no write happens, but the steps after the
  // loop still run.
  for (size_t start = 0; start < sorted.entries.size(); start += kEnqueueBatch) {
    const size_t end = std::min(sorted.entries.size(), start + kEnqueueBatch);
    std::vector<QueueEntry> batch(sorted.entries.begin() + static_cast<std::ptrdiff_t>(start),
                                  sorted.entries.begin() + static_cast<std::ptrdiff_t>(end));
    auto write = enqueue_transaction(storage_, std::move(batch), now);
    auto written = co_await std::move(write);
    if (!written) co_return Err{std::move(written).error()};
  }

  // Read from the table, not added up: the loop may have removed codes meanwhile, and entries that
  // were already queued add no row.
  auto length_after = store::queue_len(storage_);
  auto after = co_await std::move(length_after);
  if (!after) co_return Err{std::move(after).error()};
  const uint64_t remaining = *after;
  // Has to come before the notify: a loop woken with the pause still set would go back to a wait
  // without a timer.
  paused_.store(false);
  publish_status([remaining](StoreStatus& s) {
    s.remaining = remaining;
    // Waiting and Blocked stay as they are, since a new code ends neither a retry delay nor a
    // block.
    if (remaining > 0 && s.state == records::DlsiteState::Idle)
      s.state = records::DlsiteState::Running;
  });
  wake_.notify();
  co_return answer;
}

}  // namespace corvale::dlsite
