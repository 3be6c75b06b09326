/*
 * Answers queries about generated files and clears out the ones that no longer belong to a file.
 * The plain functions work on a given connection or folder, and the coroutines wrap them in a read
 * lease, a budgeted write or a blocking task. Rows are matched to files by revision, so a changed
 * file loses its old results without anything being rewritten. The sweep depends on its order:
 * orphan rows go first, then the remaining keys are read, and the folder is compared with that
 * set.
 */
#include "services/generate/generated_assets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/utf8.h"
#include "json/arrays.h"
#include "runtime/blocking.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::services {

namespace fs = std::filesystem;
using storage::StorageError;

namespace {

// A row of an earlier revision fails the join, so a file that has changed yields nothing until a
// row for its new revision is stored.
constexpr std::string_view kGeneratedRowSql =
    "SELECT g.cache_key,g.meta_json FROM generated_asset g JOIN file_entry f ON f.id=g.file_id "
    "AND f.revision=g.file_revision WHERE f.media_id=?1 AND f.is_primary=1 AND g.kind=?2 AND "
    "g.ref_id=?3 ORDER BY g.id DESC LIMIT 1";

// The comparison yields 0 or 1, so the sum counts matching rows. With ?1 = 200, three queued
// videos due at 100, 200 and 300 give a count of 3 and a sum of 2; a queued image raises the count
// but adds 0 to the sum.
constexpr std::string_view kStatusCountsSql =
    "SELECT j.state,count(*),sum(m.kind='video' AND (j.state='running' OR "
    "j.next_attempt_ms<=?1)) FROM job j\n"
    "JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision AND f.state='present'\n"
    "JOIN media_item m ON m.id=f.media_id WHERE j.stage='generate' AND m.kind IN "
    "('video','image') GROUP BY j.state";

// The done job must match the current revision, so a video whose file changes counts as uncovered
// again, as does one whose job is still queued or has failed.
constexpr std::string_view kUncoveredSql =
    "SELECT count(*) FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE "
    "f.state='present' AND f.is_primary=1 AND m.kind='video' AND NOT EXISTS(SELECT 1 FROM job j "
    "WHERE j.file_id=f.id AND j.input_revision=f.revision AND j.stage='generate' AND "
    "j.state='done')";

constexpr std::string_view kLastErrorSql =
    "SELECT error_code FROM job WHERE stage='generate' AND state='failed' ORDER BY id DESC LIMIT 1";

// One NOT EXISTS covers a deleted file entry, a changed revision and a state other than present.
// The limit is written out here and has to be kept equal to kSweepRowLimit by hand.
constexpr std::string_view kOrphanKeysSql =
    "SELECT cache_key FROM generated_asset g WHERE NOT EXISTS(SELECT 1 FROM file_entry f WHERE "
    "f.id=g.file_id AND f.revision=g.file_revision AND f.state='present') LIMIT 5000";

// Passing the keys as one JSON parameter keeps the statement text the same for any number of keys,
// so the cached statement fits every call.
constexpr std::string_view kDeleteRowsSql =
    "DELETE FROM generated_asset WHERE cache_key IN (SELECT value FROM json_each(?1))";

constexpr std::string_view kCacheKeysSql = "SELECT cache_key FROM generated_asset";

constexpr std::string_view kPartialSuffix = ".partial";
constexpr auto kDeleteBudget = std::chrono::milliseconds(50);

// Whether `path` names a regular file, links followed.
bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Seconds and nanoseconds are added before the cast to the clock's own tick: 5 s and 250,000,000
// ns become 5.25 s after the epoch.
std::chrono::system_clock::time_point modified_at(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

Result<std::optional<GeneratedRow>, StorageError> read_generated_row(sqlite3* db,
                                                                     std::string_view kind,
                                                                     int64_t media_id,
                                                                     int64_t ref_id) {
  auto st = TRY(storage::Statement::cached(db, kGeneratedRowSql));
  st->bind(1, media_id).bind(2, kind).bind(3, ref_id);
  // Finding no row is a success holding an empty optional; errors leave through TRY.
  if (!TRY(st->step())) return std::optional<GeneratedRow>();
  GeneratedRow row;
  row.cache_key = TRY(st->text(0));
  row.meta_json = TRY(st->text(1));
  return std::optional<GeneratedRow>(std::move(row));
}

asio::awaitable<Result<std::optional<GeneratedFile>, StorageError>> generated_path(
    storage::Storage storage, fs::path cache_dir, std::string kind, int64_t media_id,
    int64_t ref_id) {
  // The lease ends before the file is looked at; both run on the catalogue's
  // blocking pool, so no runtime thread waits on the disk.
  auto look = storage::catalogue_task(
      std::move(storage),
      [cache_dir = std::move(cache_dir), kind = std::move(kind), media_id,
       ref_id](const std::shared_ptr<storage::ReadPool>& pool)
          -> Result<std::optional<GeneratedFile>, StorageError> {
        // Declared outside the block so that the row outlives the lease.
        std::optional<GeneratedRow> row;
        {
          auto lease = TRY(storage::lease_read_connection(pool, kGeneratedPathLabel));
          row = TRY(read_generated_row(lease.connection(), kind, media_id, ref_id));
        }
        if (!row) return std::optional<GeneratedFile>();
        fs::path path = cache_dir / fs::path(row->cache_key);
        if (!names_regular_file(path)) return std::optional<GeneratedFile>();
        return std::optional<GeneratedFile>(
            GeneratedFile{std::move(path), std::move(row->meta_json)});
      });
  co_return co_await std::move(look);
}

// A state without jobs forms no group, so its field keeps the default of 0.
Result<GenerateStatus, StorageError> read_generate_status(sqlite3* db, int64_t now_ms) {
  GenerateStatus status;
  {
    auto st = TRY(storage::Statement::cached(db, kStatusCountsSql));
    st->bind(1, now_ms);
    while (TRY(st->step())) {
      const std::string state = TRY(st->text(0));
      const int64_t count = TRY(st->integer(1));
      const int64_t due = TRY(st->integer(2));
      if (state == "queued") {
        status.queued = count;
        // Queued and running arrive as separate groups and both add here: two due queued videos
        // and one running video give 3.
        status.pending += due;
      } else if (state == "running") {
        status.running = count;
        status.pending += due;
      } else if (state == "done") {
        status.done = count;
      } else if (state == "failed" || state == "blocked") {
        // Added rather than assigned, because failed and blocked are two groups: 2 and 1 give 3.
        status.failed += count;
      }
    }
  }
  {
    auto st = TRY(storage::Statement::cached(db, kUncoveredSql));
    if (TRY(st->step())) status.uncovered = TRY(st->integer(0));
  }
  auto st = TRY(storage::Statement::cached(db, kLastErrorSql));
  // An empty table and a NULL error code both leave last_error empty.
  if (TRY(st->step())) status.last_error = TRY(st->optional_text(0));
  return status;
}

asio::awaitable<Result<GenerateStatus, StorageError>> generate_status(storage::Storage storage,
                                                                      int64_t now_ms) {
  auto read =
      storage::read_on_lease(std::move(storage), kGenerateStatusLabel,
                             [now_ms](sqlite3* db) { return read_generate_status(db, now_ms); });
  co_return co_await std::move(read);
}

Result<std::vector<std::string>, StorageError> read_orphan_keys(sqlite3* db) {
  auto st = TRY(storage::Statement::cached(db, kOrphanKeysSql));
  std::vector<std::string> keys;
  while (TRY(st->step())) keys.push_back(TRY(st->text(0)));
  return keys;
}

// A failed step returns the error, never a partial set: the sweep would take each key missing from
// it for a stray file.
Result<std::unordered_set<std::string>, StorageError> read_cache_keys(sqlite3* db) {
  auto st = TRY(storage::Statement::cached(db, kCacheKeysSql));
  std::unordered_set<std::string> keys;
  while (TRY(st->step())) keys.insert(TRY(st->text(0)));
  return keys;
}

Result<void, StorageError> delete_generated_rows(sqlite3* db,
                                                 const std::vector<std::string>& keys) {
  auto st = TRY(storage::Statement::cached(db, kDeleteRowsSql));
  const std::string list = json::text_array(keys);
  st->bind(1, list);
  return st->run();
}

uint64_t sweep_generated_folder(const fs::path& cache_dir,
                                const std::unordered_set<std::string>& keys,
                                std::chrono::system_clock::time_point now) {
  const fs::path folder = cache_dir / kGeneratedFolder;
  // O_NOFOLLOW: a "generated" that is a link is not walked, so nothing
  // outside the cache folder is ever removed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the stream owns fd, and closedir closes it; fd stays usable for the calls below
  // until then. On failure it must be closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  // With `now` at 12:00 this is 11:50: a file modified at exactly 11:50 may go, a later one stays.
  const auto young_after = now - kSweepGrace;
  std::string key(kGeneratedFolder);
  key += '/';
  // The length of "generated/", 10: each pass cuts the key back to it and appends the next name,
  // reusing one buffer.
  const size_t prefix = key.size();
  uint64_t removed = 0;
  // A null entry means the end or a read error; either way the walk stops and returns the count so
  // far.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!is_well_formed_utf8(name)) continue;
    key.resize(prefix);
    key += name;
    const bool partial = name.ends_with(kPartialSuffix);
    // A named file stays whatever it is, so only a candidate for removal
    // costs a metadata read.
    if (!partial && keys.contains(key)) continue;
    struct stat st {};
    // Flag 0 follows links, so a dangling link fails here and is kept, and a link's age is that of
    // its target.
    if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (modified_at(st) > young_after) continue;
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

asio::awaitable<Result<uint64_t, StorageError>> sweep_orphans(
    storage::Storage storage, fs::path cache_dir, std::chrono::system_clock::time_point now) {
  auto orphan_read = storage::read_on_lease(storage, kSweepOrphansLabel, read_orphan_keys);
  CO_TRY(std::vector<std::string> orphans, co_await std::move(orphan_read));
  auto delete_write = storage::catalogue_write(
      storage,
      [orphans = std::move(orphans)](sqlite3* db) -> Result<void, StorageError> {
        return delete_generated_rows(db, orphans);
      },
      kDeleteBudget);
  CO_TRY(co_await std::move(delete_write));
  // Read after the delete, so files of the rows just removed count as strays in this same sweep.
  // Orphans beyond the row limit still have their keys here, which keeps their files for now.
  auto key_read = storage::read_on_lease(storage, kSweepOrphansLabel, read_cache_keys);
  CO_TRY(std::unordered_set<std::string> keys, co_await std::move(key_read));
  try {
    auto walk =
        runtime::run_blocking([cache_dir = std::move(cache_dir), keys = std::move(keys), now]() {
          return sweep_generated_folder(cache_dir, keys, now);
        });
    // Awaited inside the try because a failure of the blocking task is thrown here; it becomes a
    // StorageError like the other failures, while the deleted rows stay deleted.
    co_return co_await std::move(walk);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{StorageError{storage::BlockingTask{e.what()}}};
  }
}

}  // namespace corvale::services
