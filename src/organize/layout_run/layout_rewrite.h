// The catalogue half of a layout move: the file entries and folder works
// follow a moved folder or file, and the journal records each op's and
// each batch's outcome.
//
//   auto moved = co_await rewrite_paths(storage, root_id, "old/W", "Circle/W", true);
//   auto op = co_await set_op_state(storage, op_id, "failed", "TARGET_EXISTS");
//   auto b = co_await set_batch_state(storage, batch_id, "done");
//
// rewrite_paths reads every matching entry once on one read lease, then
// writes them in groups of kRewriteGroup rows, one write transaction each
// (kRewriteBudget): the entry's path, path key and display name, and one
// more revision of its media item. A folder move also moves the folder
// works at or below `from`, in one more transaction. Paths compare by their
// blob bytes: exact, letter case included, and "below" means the bytes of
// `from` followed by the separator, so "a/b" reaches "a/b/x" but never
// "a/bc/x" nor "A/B/x". Groups committed before a failure stay written; a
// repeated call after success finds nothing left at `from`.
//
// The state writes store exactly the texts given (an absent error is NULL);
// an id naming no row changes nothing and is no error.
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::layout {

inline constexpr size_t kRewriteGroup = 400;
inline constexpr std::chrono::milliseconds kRewriteBudget{500};
inline constexpr std::chrono::milliseconds kStateWriteBudget{50};

// One file entry as the rewrite found it: its id and path blob.
struct EntryPath {
  int64_t id = 0;
  std::string path;  // blob bytes
};

// The blob-level pieces of a rewrite, pure.
// The new blob of `old_path` moved from `from_blob` to `to_blob` (the
// bytes after from's length appended to to's).
std::string moved_path_blob(std::string_view old_path, std::string_view from_blob,
                            std::string_view to_blob);
// The display name of a path blob: its final component as text, unpaired
// surrogates shown as U+FFFD; "" for a blob that does not decode or that
// has no final component.
std::string entry_display_name(std::string_view path_blob);

// The steps on one connection, for the asynchronous operations below and
// for benchmarks.
Result<std::vector<EntryPath>, storage::StorageError> read_moved_entries(sqlite3* db, int64_t root_id,
                                                                        std::string_view from_blob,
                                                                        bool folder);
Result<void, storage::StorageError> write_moved_entries(sqlite3* db, const std::vector<EntryPath>& rows,
                                                        size_t begin, size_t end,
                                                        std::string_view from_blob,
                                                        std::string_view to_blob, int64_t now_ms);
Result<void, storage::StorageError> write_moved_folder_works(sqlite3* db, int64_t root_id,
                                                             std::string_view from_blob,
                                                             std::string_view to_blob);

// Called after each committed group but the last (a test's fault point).
using BetweenGroups = std::function<void()>;

asio::awaitable<Result<void, storage::StorageError>> rewrite_paths(storage::Storage storage, int64_t root_id,
                                                                   std::string from, std::string to,
                                                                   bool folder,
                                                                   BetweenGroups between = {});

asio::awaitable<Result<void, storage::StorageError>> set_op_state(storage::Storage storage, int64_t op_id,
                                                                  std::string state,
                                                                  std::optional<std::string> error);

asio::awaitable<Result<void, storage::StorageError>> set_batch_state(storage::Storage storage,
                                                                     int64_t batch_id, std::string state);

// The state of one op, or none when there is no such op.
asio::awaitable<Result<std::optional<std::string>, storage::StorageError>> op_state(
    storage::Storage storage, int64_t op_id);

}  // namespace corvale::organize::layout
