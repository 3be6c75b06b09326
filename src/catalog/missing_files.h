// The missing-file sweep: rechecks the path of every file row and moves its
// state between "present" and "missing"; with `remove`, then deletes the
// rows of missing files and the media items left without a file.
//
//   CleanMissingReport report = TRY(co_await sweep_missing_files(storage, remove));
//
// The pass, one step after another, nothing held between steps:
//   1. pages of at most 512 file rows after the last id, in id order, each
//      on a read lease of its own, until a read comes back empty;
//   2. each page is tested off the runtime (check_file_presence): both path
//      blobs decoded (a row whose blob does not decode is counted and left),
//      the file exists when its metadata, links followed, names a regular
//      file; "present" and gone -> "missing", "missing" and back ->
//      "present"; "unreadable" rows are only counted. Rows under a library
//      root whose folder is not there now (an unplugged drive, a renamed
//      folder) are left as they are: their files cannot be told apart from
//      a root that is only away;
//   3. the page's changes in one 50 ms write (apply_file_states); a row is
//      changed only while it still holds the state the test read, so a
//      scan that changed it meanwhile keeps its state, and only rows changed
//      count;
//   4. with `remove`: batches of at most 32 missing rows under roots whose
//      folder is there, lowest ids first, each one 50 ms write that deletes
//      the file row and then its media item when no file row is left
//      (credits, tags, markers and play history follow the catalogue's
//      foreign keys), until a batch selects none. Rows an earlier scan
//      marked missing are included.
// A storage error ends the pass with its error; what was written before it
// stays written.
#pragma once

#include <asio/awaitable.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

inline constexpr size_t kCleanMissingPageRows = 512;
inline constexpr size_t kRemoveMissingBatchRows = 32;

// One file row with its root's path; both paths are the stored blobs.
struct FilePathRow {
  int64_t id = 0;
  std::string root_blob;
  std::string relative_blob;
  std::string state;
};

// A change of one row's state, from the state the test read.
struct FileStateChange {
  int64_t id = 0;
  std::string from;
  std::string to;  // "missing" or "present"

  bool operator==(const FileStateChange&) const = default;
};

struct PresenceCheck {
  uint64_t rows = 0;
  std::vector<FileStateChange> changes;  // in page order
};

struct FileStateCounts {
  uint64_t missing = 0;
  uint64_t restored = 0;
};

struct CleanMissingReport {
  uint64_t checked = 0;
  uint64_t missing = 0;
  uint64_t restored = 0;
  uint64_t removed = 0;

  bool operator==(const CleanMissingReport&) const = default;
};

// The sizes of the pages read and of the removal batches, in order (the
// last of each the empty one), for tests.
struct CleanMissingTrace {
  std::vector<size_t> pages;
  std::vector<uint64_t> batches;
};

Result<std::vector<FilePathRow>, storage::StorageError> read_file_path_page(sqlite3* db,
                                                                            int64_t after_id);

// File system only; never fails.
PresenceCheck check_file_presence(const std::vector<FilePathRow>& page);

// In the caller's write transaction.
Result<FileStateCounts, storage::StorageError> apply_file_states(
    sqlite3* db, const std::vector<FileStateChange>& changes);

// The ids of the library roots whose folder is there now, as a JSON array
// text such as "[1,3]". File system and the caller's connection.
Result<std::string, storage::StorageError> reachable_root_ids(sqlite3* db);

// In the caller's write transaction: at most 32 missing rows under the
// given roots (a JSON array of ids). Returns how many were selected.
Result<uint64_t, storage::StorageError> remove_missing_batch(sqlite3* db,
                                                             const std::string& root_ids);

// The whole sweep (steps 1 to 4), each step awaited in turn on `storage`.
asio::awaitable<Result<CleanMissingReport, storage::StorageError>> sweep_missing_files(
    storage::Storage storage, bool remove, CleanMissingTrace* trace = nullptr);

}  // namespace corvale::catalog
