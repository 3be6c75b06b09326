// Shelves: named folders that group works on screen and never move files.
// A shelf may hold shelves (parent_id, NULL at the top level); a work sits
// on at most one shelf (shelf_work, keyed by work_id).
//
// Reads: list (the children of a shelf with their counts and covers), all
// (every path below a top-level shelf) and trail (the ancestors of one
// shelf). Each runs in one blocking task on one read lease labelled with
// its qualified name ("corvale::organize::shelf::list" and so on), its
// statements one after another without a transaction; every storage error
// reaches the caller unchanged and no partial result is returned. The
// *_on forms run the same statements on a connection the caller holds.
//
// Writes: the bodies of the shelf commands' write transactions (create,
// rename, move_to, remove, put on a connection); each runs inside the
// caller's write_transaction and fails with a coded Refusal (SHELF_MISSING,
// SHELF_INTO_ITSELF) or the storage error of a refused statement, after
// which the caller rolls back. The forms that take the storage are the
// whole writes of the shelf commands: each runs its body as one write
// transaction under kShelfWriteBudget (put: one a chunk), awaited without
// holding a connection, stamped by the clock inside it; they publish
// nothing.
//
// Names: every new or changed name passes normalize_shelf_name first (the
// storage forms of create and rename do that themselves).
//
//   auto rows = co_await shelf::list(storage, std::nullopt);
//   if (!rows) co_return storage_error_code(rows.error());
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize::shelf {

inline constexpr std::string_view kShelfNameEmpty = "SHELF_NAME_EMPTY";
inline constexpr std::string_view kShelfNameTooLong = "SHELF_NAME_TOO_LONG";
inline constexpr std::string_view kShelfMissing = "SHELF_MISSING";
inline constexpr std::string_view kShelfIntoItself = "SHELF_INTO_ITSELF";

// Longest shelf name, in code points (the table's own check).
inline constexpr size_t kMaxNameChars = 80;
// Cover ids of one entry, taken from at most kCoverWorks placed works.
inline constexpr size_t kMaxCoverIds = 4;
inline constexpr int kCoverWorks = 12;
inline constexpr int kMaxPaths = 500;
inline constexpr size_t kMaxTrailSteps = 65;
// The highest number a taken name is given; it is used without a test.
inline constexpr int kLastNumber = 999;
// The time budget of each write transaction of the storage forms.
inline constexpr std::chrono::nanoseconds kShelfWriteBudget{50'000'000};
// Work ids one put takes, and the works of one of its transactions.
inline constexpr size_t kPutMaxIds = 5000;
inline constexpr size_t kPutChunk = 200;

// The shelf ?1 and every shelf below it at any depth. The seed is the bound
// id itself, so the tree holds it even when no shelf has it; UNION drops
// repeats, so the walk ends even over parent links that form a loop.
inline constexpr std::string_view kShelfSubtreeSql =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT s.id FROM shelf s JOIN tree t ON "
    "s.parent_id=t.id)";

struct ShelfEntry {
  int64_t id = 0;
  std::optional<int64_t> parent_id;
  std::string name;
  int64_t works = 0;    // works on this shelf and on every shelf below it
  int64_t shelves = 0;  // shelves directly inside it
  // Cover media items of the kCoverWorks works placed earliest below it
  // (by added_ms, then work id), one per work that has a cover with a
  // present primary file, the first kMaxCoverIds of them.
  std::vector<int64_t> cover_ids;
  friend bool operator==(const ShelfEntry&, const ShelfEntry&) = default;
};

struct ShelfPath {
  int64_t id = 0;
  std::string path;  // the names from the top-level shelf down, joined by " / "
  friend bool operator==(const ShelfPath&, const ShelfPath&) = default;
};

struct TrailStep {
  int64_t id = 0;
  std::string name;
  friend bool operator==(const TrailStep&, const TrailStep&) = default;
};

// The name split at White_Space, its words joined by one space; no case
// folding, no normalisation. SHELF_NAME_EMPTY for no word,
// SHELF_NAME_TOO_LONG for more than kMaxNameChars code points. Pure.
Result<std::string, storage::StorageError> normalize_shelf_name(std::string_view name);

// The direct children of `parent` (the top level when empty), by name
// COLLATE NOCASE, then id; 1 + 3 statements a child. A parent that names
// no shelf has no children.
asio::awaitable<Result<std::vector<ShelfEntry>, storage::StorageError>> list(
    const storage::Storage& storage, std::optional<int64_t> parent);
Result<std::vector<ShelfEntry>, storage::StorageError> list_on(sqlite3* db,
                                                               std::optional<int64_t> parent);

// The path of every shelf reached from a top-level shelf, by path COLLATE
// NOCASE, at most kMaxPaths.
asio::awaitable<Result<std::vector<ShelfPath>, storage::StorageError>> all(
    const storage::Storage& storage);
Result<std::vector<ShelfPath>, storage::StorageError> all_on(sqlite3* db);

// The shelf `id` and its ancestors, top-most first and `id` last; at most
// kMaxTrailSteps, the nearest ones, so a deeper chain (or a loop) loses its
// top. SHELF_MISSING when `id` or an ancestor names no shelf.
asio::awaitable<Result<std::vector<TrailStep>, storage::StorageError>> trail(
    const storage::Storage& storage, int64_t id);
Result<std::vector<TrailStep>, storage::StorageError> trail_on(sqlite3* db, int64_t id);

// The name a new shelf under `parent` gets for the normalised `name`: the
// name itself when no sibling has it exactly (byte for byte), else the
// first of "name 2" .. "name 998" no sibling has, else "name 999"
// untested. A numbered name over kMaxNameChars shortens the name (and
// trims what then ends it) so that name and number fit.
Result<std::string, storage::StorageError> free_name(sqlite3* db, std::optional<int64_t> parent,
                                                     const std::string& name);

// Inserts a shelf under `parent` (which must exist: SHELF_MISSING) named
// free_name(name); its id.
Result<int64_t, storage::StorageError> create(sqlite3* db, std::optional<int64_t> parent,
                                              const std::string& name, int64_t now_ms);

// Stores `name` on the shelf `id` without looking at its siblings;
// SHELF_MISSING unless exactly one row changed.
Result<void, storage::StorageError> rename(sqlite3* db, int64_t id, const std::string& name);

// Gives the shelf `id` the parent `parent` (the top level when empty):
// SHELF_INTO_ITSELF when `parent` is `id` or lies below it (tested first),
// SHELF_MISSING unless exactly one row changed; a parent that names no
// shelf is refused by the catalogue's foreign key.
Result<void, storage::StorageError> move_to(sqlite3* db, int64_t id, std::optional<int64_t> parent);

// Deletes the shelf `id` after handing its works and its direct child
// shelves to its parent (works leave shelving, children go to the top
// level, when it has none); moved works keep their added_ms.
// SHELF_MISSING when no shelf has `id`.
Result<void, storage::StorageError> remove(sqlite3* db, int64_t id);

// One chunk of a put: every listed work that exists placed on `shelf`
// (which must exist: SHELF_MISSING) with added_ms `now_ms`, or, with no
// shelf, taken off its shelf; the number of shelf_work rows changed.
Result<uint64_t, storage::StorageError> put(sqlite3* db, std::optional<int64_t> shelf,
                                            const std::vector<int64_t>& work_ids, int64_t now_ms);

// The ids above 0 of `ids`, in order with repeats, at most kPutMaxIds, cut
// into consecutive chunks of kPutChunk (the last one shorter).
std::vector<std::vector<int64_t>> put_chunks(const std::vector<int64_t>& ids);

// create, rename, move_to and remove as one write transaction each; create
// and rename normalise the name first (its refusal before any write).
asio::awaitable<Result<int64_t, storage::StorageError>> create(storage::Storage storage,
                                                               std::optional<int64_t> parent,
                                                               std::string name,
                                                               std::shared_ptr<const Clock> clock);
asio::awaitable<Result<void, storage::StorageError>> rename(storage::Storage storage, int64_t id,
                                                            std::string name);
asio::awaitable<Result<void, storage::StorageError>> move_to(storage::Storage storage, int64_t id,
                                                             std::optional<int64_t> parent);
asio::awaitable<Result<void, storage::StorageError>> remove(storage::Storage storage, int64_t id);

// The works of put_chunks(work_ids) put chunk by chunk, one transaction and
// one time a chunk (not atomic across chunks; the first failing chunk ends
// it): the number of shelf_work rows changed in all.
asio::awaitable<Result<uint64_t, storage::StorageError>> put(storage::Storage storage,
                                                             std::optional<int64_t> shelf,
                                                             std::vector<int64_t> work_ids,
                                                             std::shared_ptr<const Clock> clock);

}  // namespace corvale::organize::shelf
