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
// works at or below `from`, in one more transaction.
//
// Folder works follow their files in the same transaction as the last
// write of a move, for file moves too (follow_folder_works): every folder
// work that holds a file now at `to` (or below it, for a folder) is
// pointed at the content folder its files lie in (choose_work_folder). A
// work whose files are split over several folders stays with the folder
// that holds most of its tracks. The pass reads where the files are: a
// file move's pass commits with its entry, and a folder move's runs in the
// folder-work step, also when a repeated call (recovery after a crash)
// finds no entry left to rewrite. Paths compare by their
// blob bytes: exact, letter case included, and "below" means the bytes of
// `from` followed by the separator, so "a/b" reaches "a/b/x" but never
// "a/bc/x" nor "A/B/x". Groups committed before a failure stay written; a
// repeated call after success finds nothing left at `from`.
//
// These writes record what already happened on disk: every write that runs
// past its budget is made again (catalogue_write_again) before its overrun
// ends the call, so the catalogue does not fall behind the disk on a busy
// writer.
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

// Where a folder work's files lie: each file's content folder (the parent,
// out of generic container folders, '/'-separated, "" for the root),
// whether it is a track (audio or video), and its track number.
struct WorkFolderFile {
  std::string folder;
  bool track = false;
  std::optional<int64_t> number;
};
struct WorkFolderChoice {
  std::string folder;
  bool split = false;  // the files lie in more than one content folder
  size_t files = 0;    // the counted files in `folder`
};
// Whether a file counts where a work belongs: every track, and every file
// of a work without a track.
bool counts_for_place(const std::vector<WorkFolderFile>& files, const WorkFolderFile& file);
// The folder a folder work belongs on: the one content folder of its
// tracks (of all its files when it has no track); when they are split, the
// folder holding most tracks, on a tie the work's `current` folder when it
// is one of them, else the one holding the lowest track number, else the
// first by name. None for a work without files.
std::optional<WorkFolderChoice> choose_work_folder(const std::vector<WorkFolderFile>& files,
                                                   std::string_view current);

// The folder work's present primary files in `root_id`, placed.
Result<std::vector<WorkFolderFile>, storage::StorageError> folder_work_files(sqlite3* db, int64_t work_id,
                                                                            int64_t root_id);
// Where they point the work.
Result<std::optional<WorkFolderChoice>, storage::StorageError> folder_work_choice(sqlite3* db,
                                                                                  int64_t work_id,
                                                                                  int64_t root_id);

// Points every folder work of the root that holds a file at `at_blob` (and,
// for a folder, below it) at its chosen folder. Where another folder work
// of the root holds that folder, the work takes it only with more of the
// folder's counted files than the holder has, and the holder gets the
// folder the work leaves.
Result<void, storage::StorageError> follow_folder_works(sqlite3* db, int64_t root_id,
                                                        std::string_view at_blob, bool folder);

// The folder works among `work_ids` whose files lie split over several
// content folders, in the order given.
Result<std::vector<int64_t>, storage::StorageError> split_folder_works(sqlite3* db,
                                                                       const std::vector<int64_t>& work_ids);

// Rewrites the batch's note so that it names, with reason
// kFolderWorkSplit, exactly the folder works of the batch's ops that lie
// split now; its other records stay as they are.
Result<void, storage::StorageError> write_split_note(sqlite3* db, int64_t batch_id);
asio::awaitable<Result<void, storage::StorageError>> note_split_folder_works(storage::Storage storage,
                                                                            int64_t batch_id);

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
