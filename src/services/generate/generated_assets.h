// What the generate stage left in the catalogue and the preview cache:
// the lookup of one generated file, the stage's queue status, and the sweep
// of orphaned rows and stray files.
//
//   auto look = generated_path(storage, cache_dir, "sprite_jpg", media_id, 0);
//   auto file = co_await std::move(look);  // optional<GeneratedFile>, or StorageError
//   auto sweep = sweep_orphans(storage, cache_dir, std::chrono::system_clock::now());
//   uint64_t removed = TRY(co_await std::move(sweep));
//
// generated_path: on one read lease (kGeneratedPathLabel), the row of `kind`
// and `ref_id` with the highest id whose file is the media item's primary
// file at that file's current revision (the file's state is not looked at:
// a 'missing' file at an unchanged revision still has its assets); then the
// cache key joined to the cache folder, whose metadata (links followed) must
// show a regular file. No row, a path that cannot be read or is not a
// regular file: nothing.
//
// generate_status: on one read lease (kGenerateStatusLabel), three reads
// without a transaction: the generate jobs whose file is present at the
// job's revision and whose medium is a video or an image, counted by state
// (queued, running, done; failed and blocked together as failed; paused and
// cancelled dropped) with `pending` = the video jobs running or queued and
// due at `now`; `uncovered` = present primary videos without a done generate
// job at their current revision; `last_error` = the error code of the
// newest failed generate job (any file), null when it has none.
//
// sweep_orphans, in order:
//   1. one read lease (kSweepOrphansLabel): the cache keys of at most 5000
//      rows whose file is not present at the row's revision;
//   2. one write transaction of 50 ms deleting those rows, the keys bound as
//      one JSON array (run also for an empty list); a failure here or above
//      removes no file;
//   3. a second lease: every cache key left, as a set; a failure leaves the
//      rows of step 2 deleted and removes no file;
//   4. sweep_generated_folder over "<cache>/generated".
// The answer is the number of files removed (deleted rows are not counted).
//
// sweep_generated_folder opens the folder itself without following a link
// (a "generated" that is a link, is missing or cannot be read lists
// nothing) and looks at its direct entries only: a name that is not UTF-8
// is skipped; a name ending in ".partial", or whose key "generated/<name>"
// is not in the set, is removed with unlinkat on the folder's descriptor (a
// link goes, never its target) unless its metadata (links followed) shows
// no regular file (only these candidates cost a metadata read) or it was
// modified less than kSweepGrace before `now` (or after it): a generation
// in progress writes its ".partial" file and moves it into place before its
// row commits, and the sweep shares no lock with the runner. A failed
// removal is not counted.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "storage/read_pool.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::services {

inline constexpr storage::ReadLabel kGeneratedPathLabel{"catalog_ext::generate::generated_path"};
inline constexpr storage::ReadLabel kGenerateStatusLabel{"catalog_ext::generate::status"};
inline constexpr storage::ReadLabel kSweepOrphansLabel{"catalog_ext::generate::sweep_orphans"};

// The folder of generated files inside the cache folder, and the first
// segment of every cache key.
inline constexpr std::string_view kGeneratedFolder = "generated";
// Orphan rows deleted by one sweep; the rest wait for the next.
inline constexpr int64_t kSweepRowLimit = 5000;
// Files younger than this are left to the generation that may own them.
inline constexpr std::chrono::minutes kSweepGrace{10};

struct GeneratedFile {
  std::filesystem::path path;  // the cache folder joined with the cache key
  std::string meta_json;       // as stored
  friend bool operator==(const GeneratedFile&, const GeneratedFile&) = default;
};

// The catalogue half of generated_path on any connection: the row's cache
// key and meta JSON, or nothing.
struct GeneratedRow {
  std::string cache_key;
  std::string meta_json;
};
Result<std::optional<GeneratedRow>, storage::StorageError> read_generated_row(sqlite3* db,
                                                                              std::string_view kind,
                                                                              int64_t media_id,
                                                                              int64_t ref_id);

asio::awaitable<Result<std::optional<GeneratedFile>, storage::StorageError>> generated_path(
    storage::Storage storage, std::filesystem::path cache_dir, std::string kind, int64_t media_id,
    int64_t ref_id);

struct GenerateStatus {
  int64_t queued = 0;
  int64_t running = 0;
  int64_t pending = 0;
  int64_t done = 0;
  int64_t failed = 0;
  int64_t uncovered = 0;
  std::optional<std::string> last_error;
  friend bool operator==(const GenerateStatus&, const GenerateStatus&) = default;
};

// The three reads on any connection, `now_ms` deciding which queued jobs
// are due.
Result<GenerateStatus, storage::StorageError> read_generate_status(sqlite3* db, int64_t now_ms);

// read_generate_status on one lease; the caller reads `now_ms` from the
// wall clock (stamp_ms: 0 before 1970).
asio::awaitable<Result<GenerateStatus, storage::StorageError>> generate_status(
    storage::Storage storage, int64_t now_ms);

// The sweep's reads on any connection: at most kSweepRowLimit orphan keys,
// and every key of the table.
Result<std::vector<std::string>, storage::StorageError> read_orphan_keys(sqlite3* db);
Result<std::unordered_set<std::string>, storage::StorageError> read_cache_keys(sqlite3* db);
// Inside the caller's write transaction: deletes the rows of `keys`.
Result<void, storage::StorageError> delete_generated_rows(sqlite3* db,
                                                          const std::vector<std::string>& keys);

// The folder walk of the sweep (see above); blocks. Returns the files removed.
uint64_t sweep_generated_folder(const std::filesystem::path& cache_dir,
                                const std::unordered_set<std::string>& keys,
                                std::chrono::system_clock::time_point now);

asio::awaitable<Result<uint64_t, storage::StorageError>> sweep_orphans(
    storage::Storage storage, std::filesystem::path cache_dir,
    std::chrono::system_clock::time_point now);

}  // namespace corvale::services
