/*
 * Keeps the tree of shelves and the placing of works on them in SQLite, through cached statements
 * on one connection. The work is done by plain functions taking a connection. The coroutines of
 * the same names wrap them in a lambda and hand that to a read lease or to a budgeted catalogue
 * write. A first argument of type sqlite3* picks the plain form, so the lambdas do not call
 * themselves. The write bodies test first and change rows after, relying on the caller's
 * transaction to keep the tested facts true and to roll back a body that fails midway.
 */
#include "organize/shelves/shelves.h"

#include <algorithm>
#include <string>
#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::organize::shelf {

using storage::Statement;
using storage::StorageError;

namespace {

StorageError refused(std::string_view code) { return storage::Refusal{code}; }

// IS matches NULL with NULL, so an empty parent lists the top level; with = that case would give
// no rows. The id breaks ties between names that differ only in case.
const std::string kChildrenSql =
    "SELECT id,parent_id,name FROM shelf WHERE parent_id IS ?1 ORDER BY name COLLATE NOCASE, id";
const std::string kWorksSql = std::string(kShelfSubtreeSql) +
                              " SELECT count(*) FROM shelf_work WHERE shelf_id IN "
                              "(SELECT id FROM tree)";
const std::string kShelvesSql = "SELECT count(*) FROM shelf WHERE parent_id=?1";
// A work without a usable cover still gives a row, holding NULL, and the LIMIT counts it. If 5 of
// the first 12 works have no cover, at most 7 ids can come out, even when later works have covers.
const std::string kCoversSql =
    std::string(kShelfSubtreeSql) +
    " SELECT (SELECT cm.id FROM media_item cm JOIN file_entry f ON f.media_id=cm.id AND "
    "f.is_primary=1 AND f.state='present' WHERE cm.work_id=sw.work_id AND cm.role='cover' "
    "LIMIT 1) FROM shelf_work sw WHERE sw.shelf_id IN (SELECT id FROM tree) ORDER BY "
    "sw.added_ms, sw.work_id LIMIT " +
    std::to_string(kCoverWorks);
// The walk starts at shelves without a parent and goes down, so shelves whose parent links form a
// loop are not reached and UNION ALL still ends.
const std::string kAllSql =
    "WITH RECURSIVE p(id,path) AS (SELECT id,name FROM shelf WHERE parent_id IS NULL UNION ALL "
    "SELECT s.id, p.path||' / '||s.name FROM shelf s JOIN p ON s.parent_id=p.id) SELECT id,path "
    "FROM p ORDER BY path COLLATE NOCASE LIMIT " +
    std::to_string(kMaxPaths);
// ?1 is the shelf to move and ?2 its new parent. The tree includes ?1 itself, so a shelf named as
// its own parent is found too.
const std::string kIntoItselfSql =
    std::string(kShelfSubtreeSql) + " SELECT EXISTS(SELECT 1 FROM tree WHERE id=?2)";
constexpr const char* kStepSql = "SELECT name,parent_id FROM shelf WHERE id=?1";
constexpr const char* kExistsSql = "SELECT EXISTS(SELECT 1 FROM shelf WHERE id=?1)";
constexpr const char* kNameTakenSql =
    "SELECT EXISTS(SELECT 1 FROM shelf WHERE parent_id IS ?1 AND name=?2)";
constexpr const char* kInsertSql =
    "INSERT INTO shelf(parent_id,name,created_ms) VALUES(?1,?2,?3)";
constexpr const char* kRenameSql = "UPDATE shelf SET name=?2 WHERE id=?1";
constexpr const char* kReparentSql = "UPDATE shelf SET parent_id=?2 WHERE id=?1";
constexpr const char* kParentSql = "SELECT parent_id FROM shelf WHERE id=?1";
constexpr const char* kWorksToParentSql = "UPDATE shelf_work SET shelf_id=?2 WHERE shelf_id=?1";
constexpr const char* kWorksOffSql = "DELETE FROM shelf_work WHERE shelf_id=?1";
constexpr const char* kChildrenToParentSql = "UPDATE shelf SET parent_id=?2 WHERE parent_id=?1";
constexpr const char* kDeleteSql = "DELETE FROM shelf WHERE id=?1";
// Selecting from work makes an unknown work id insert nothing instead of breaking a reference. The
// conflict on work_id turns a second placing into a move, which keeps a work on at most one shelf
// and renews its added_ms.
constexpr const char* kPlaceSql =
    "INSERT INTO shelf_work(work_id,shelf_id,added_ms) SELECT id,?2,?3 FROM work WHERE id=?1 ON "
    "CONFLICT(work_id) DO UPDATE SET shelf_id=excluded.shelf_id,added_ms=excluded.added_ms";
constexpr const char* kTakeOffSql = "DELETE FROM shelf_work WHERE work_id=?1";

// One integer of a one-row statement over the shelf id ?1.
Result<int64_t, StorageError> count_of(sqlite3* db, const std::string& sql, int64_t id) {
  auto st = TRY(Statement::cached(db, sql));
  st->bind(1, id);
  // The statements passed here are count(*) or EXISTS queries, which give one row even when
  // nothing matches; the 0 is only a fallback.
  if (!TRY(st->step())) return 0;
  return st->integer(0);
}

Result<bool, StorageError> shelf_exists(sqlite3* db, int64_t id) {
  return TRY(count_of(db, kExistsSql, id)) != 0;
}

// `name` followed by " n", shortened (and trimmed of the White_Space that
// then ends it) so that the whole fits kMaxNameChars.
std::string numbered(const std::string& name, int n) {
  // The suffix is ASCII, so its byte count equals its code points. With n from 2 to 999 it takes 2
  // to 4 of them, and the subtraction below cannot wrap.
  const std::string suffix = " " + std::to_string(n);
  std::u32string chars = text::decode_utf8(name);
  const size_t room = kMaxNameChars - suffix.size();
  // For an 80-character name and n = 12 the suffix " 12" takes 3, so the name is cut to 77.
  // Cutting code points rather than bytes keeps the UTF-8 valid.
  if (chars.size() > room) {
    chars.resize(room);
    // The cut may fall just after a space, which would leave two spaces before the number. The
    // trimmed copy is built before chars is assigned, since the view looks into chars.
    chars = std::u32string(text::trim_white_space(std::u32string_view(chars)));
  }
  return text::to_utf8(chars) + suffix;
}

}  // namespace

Result<std::string, StorageError> normalize_shelf_name(std::string_view name) {
  const std::u32string words = text::collapse_white_space(text::decode_utf8(name));
  if (words.empty()) return Err{refused(kShelfNameEmpty)};
  // The length is taken after collapsing, so surplus spaces do not count: "  a   b " is 3 code
  // points long.
  if (words.size() > kMaxNameChars) return Err{refused(kShelfNameTooLong)};
  return text::to_utf8(words);
}

Result<std::vector<ShelfEntry>, StorageError> list_on(sqlite3* db, std::optional<int64_t> parent) {
  std::vector<ShelfEntry> entries;
  {
    // The children are read out completely, and this handle's scope ends, before the statements
    // for each child begin.
    auto st = TRY(Statement::cached(db, kChildrenSql));
    st->bind(1, parent);
    while (TRY(st->step())) {
      ShelfEntry e;
      e.id = TRY(st->integer(0));
      e.parent_id = TRY(st->optional_integer(1));
      e.name = TRY(st->text(2));
      entries.push_back(std::move(e));
    }
  }
  for (ShelfEntry& e : entries) {
    e.works = TRY(count_of(db, kWorksSql, e.id));
    e.shelves = TRY(count_of(db, kShelvesSql, e.id));
    auto covers = TRY(Statement::cached(db, kCoversSql));
    covers->bind(1, e.id);
    // The size is tested before the step, so no row is fetched once the entry is full. With covers
    // in rows 1, 3, 4 and 6, the loop ends after six steps.
    while (e.cover_ids.size() < kMaxCoverIds && TRY(covers->step())) {
      const auto cover = TRY(covers->optional_integer(0));
      if (cover) e.cover_ids.push_back(*cover);
    }
  }
  return entries;
}

Result<std::vector<ShelfPath>, StorageError> all_on(sqlite3* db) {
  auto st = TRY(Statement::cached(db, kAllSql));
  std::vector<ShelfPath> paths;
  while (TRY(st->step())) paths.push_back({TRY(st->integer(0)), TRY(st->text(1))});
  return paths;
}

Result<std::vector<TrailStep>, StorageError> trail_on(sqlite3* db, int64_t id) {
  std::vector<TrailStep> steps;
  std::optional<int64_t> current = id;
  // The bound also ends a walk over looping parent links: two shelves that are each other's parent
  // give 65 alternating steps, not an endless loop.
  while (current && steps.size() < kMaxTrailSteps) {
    auto st = TRY(Statement::cached(db, kStepSql));
    st->bind(1, *current);
    if (!TRY(st->step())) return Err{refused(kShelfMissing)};
    // The name is stored with the current id before current moves on to the parent; a NULL parent
    // empties current and ends the walk.
    steps.push_back({*current, TRY(st->text(0))});
    current = TRY(st->optional_integer(1));
  }
  // The walk went upwards from id, so the steps are turned round to put the top-most ancestor
  // first.
  std::reverse(steps.begin(), steps.end());
  return steps;
}

// Each reader is a named local: g++ 12 destroys a lambda temporary inside a
// co_await expression twice.

asio::awaitable<Result<std::vector<ShelfEntry>, StorageError>> list(
    const storage::Storage& storage, std::optional<int64_t> parent) {
  // The coroutine holds storage by reference, so the caller must keep it alive until the awaited
  // read has ended.
  auto read = [parent](sqlite3* db) { return list_on(db, parent); };
  co_return co_await storage::read_on_lease(storage, "corvale::organize::shelf::list",
                                            std::move(read));
}

asio::awaitable<Result<std::vector<ShelfPath>, StorageError>> all(const storage::Storage& storage) {
  auto read = [](sqlite3* db) { return all_on(db); };
  co_return co_await storage::read_on_lease(storage, "corvale::organize::shelf::all",
                                            std::move(read));
}

asio::awaitable<Result<std::vector<TrailStep>, StorageError>> trail(const storage::Storage& storage,
                                                                    int64_t id) {
  auto read = [id](sqlite3* db) { return trail_on(db, id); };
  co_return co_await storage::read_on_lease(storage, "corvale::organize::shelf::trail",
                                            std::move(read));
}

Result<std::string, StorageError> free_name(sqlite3* db, std::optional<int64_t> parent,
                                            const std::string& name) {
  std::string candidate = name;
  // Each turn tests the candidate made by the turn before: n = 2 tests the plain name, n = 3 tests
  // "name 2", and n = 999 tests "name 998" and, if that is taken, settles on "name 999".
  for (int n = 2;; ++n) {
    auto st = TRY(Statement::cached(db, kNameTakenSql));
    st->bind(1, parent).bind(2, std::string_view(candidate));
    if (!TRY(st->step()) || TRY(st->integer(0)) == 0) break;
    // The number is added to the original name, not to the last candidate, so numbers do not pile
    // up as in "name 2 3".
    candidate = numbered(name, n);
    if (n == kLastNumber) break;
  }
  return candidate;
}

Result<int64_t, StorageError> create(sqlite3* db, std::optional<int64_t> parent,
                                     const std::string& name, int64_t now_ms) {
  // Testing the parent first gives the caller SHELF_MISSING rather than a bare foreign key error.
  if (parent && !TRY(shelf_exists(db, *parent))) return Err{refused(kShelfMissing)};
  const std::string chosen = TRY(free_name(db, parent, name));
  auto st = TRY(Statement::cached(db, kInsertSql));
  st->bind(1, parent).bind(2, std::string_view(chosen)).bind(3, now_ms);
  TRY(st->run());
  // Must be read right after the insert, because another insert on this connection would replace
  // the value.
  return sqlite3_last_insert_rowid(db);
}

Result<void, StorageError> rename(sqlite3* db, int64_t id, const std::string& name) {
  auto st = TRY(Statement::cached(db, kRenameSql));
  st->bind(1, id).bind(2, std::string_view(name));
  TRY(st->run());
  // SQLite counts a matched row as changed even when the value stays the same, so storing the name
  // a shelf already has succeeds; 0 means that no shelf has this id.
  if (storage::changed_rows(db) != 1) return Err{refused(kShelfMissing)};
  return {};
}

Result<void, StorageError> move_to(sqlite3* db, int64_t id, std::optional<int64_t> parent) {
  // A move to the top level cannot form a loop, so it skips the test.
  if (parent) {
    auto test = TRY(Statement::cached(db, kIntoItselfSql));
    test->bind(1, id).bind(2, *parent);
    // With shelf 3 inside 2 and 2 inside 1, moving 1 under 3 finds 3 in the tree of 1 and is
    // refused. Without this test the three would form a loop cut off from the top level.
    if (TRY(test->step()) && TRY(test->integer(0)) != 0) return Err{refused(kShelfIntoItself)};
  }
  auto st = TRY(Statement::cached(db, kReparentSql));
  st->bind(1, id).bind(2, parent);
  TRY(st->run());
  if (storage::changed_rows(db) != 1) return Err{refused(kShelfMissing)};
  return {};
}

Result<void, StorageError> remove(sqlite3* db, int64_t id) {
  std::optional<int64_t> parent;
  {
    auto st = TRY(Statement::cached(db, kParentSql));
    st->bind(1, id);
    // No row means that the shelf does not exist, while a row holding NULL means a top-level
    // shelf; the two must stay apart, as only the first is refused.
    if (!TRY(st->step())) return Err{refused(kShelfMissing)};
    parent = TRY(st->optional_integer(0));
  }
  // The cascades of the delete would take the works and children with it,
  // so both are handed over first.
  if (parent) {
    auto works = TRY(Statement::cached(db, kWorksToParentSql));
    works->bind(1, id).bind(2, *parent);
    TRY(works->run());
  } else {
    // A top-level shelf has no parent to take its works, so their placing rows are deleted; the
    // works themselves stay.
    auto works = TRY(Statement::cached(db, kWorksOffSql));
    works->bind(1, id);
    TRY(works->run());
  }
  {
    // One statement serves both cases: an empty parent is bound as NULL, which puts the children
    // at the top level.
    auto children = TRY(Statement::cached(db, kChildrenToParentSql));
    children->bind(1, id).bind(2, parent);
    TRY(children->run());
  }
  auto st = TRY(Statement::cached(db, kDeleteSql));
  st->bind(1, id);
  return st->run();
}

Result<uint64_t, StorageError> put(sqlite3* db, std::optional<int64_t> shelf,
                                   const std::vector<int64_t>& work_ids, int64_t now_ms) {
  // The shelf is tested once, before the loop, so a missing shelf is refused before any row
  // changes.
  if (shelf && !TRY(shelf_exists(db, *shelf))) return Err{refused(kShelfMissing)};
  uint64_t count = 0;
  for (int64_t work_id : work_ids) {
    auto st = TRY(Statement::cached(db, shelf ? kPlaceSql : kTakeOffSql));
    st->bind(1, work_id);
    // The statement that takes a work off its shelf has only ?1, so the other two values are bound
    // only when placing.
    if (shelf) st->bind(2, *shelf).bind(3, now_ms);
    TRY(st->run());
    // Repeated ids count by what they change: placing {7, 7} gives 2, because the second upsert
    // updates the row again, while taking off {7, 7} gives 1. An unknown work adds 0.
    count += static_cast<uint64_t>(storage::changed_rows(db));
  }
  return count;
}

std::vector<std::vector<int64_t>> put_chunks(const std::vector<int64_t>& ids) {
  std::vector<std::vector<int64_t>> chunks;
  size_t taken = 0;
  for (int64_t id : ids) {
    // taken counts accepted ids only, so skipped ids do not use up the limit.
    if (taken == kPutMaxIds) break;
    if (id <= 0) continue;
    // A chunk is opened only when an accepted id is about to go in, so none is empty and back() is
    // valid. 450 accepted ids give chunks of 200, 200 and 50.
    if (taken % kPutChunk == 0) chunks.emplace_back();
    chunks.back().push_back(id);
    ++taken;
  }
  return chunks;
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<Result<int64_t, StorageError>> create(storage::Storage storage,
                                                      std::optional<int64_t> parent,
                                                      std::string name,
                                                      std::shared_ptr<const Clock> clock) {
  auto normal = normalize_shelf_name(name);
  // A bad name ends here, before any write is asked for.
  if (!normal) co_return Err{std::move(normal).error()};
  // The step owns the name and shares the clock, so both last until the write runs it; the time is
  // read when the step runs, not when the command arrives.
  auto step = [parent, name = std::move(normal).value(), clock = std::move(clock)](sqlite3* db) {
    return create(db, parent, name, stamp_ms(*clock));
  };
  auto write = storage::catalogue_write(std::move(storage), std::move(step), kShelfWriteBudget);
  co_return co_await std::move(write);
}

asio::awaitable<Result<void, StorageError>> rename(storage::Storage storage, int64_t id,
                                                   std::string name) {
  auto normal = normalize_shelf_name(name);
  if (!normal) co_return Err{std::move(normal).error()};
  auto step = [id, name = std::move(normal).value()](sqlite3* db) { return rename(db, id, name); };
  auto write = storage::catalogue_write(std::move(storage), std::move(step), kShelfWriteBudget);
  co_return co_await std::move(write);
}

asio::awaitable<Result<void, StorageError>> move_to(storage::Storage storage, int64_t id,
                                                    std::optional<int64_t> parent) {
  auto step = [id, parent](sqlite3* db) { return move_to(db, id, parent); };
  auto write = storage::catalogue_write(std::move(storage), std::move(step), kShelfWriteBudget);
  co_return co_await std::move(write);
}

asio::awaitable<Result<void, StorageError>> remove(storage::Storage storage, int64_t id) {
  auto step = [id](sqlite3* db) { return remove(db, id); };
  auto write = storage::catalogue_write(std::move(storage), std::move(step), kShelfWriteBudget);
  co_return co_await std::move(write);
}

asio::awaitable<Result<uint64_t, StorageError>> put(storage::Storage storage,
                                                    std::optional<int64_t> shelf,
                                                    std::vector<int64_t> work_ids,
                                                    std::shared_ptr<const Clock> clock) {
  uint64_t total = 0;
  // An empty list, or one with no id above 0, gives no chunk, so the result is 0 without a
  // transaction and without a test of the shelf.
  for (std::vector<int64_t>& chunk : put_chunks(work_ids)) {
    // One time for every work of the chunk.
    auto step = [shelf, chunk = std::move(chunk), now_ms = stamp_ms(*clock)](sqlite3* db) {
      return put(db, shelf, chunk, now_ms);
    };
    // storage is copied here, not moved as in the single writes, because the next chunk needs it
    // again.
    auto write = storage::catalogue_write(storage, std::move(step), kShelfWriteBudget);
    auto counted = co_await std::move(write);
    // Chunks written before the failing one stay written, and the error is returned without their
    // count.
    if (!counted) co_return Err{std::move(counted).error()};
    total += *counted;
  }
  co_return total;
}

}  // namespace corvale::organize::shelf
