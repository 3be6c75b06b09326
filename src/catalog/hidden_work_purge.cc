/*
 * Records excluded root paths and deletes the catalogue rows of works, in many small write
 * transactions so that no single one holds the writer for long. A purge takes the files chunk by
 * chunk, first their analysis spans, then each file row with its media item, and deletes the works
 * left without media at the end. A write that overran its deadline is sent again with a smaller
 * limit, which stays in force for the rest of the run; any other error ends the run. Batches that
 * completed before an error are not undone.
 */
#include "catalog/hidden_work_purge.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <utility>

#include "storage/awaited.h"
#include "storage/id_list.h"
#include "storage/statement.h"

namespace corvale::catalog {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

using storage::Statement;
using storage::StorageError;

namespace {

// A path that conflicts with a stored row is skipped without an error, so repeating an exclusion
// does no harm.
constexpr char kExcludeSql[] =
    "INSERT OR IGNORE INTO excluded_root(native_path,added_ms) VALUES(?1,?2)";
constexpr char kFileDeleteSql[] = "DELETE FROM file_entry WHERE id=?1";
// The guard keeps a media item that another file entry still uses. It can succeed only after the
// pair's own file row is gone.
constexpr char kMediaDeleteSql[] =
    "DELETE FROM media_item WHERE id=?1 AND NOT EXISTS(SELECT 1 FROM file_entry WHERE "
    "media_id=?1)";

std::string span_sweep_sql(const std::string& file_ids, int64_t limit) {
  // The limit sits in a subquery because SQLite accepts LIMIT directly on DELETE only when built
  // with that option.
  return "DELETE FROM analysis_span WHERE id IN (SELECT s.id FROM analysis_span s JOIN "
         "analysis_run r ON r.id=s.run_id WHERE r.file_id IN (" +
         file_ids + ") LIMIT " + std::to_string(limit) + ")";
}

std::string works_delete_sql(const std::string& work_ids) {
  // A listed work that still has a media item stays, so the caller may pass works that are only
  // partly purged.
  return "DELETE FROM work WHERE id IN (" + work_ids +
         ") AND NOT EXISTS(SELECT 1 FROM media_item WHERE work_id=work.id)";
}

std::shared_ptr<const Clock> clock_of(const storage::Storage& storage,
                                      const PurgeOptions& options) {
  // The clock of the options wins over the engine's, and the system clock is the last resort.
  if (options.clock) return options.clock;
  if (storage.engine().clock) return storage.engine().clock;
  return system_clock();
}

bool overran(const StorageError& error) { return error.is<storage::DeadlineExceeded>(); }

// Runs one statement whose whole text is `sql`; the rows it changed.
Result<int64_t, StorageError> run_text(sqlite3* db, const std::string& sql) {
  auto st = TRY(Statement::prepare(db, sql));
  TRY(st.run());
  return storage::changed_rows(db);
}

// The two counts differ when a file row was already gone or a pair is listed twice: the pair
// counts as done, but no file row changed.
struct PairsDone {
  int64_t pairs = 0;
  int64_t files = 0;
};

// One pair transaction over pairs[from, from+cap): each file row, then its
// media item when no file keeps it. The first pair is always taken; no
// further pair starts once `slice` has passed since the transaction began.
Result<PairsDone, StorageError> delete_pairs(sqlite3* db, std::span<const FilePair> pairs,
                                             const Clock& clock, std::chrono::nanoseconds slice,
                                             std::atomic<int64_t>& started) {
  const Clock::Monotonic began = clock.monotonic();
  auto file_delete = TRY(Statement::prepare(db, kFileDeleteSql));
  auto media_delete = TRY(Statement::prepare(db, kMediaDeleteSql));
  PairsDone done;
  for (const FilePair& pair : pairs) {
    // Taking at least one pair guarantees progress; a result of zero pairs would make the caller's
    // loop repeat the same position for ever.
    if (done.pairs > 0 && clock.monotonic() - began >= slice) break;
    // Stored before the pair's statements run, so after an overrun the caller can read which pair,
    // counted from 1, was in progress.
    started.store(done.pairs + 1);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, hence the
    // reset on each round.
    file_delete.reset().bind(1, pair.file_id);
    TRY(file_delete.run());
    done.files += storage::changed_rows(db);
    media_delete.reset().bind(1, pair.media_id);
    TRY(media_delete.run());
    ++done.pairs;
  }
  return done;
}

// `closure` as one write transaction; `elapsed` receives the time its
// statements took on the writer thread.
template <class F>
asio::awaitable<Result<storage::WriteValue<F>, StorageError>> timed_write(
    const storage::Storage& storage, std::shared_ptr<const Clock> clock, F closure,
    std::chrono::nanoseconds& elapsed) {
  // Shared with the closure, which runs on the writer thread, so the counter stays valid for
  // whichever side finishes last.
  auto spent = std::make_shared<std::atomic<int64_t>>(0);
  auto timed = [closure = std::move(closure), clock, spent](sqlite3* db) mutable {
    const Clock::Monotonic start = clock->monotonic();
    auto result = closure(db);
    // Waiting for the writer is not counted, nor is any work done after the closure returns. If
    // the closure never runs, the caller sees zero.
    spent->store((clock->monotonic() - start).count());
    return result;
  };
  auto call = storage::catalogue_write(storage, std::move(timed));
  auto result = co_await std::move(call);
  elapsed = std::chrono::nanoseconds(spent->load());
  co_return result;
}

}  // namespace

asio::awaitable<Result<void, StorageError>> exclude_paths_db(storage::Storage storage,
                                                             std::vector<std::string> path_blobs,
                                                             PurgeOptions options) {
  const std::shared_ptr<const Clock> clock = clock_of(storage, options);
  // Read once, so all paths of one call carry the same time even when they span several batches.
  const int64_t added_ms = stamp_ms(*clock);
  for (size_t from = 0; from < path_blobs.size(); from += kExclusionBatch) {
    const size_t to = std::min(path_blobs.size(), from + kExclusionBatch);
    std::vector<std::string> batch(path_blobs.begin() + static_cast<std::ptrdiff_t>(from),
                                   path_blobs.begin() + static_cast<std::ptrdiff_t>(to));
    // Taken before the batch is moved into the closure, which leaves the local vector without its
    // contents.
    const auto size = static_cast<int64_t>(batch.size());
    auto inside = options.inside;
    auto write = [batch = std::move(batch), added_ms, inside,
                  size](sqlite3* db) -> Result<int64_t, StorageError> {
      auto st = TRY(Statement::prepare(db, kExcludeSql));
      for (const std::string& blob : batch) {
        st.reset().bind_blob(1, blob).bind(2, added_ms);
        TRY(st.run());
      }
      // Called within the write, after the batch's rows; observe below is called after the write
      // has succeeded.
      if (inside) inside(PurgeStep::Kind::Exclude, size);
      return size;
    };
    std::chrono::nanoseconds elapsed{0};
    auto written_call = timed_write(storage, clock, std::move(write), elapsed);
    CO_TRY(co_await std::move(written_call));
    if (options.observe) options.observe(PurgeStep{PurgeStep::Kind::Exclude, size, elapsed});
  }
  co_return Result<void, StorageError>{};
}

asio::awaitable<Result<int64_t, StorageError>> purge_works_db(storage::Storage storage,
                                                              std::vector<FilePair> files,
                                                              std::vector<int64_t> work_ids,
                                                              PurgeOptions options) {
  const std::shared_ptr<const Clock> clock = clock_of(storage, options);
  auto observe = [&](PurgeStep::Kind kind, int64_t count, std::chrono::nanoseconds elapsed) {
    if (options.observe) options.observe(PurgeStep{kind, count, elapsed});
  };
  const auto inside = options.inside;
  // Both limits live outside the chunk loop, so a limit lowered for one chunk also applies to the
  // later ones and the overrun is not repeated for each.
  int64_t span_limit = kPurgeSpanLimit;
  size_t pair_cap = kPurgeFileChunk;
  int64_t removed_files = 0;

  // The sweep finds spans through the file ids of their runs, so each chunk's spans are removed
  // before its file rows.
  for (size_t from = 0; from < files.size(); from += kPurgeFileChunk) {
    const size_t to = std::min(files.size(), from + kPurgeFileChunk);
    std::vector<int64_t> ids;
    for (size_t i = from; i < to; ++i) ids.push_back(files[i].file_id);
    const std::string file_ids = storage::join_ids(ids);

    // The chunk's spans, until a sweep finds none.
    for (;;) {
      // Built anew on each pass because span_limit may have been halved since the last one.
      const std::string sql = span_sweep_sql(file_ids, span_limit);
      auto sweep = [sql, inside, span_limit](sqlite3* db) -> Result<int64_t, StorageError> {
        const int64_t swept = TRY(run_text(db, sql));
        if (inside) inside(PurgeStep::Kind::SpanSweep, span_limit);
        return swept;
      };
      std::chrono::nanoseconds elapsed{0};
      auto swept_call = timed_write(storage, clock, std::move(sweep), elapsed);
      auto swept = co_await std::move(swept_call);
      if (!swept) {
        // With a limit of 1 there is nothing left to halve, so the overrun is returned as an error
        // and the loop cannot retry for ever.
        if (overran(swept.error()) && span_limit > 1) {
          span_limit /= 2;
          observe(PurgeStep::Kind::SpanLimit, span_limit, {});
          continue;
        }
        co_return Err{std::move(swept).error()};
      }
      observe(PurgeStep::Kind::SpanSweep, *swept, elapsed);
      // Only an empty sweep ends the loop, so a chunk without spans still costs one write, and it
      // is observed with a count of 0.
      if (*swept == 0) break;
    }

    // The chunk's pairs, in as many transactions as the slice needs.
    std::vector<FilePair> pending(files.begin() + static_cast<std::ptrdiff_t>(from),
                                  files.begin() + static_cast<std::ptrdiff_t>(to));
    size_t next = 0;
    while (next < pending.size()) {
      const size_t end = std::min(pending.size(), next + pair_cap);
      std::vector<FilePair> slice_pairs(pending.begin() + static_cast<std::ptrdiff_t>(next),
                                        pending.begin() + static_cast<std::ptrdiff_t>(end));
      // A new counter for each attempt; it survives a failed write, whose PairsDone is lost.
      auto started = std::make_shared<std::atomic<int64_t>>(0);
      auto pairs_write = [slice_pairs = std::move(slice_pairs), clock, slice = options.pair_slice,
                          inside, started](sqlite3* db) -> Result<PairsDone, StorageError> {
        const PairsDone done = TRY(delete_pairs(db, slice_pairs, *clock, slice, *started));
        if (inside) inside(PurgeStep::Kind::Pairs, done.pairs);
        return done;
      };
      std::chrono::nanoseconds elapsed{0};
      auto done_call = timed_write(storage, clock, std::move(pairs_write), elapsed);
      auto done = co_await std::move(done_call);
      if (!done) {
        const int64_t tried = started->load();
        // An overrun in pair 9 sets the cap to 4. An overrun in the first pair, or before it,
        // cannot be helped by a smaller batch and is returned. As tried is at least 2 here, the
        // cap never drops to 0.
        if (overran(done.error()) && tried > 1) {
          pair_cap = static_cast<size_t>(tried / 2);
          observe(PurgeStep::Kind::PairLimit, static_cast<int64_t>(pair_cap), {});
          // next has not moved, so the retry starts at the same pair.
          continue;
        }
        co_return Err{std::move(done).error()};
      }
      observe(PurgeStep::Kind::Pairs, done->pairs, elapsed);
      removed_files += done->files;
      // Advances by the pairs done, not by the pairs sent: if 20 of 50 fitted in the slice, the
      // next write starts at the 21st.
      next += static_cast<size_t>(done->pairs);
    }
  }

  // The works left without media.
  size_t work_chunk = kPurgeWorkChunk;
  // The header has no increment: from moves only after a successful write, so an overrun repeats
  // the same ids in a smaller batch.
  for (size_t from = 0; from < work_ids.size();) {
    const size_t to = std::min(work_ids.size(), from + work_chunk);
    const std::string sql = works_delete_sql(
        storage::join_ids(std::span<const int64_t>(work_ids.data() + from, to - from)));
    const auto size = static_cast<int64_t>(to - from);
    auto works_write = [sql, inside, size](sqlite3* db) -> Result<int64_t, StorageError> {
      const int64_t deleted = TRY(run_text(db, sql));
      if (inside) inside(PurgeStep::Kind::Works, size);
      return deleted;
    };
    std::chrono::nanoseconds elapsed{0};
    auto deleted_call = timed_write(storage, clock, std::move(works_write), elapsed);
    auto deleted = co_await std::move(deleted_call);
    if (!deleted) {
      if (overran(deleted.error()) && size > 1) {
        // Halves the size actually sent, not the limit. With 5 ids left under a limit of 100, a
        // limit of 50 would send the same 5 again; this gives 2.
        work_chunk = static_cast<size_t>(size / 2);
        observe(PurgeStep::Kind::WorkLimit, static_cast<int64_t>(work_chunk), {});
        continue;
      }
      co_return Err{std::move(deleted).error()};
    }
    // Reports the ids handled, not the works deleted, which can be fewer when some still have
    // media.
    observe(PurgeStep::Kind::Works, size, elapsed);
    from = to;
  }
  // Counts deleted file rows only; media items, spans and works are not included.
  co_return removed_files;
}

}  // namespace corvale::catalog
