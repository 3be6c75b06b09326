#include "organize/store/work_tags.h"

#include <algorithm>
#include <utility>

#include "catalog_ext/name_lookups.h"
#include "organize/store/user_write.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"
#include "text/unicode.h"

namespace corvale::organize {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr const char* kAddDecisionSql =
    "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,?2,1,?3 FROM "
    "media_item WHERE work_id=?1 ON CONFLICT(media_id,tag_id) DO UPDATE SET "
    "accepted=1,updated_ms=excluded.updated_ms";
constexpr const char* kRemoveDecisionSql =
    "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,?2,0,?3 FROM "
    "media_item WHERE work_id=?1 ON CONFLICT(media_id,tag_id) DO UPDATE SET "
    "accepted=0,updated_ms=excluded.updated_ms";
constexpr const char* kRejectTagEvidenceSql =
    "UPDATE work_evidence SET status='rejected',updated_ms=?3 WHERE work_id=?1 AND "
    "status='accepted' AND field IN ('genre','language') AND value_key=(SELECT canonical_key "
    "FROM tag WHERE id=?2 AND namespace IN ('genre','language'))";
constexpr const char* kReviseSql =
    "UPDATE media_item SET revision=revision+1,updated_ms=?2 WHERE work_id=?1";

Result<void, StorageError> revise_work(sqlite3* db, int64_t work_id, int64_t now_ms) {
  auto st = TRY(Statement::cached(db, kReviseSql));
  st->bind(1, work_id).bind(2, now_ms);
  return st->run();
}

// Runs one decision upsert for the work and tag; the rows it changed.
Result<uint64_t, StorageError> decide_work(sqlite3* db, const char* sql, int64_t work_id,
                                           int64_t tag_id, int64_t now_ms) {
  auto st = TRY(Statement::cached(db, sql));
  st->bind(1, work_id).bind(2, tag_id).bind(3, now_ms);
  TRY(st->run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

}  // namespace

std::vector<int64_t> taken_work_ids(const std::vector<int64_t>& ids) {
  std::vector<int64_t> taken;
  for (int64_t id : ids) {
    if (taken.size() == kWorkTagsMaxIds) break;
    if (id > 0) taken.push_back(id);
  }
  return taken;
}

Result<std::vector<std::string>, std::string_view> kept_tag_names(
    const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (kept.size() == kWorkTagsMaxNames) break;
    const std::string_view trimmed = text::trim_white_space(std::string_view(name));
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  for (const std::string& name : kept)
    if (text::count_scalars(name) > kWorkTagNameMaxChars) return Err{kTagNameTooLong};
  return kept;
}

Result<uint64_t, StorageError> add_work_tags_chunk(sqlite3* db,
                                                   const std::vector<int64_t>& work_ids,
                                                   const std::vector<std::string>& names,
                                                   int64_t now_ms) {
  std::vector<int64_t> tags;
  tags.reserve(names.size());
  for (const std::string& name : names) tags.push_back(TRY(catalog_ext::ensure_user_tag(db, name)).id);
  uint64_t count = 0;
  for (int64_t work_id : work_ids) {
    for (int64_t tag_id : tags) count += TRY(decide_work(db, kAddDecisionSql, work_id, tag_id, now_ms));
    TRY(revise_work(db, work_id, now_ms));
  }
  return count;
}

Result<uint64_t, StorageError> remove_work_tag_chunk(sqlite3* db,
                                                     const std::vector<int64_t>& work_ids,
                                                     int64_t tag_id, int64_t now_ms) {
  uint64_t count = 0;
  for (int64_t work_id : work_ids) {
    count += TRY(decide_work(db, kRemoveDecisionSql, work_id, tag_id, now_ms));
    auto reject = TRY(Statement::cached(db, kRejectTagEvidenceSql));
    reject->bind(1, work_id).bind(2, tag_id).bind(3, now_ms);
    TRY(reject->run());
    TRY(revise_work(db, work_id, now_ms));
  }
  return count;
}

namespace {

// Runs `chunk(db, ids)` for each chunk of the taken ids in turn, raising the
// tag generation after each commit; the sum of the chunks' counts, or the
// first failure.
//
// A chunk holds at most kWorkTagsChunk works. Sixteen names over 64 works of
// ten media items are 10,240 decisions, which on a loaded machine can run
// past the write's budget; such a write was rolled back whole and changed
// nothing, so its works are sent again in chunks half the size, and the
// rest of the request keeps that size. Only a single work whose write
// overruns fails the request. Every work is still written exactly once, so
// the rows and the answer are those of an unsplit run.
template <class Chunk>
asio::awaitable<Result<uint64_t, StorageError>> run_chunks(storage::Storage storage,
                                                           std::vector<int64_t> ids, Chunk chunk) {
  uint64_t total = 0;
  size_t size = kWorkTagsChunk;
  for (size_t first = 0; first < ids.size();) {
    const size_t last = std::min(ids.size(), first + size);
    std::vector<int64_t> part(ids.begin() + static_cast<std::ptrdiff_t>(first),
                              ids.begin() + static_cast<std::ptrdiff_t>(last));
    auto step = [chunk, part = std::move(part)](sqlite3* db) { return chunk(db, part); };
    auto write = storage::catalogue_write(storage, std::move(step), kUserWriteBudget);
    auto counted = co_await std::move(write);
    if (!counted) {
      if (counted.error().template is<storage::DeadlineExceeded>() && last - first > 1) {
        size = (last - first) / 2;
        continue;
      }
      co_return Err{std::move(counted).error()};
    }
    storage::raise_tag_generation();
    total += *counted;
    first = last;
  }
  co_return total;
}

}  // namespace

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<Result<uint64_t, StorageError>> add_work_tags(storage::Storage storage,
                                                              std::vector<int64_t> work_ids,
                                                              std::vector<std::string> names,
                                                              std::shared_ptr<const Clock> clock) {
  std::vector<int64_t> ids = taken_work_ids(work_ids);
  auto kept = kept_tag_names(names);
  if (!kept) co_return Err{coded(kept.error())};

  auto chunk = [names = std::move(kept).value(), clock = std::move(clock)](
                   sqlite3* db, const std::vector<int64_t>& part) {
    return add_work_tags_chunk(db, part, names, stamp_ms(*clock));
  };
  auto run = run_chunks(std::move(storage), std::move(ids), std::move(chunk));
  co_return co_await std::move(run);
}

asio::awaitable<Result<uint64_t, StorageError>> remove_work_tag(
    storage::Storage storage, std::vector<int64_t> work_ids, int64_t tag_id,
    std::shared_ptr<const Clock> clock) {
  if (tag_id < 1) co_return Err{coded(kInvalidTagId)};
  std::vector<int64_t> ids = taken_work_ids(work_ids);

  auto chunk = [tag_id, clock = std::move(clock)](sqlite3* db, const std::vector<int64_t>& part) {
    return remove_work_tag_chunk(db, part, tag_id, stamp_ms(*clock));
  };
  auto run = run_chunks(std::move(storage), std::move(ids), std::move(chunk));
  co_return co_await std::move(run);
}

}  // namespace corvale::organize
