#include "roots/root_removal.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "json/json.h"
#include "roots/roots_catalogue.h"
#include "runtime/blocking.h"
#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::roots {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

namespace {

using storage::Statement;
using storage::StorageError;

constexpr const char* kExistsSql = "SELECT EXISTS(SELECT 1 FROM library_root WHERE id=?1)";
constexpr const char* kTouchedWorksSql =
    "SELECT DISTINCT m.work_id FROM media_item m JOIN file_entry f ON f.media_id=m.id WHERE "
    "f.root_id=?1 AND m.work_id IS NOT NULL";
constexpr const char* kExcludeSql =
    "INSERT OR IGNORE INTO excluded_root(native_path,added_ms) SELECT native_path,?2 FROM "
    "library_root WHERE id=?1";
constexpr const char* kNextFilesSql =
    "SELECT id FROM file_entry WHERE root_id=?1 ORDER BY id LIMIT ?2";
// The spans of the coming batch's files (?1: a JSON array of file ids), ?2
// at a time.
constexpr const char* kSpanSweepSql =
    "DELETE FROM analysis_span WHERE id IN (SELECT s.id FROM analysis_span s JOIN analysis_run r "
    "ON r.id=s.run_id WHERE r.file_id IN (SELECT value FROM json_each(?1)) LIMIT ?2)";
constexpr const char* kBatchSelectSql =
    "SELECT id,media_id FROM file_entry WHERE root_id=?1 ORDER BY id LIMIT ?2";
constexpr const char* kFileDeleteSql = "DELETE FROM file_entry WHERE id=?1 AND root_id=?2";
constexpr const char* kMediaWorkSql = "SELECT work_id FROM media_item WHERE id=?1";
constexpr const char* kMediaDeleteSql =
    "DELETE FROM media_item WHERE id=?1 AND NOT EXISTS(SELECT 1 FROM file_entry WHERE "
    "media_id=?1)";
constexpr const char* kLastWorkDeleteSql =
    "DELETE FROM work WHERE id=?1 AND NOT EXISTS(SELECT 1 FROM media_item WHERE work_id=?1)";
constexpr const char* kRootDeleteSql = "DELETE FROM library_root WHERE id=?1";
constexpr const char* kWorksDeleteSql =
    "DELETE FROM work WHERE id IN (SELECT value FROM json_each(?1)) AND NOT EXISTS(SELECT 1 FROM "
    "media_item WHERE work_id=work.id)";

Result<int64_t, StorageError> read_id(const Statement& row) { return row.integer(0); }

struct Collected {
  bool exists = false;
  std::vector<int64_t> works;
};

Result<Collected, StorageError> collect(const ReadPoolRef& pool, int64_t root_id) {
  auto lease = TRY(storage::lease_read_connection(pool, kRemoveRootDbLabel));
  Collected out;
  {
    auto stmt = TRY(Statement::prepare(lease.connection(), kExistsSql));
    stmt.bind(1, root_id);
    out.exists = TRY(stmt.step()) && TRY(stmt.boolean(0));
  }
  if (!out.exists) return out;
  auto stmt = TRY(Statement::prepare(lease.connection(), kTouchedWorksSql));
  stmt.bind(1, root_id);
  out.works = TRY(stmt.collect_rows(read_id));
  return out;
}

Result<std::vector<int64_t>, StorageError> next_files(const ReadPoolRef& pool, int64_t root_id,
                                                      int64_t limit) {
  auto lease = TRY(storage::lease_read_connection(pool, kRemoveRootDbLabel));
  auto stmt = TRY(Statement::prepare(lease.connection(), kNextFilesSql));
  stmt.bind(1, root_id).bind(2, limit);
  return stmt.collect_rows(read_id);
}

// Runs `sql` with `text` as ?1; the rows it changed. The statements of a
// purge run thousands of times: each is prepared once per connection.
Result<int64_t, StorageError> run_with_text(sqlite3* db, const char* sql, const std::string& text) {
  auto stmt = TRY(Statement::cached(db, sql));
  stmt->bind(1, text);
  TRY(stmt->run());
  return storage::changed_rows(db);
}

Result<int64_t, StorageError> run_counted(sqlite3* db, const char* sql, int64_t a,
                                          std::optional<int64_t> b = std::nullopt) {
  auto stmt = TRY(Statement::cached(db, sql));
  stmt->bind(1, a);
  if (b) stmt->bind(2, *b);
  TRY(stmt->run());
  return storage::changed_rows(db);
}

Result<int64_t, StorageError> sweep_slice(sqlite3* db, const std::string& file_ids, int64_t limit) {
  auto stmt = TRY(Statement::cached(db, kSpanSweepSql));
  stmt->bind(1, file_ids).bind(2, limit);
  TRY(stmt->run());
  return storage::changed_rows(db);
}

// One sweep transaction: slices of up to `limit` of the batch's spans until
// a slice finds none or the soft limit has passed (the first slice always
// runs). The count of every slice, in order; a last 0 means the spans are
// all gone. A commit costs far more than a slice, so one transaction per
// slice made the sweep the bulk of a purge.
Result<std::vector<int64_t>, StorageError> sweep_spans(
    sqlite3* db, const std::string& file_ids, int64_t limit,
    const std::shared_ptr<const Clock>& clock, const std::function<void(int64_t)>& inside_sweep) {
  const Clock::Monotonic began = clock->monotonic();
  std::vector<int64_t> slices;
  do {
    slices.push_back(TRY(sweep_slice(db, file_ids, limit)));
    if (inside_sweep) inside_sweep(limit);
  } while (slices.back() > 0 && clock->monotonic() - began < kRemovalBatchSoftLimit);
  return slices;
}

// One batch: up to `limit` files of the root in ascending id, each with its
// media item when that loses its last file, and the media item's work when
// that loses its last media item. Stops taking files once the soft limit
// has passed (the first file is always taken).
Result<int64_t, StorageError> delete_batch(sqlite3* db, int64_t root_id, int64_t limit,
                                           const std::shared_ptr<const Clock>& clock,
                                           const std::function<void(int64_t)>& inside_batch) {
  const Clock::Monotonic began = clock->monotonic();
  std::vector<std::pair<int64_t, int64_t>> pairs;
  {
    auto stmt = TRY(Statement::cached(db, kBatchSelectSql));
    stmt->bind(1, root_id).bind(2, limit);
    pairs = TRY(stmt->collect_rows(
        [](const Statement& row) -> Result<std::pair<int64_t, int64_t>, StorageError> {
          return std::pair(TRY(row.integer(0)), TRY(row.integer(1)));
        }));
  }
  int64_t processed = 0;
  for (const auto& [file_id, media_id] : pairs) {
    if (processed > 0 && clock->monotonic() - began >= kRemovalBatchSoftLimit) break;
    TRY(run_counted(db, kFileDeleteSql, file_id, root_id));
    std::optional<int64_t> work_id;
    {
      auto stmt = TRY(Statement::cached(db, kMediaWorkSql));
      stmt->bind(1, media_id);
      if (TRY(stmt->step())) work_id = TRY(stmt->optional_integer(0));
    }
    const int64_t media_gone = TRY(run_counted(db, kMediaDeleteSql, media_id));
    if (media_gone > 0 && work_id) TRY(run_counted(db, kLastWorkDeleteSql, *work_id));
    ++processed;
  }
  if (inside_batch) inside_batch(processed);
  return processed;
}

// Halves `limit` when `error` is a write that ran past its budget and the
// limit can still shrink; false when the error must stand.
bool halved_after_overrun(const StorageError& error, int64_t& limit) {
  if (!error.is<storage::DeadlineExceeded>() || limit <= 1) return false;
  limit /= 2;
  return true;
}

std::string id_array(const std::vector<int64_t>& ids, size_t from, size_t to) {
  json::Writer w;
  w.begin_array();
  for (size_t i = from; i < to; ++i) w.write_i64(ids[i]);
  w.end_array();
  return w.take();
}

}  // namespace

asio::awaitable<Result<void, StorageError>> remove_root_db(storage::Storage storage,
                                                           int64_t root_id,
                                                           RootRemovalOptions options) {
  auto observe = [&](RemovalStep::Kind kind, int64_t count) {
    if (options.observe) options.observe(RemovalStep{kind, count});
  };
  // 1. The id.
  if (root_id < 1) co_return Err{storage::Refusal{"INVALID_ROOT"}};

  // 2. Existence and the works touched, once, before anything is deleted.
  auto collect_read = [root_id](const ReadPoolRef& pool) { return collect(pool, root_id); };
  auto collected_call = catalogue_task(storage, std::move(collect_read));
  CO_TRY(Collected collected, co_await std::move(collected_call));
  if (!collected.exists) co_return Err{storage::Refusal{"ROOT_MISSING"}};
  const std::vector<int64_t> works = std::move(collected.works);

  // 3. The exclusion of the root's folder.
  const std::shared_ptr<const Clock> clock =
      storage.engine().clock ? storage.engine().clock : system_clock();
  const int64_t now = stamp_ms(*clock);
  auto exclude = [root_id, now](sqlite3* db) { return run_counted(db, kExcludeSql, root_id, now); };
  auto excluded_call = catalogue_write(storage, std::move(exclude));
  CO_TRY(const int64_t excluded, co_await std::move(excluded_call));
  observe(RemovalStep::Kind::Exclude, excluded);

  // 4. The files, batch by batch.
  int64_t limit = kRemovalBatchFiles;
  int64_t span_limit = kRemovalSpanSlice;
  for (;;) {
    auto files_read = [root_id, limit](const ReadPoolRef& pool) {
      return next_files(pool, root_id, limit);
    };
    auto files_call = catalogue_task(storage, std::move(files_read));
    CO_TRY(const std::vector<int64_t> files, co_await std::move(files_call));
    if (files.empty()) break;

    // Every file of the coming batch loses its spans first, in slices, so
    // that no batch carries a long transcript through the cascade.
    // A deleted span's cascade to its subtitle edits reads the whole edits
    // table, so with many edits a slice can run past the budget: it is then
    // tried again with half as many spans (down to one), and the smaller
    // slice holds for the rest of the purge.
    const std::string file_ids = id_array(files, 0, files.size());
    for (bool swept_all = false; !swept_all;) {
      auto inside = options.inside_sweep;
      auto sweep = [file_ids, span_limit, clock, inside](sqlite3* db) {
        return sweep_spans(db, file_ids, span_limit, clock, inside);
      };
      auto swept_call = catalogue_write(storage, std::move(sweep));
      auto slices = co_await std::move(swept_call);
      if (!slices) {
        if (!halved_after_overrun(slices.error(), span_limit))
          co_return Err{std::move(slices).error()};
        observe(RemovalStep::Kind::SweepRetry, span_limit);
        continue;
      }
      for (int64_t swept : *slices) observe(RemovalStep::Kind::SpanSweep, swept);
      swept_all = slices->back() == 0;
    }

    auto inside = options.inside_batch;
    auto batch = [root_id, limit, clock, inside](sqlite3* db) {
      return delete_batch(db, root_id, limit, clock, inside);
    };
    auto processed_call = catalogue_write(storage, std::move(batch));
    auto processed = co_await std::move(processed_call);
    if (!processed) {
      // A batch whose cascades ran past the budget is tried again smaller.
      if (!halved_after_overrun(processed.error(), limit))
        co_return Err{std::move(processed).error()};
      observe(RemovalStep::Kind::BatchRetry, limit);
      continue;
    }
    observe(RemovalStep::Kind::Batch, *processed);
    if (*processed == 0) break;
  }

  // 5. The root row.
  auto root_delete = [root_id](sqlite3* db) { return run_counted(db, kRootDeleteSql, root_id); };
  auto deleted_call = catalogue_write(storage, std::move(root_delete));
  CO_TRY(const int64_t deleted, co_await std::move(deleted_call));
  observe(RemovalStep::Kind::RootDelete, deleted);

  // 6. Works left without media, in chunks.
  for (size_t from = 0; from < works.size(); from += kRemovalWorkChunk) {
    const size_t to = std::min(works.size(), from + kRemovalWorkChunk);
    std::string chunk = id_array(works, from, to);
    auto works_delete = [chunk](sqlite3* db) { return run_with_text(db, kWorksDeleteSql, chunk); };
    auto done_call = catalogue_write(storage, std::move(works_delete));
    CO_TRY(co_await std::move(done_call));
    observe(RemovalStep::Kind::Works, static_cast<int64_t>(to - from));
  }
  co_return Result<void, StorageError>{};
}

}  // namespace corvale::roots
