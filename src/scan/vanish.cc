#include "scan/vanish.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "scan/root_registration.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::scan {

using storage::Statement;

namespace {

using storage::StorageError;

constexpr const char* kVanishPageSql =
    "SELECT id,relative_path FROM file_entry\n"
    "                    WHERE root_id=?1 AND scan_epoch<?2 AND state='present' AND id>?3 ORDER BY "
    "id LIMIT ?4";

constexpr const char* kMarkMissingSql =
    "UPDATE file_entry SET state='missing'\n"
    "                    WHERE id IN (SELECT value FROM json_each(?1)) AND root_id=?2 AND "
    "scan_epoch<?3 AND state='present'";

// The names in a folder, or none when it cannot be listed.
std::optional<std::set<std::string>> list_names(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::set<std::string> names;
  while (dirent* d = readdir(dir)) names.insert(d->d_name);
  closedir(dir);
  return names;
}

using ListingCache = std::map<std::string, std::optional<std::set<std::string>>>;

bool has_vanished(const std::string& full, std::string_view scan_path, ListingCache& cache) {
  if (!path_starts_with(full, scan_path)) return false;
  struct stat st;
  if (lstat(full.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  const auto parent = path_parent(full);
  const std::string_view name = path_file_name(full);
  if (!parent || name.empty()) return false;
  const std::string key = normalize_path(*parent);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, list_names(*parent)).first;
  if (!it->second) return false;
  return it->second->count(std::string(name)) == 0;
}

}  // namespace

Result<ScanExclusions, StorageError> load_scan_exclusions(const storage::Storage& storage) {
  struct Raw {
    std::vector<std::string> blobs;
    std::vector<std::string> patterns;
  };
  auto raw = storage::run_storage_task(
                 storage,
                 [](const std::shared_ptr<storage::ReadPool>& pool) -> Result<Raw, StorageError> {
                   auto lease =
                       TRY(storage::lease_read_connection(pool, "corvale::scan::ingest::run_scan"));
                   Raw out;
                   auto roots = TRY(Statement::prepare(lease.connection(),
                                                       "SELECT native_path FROM excluded_root"));
                   while (TRY(roots.step())) {
                     if (roots.column_type(0) != SQLITE_BLOB)
                       return err(StorageError(storage::sqlite_access_error(
                           storage::SqliteError::Kind::ColumnType, "native_path is not a BLOB")));
                     out.blobs.push_back(roots.column_bytes(0));
                   }
                   auto patterns = TRY(Statement::prepare(
                       lease.connection(),
                       "SELECT pattern FROM scan_exclude_pattern ORDER BY id LIMIT 500"));
                   while (TRY(patterns.step())) out.patterns.push_back(patterns.column_bytes(0));
                   return out;
                 })
                 .get();
  if (!raw.ok()) return err(std::move(raw).error());
  ScanExclusions out;
  for (const std::string& blob : raw->blobs) {
    auto path = decode_path_blob(blob);
    if (!path.ok()) return err(to_storage_error(path.error()));
    out.excluded_roots.push_back(std::move(*path));
  }
  out.patterns = std::move(raw->patterns);
  return out;
}

Result<VanishPage, StorageError> read_vanish_page(const storage::Storage& storage, int64_t root_id,
                                                  int64_t epoch, int64_t after_id) {
  return storage::run_storage_task(
             storage,
             [=](const std::shared_ptr<storage::ReadPool>& pool)
                 -> Result<VanishPage, StorageError> {
               VanishPage page;
               {
                 auto lease = TRY(
                     storage::lease_read_connection(pool, "corvale::scan::ingest::mark_vanished"));
                 auto stmt = TRY(Statement::prepare(lease.connection(), kVanishPageSql));
                 stmt.bind(1, root_id).bind(2, epoch).bind(3, after_id).bind(4, kVanishPageSize);
                 while (TRY(stmt.step()))
                   page.emplace_back(stmt.column_int64(0), stmt.column_bytes(1));
               }
               return page;
             })
      .get();
}

Result<VanishSummary, ScanError> mark_vanished(const std::vector<ScanRoot>& roots,
                                               std::string_view scan_path,
                                               const storage::Storage& storage,
                                               const CancelFlag& cancel) {
  VanishSummary summary;
  for (const ScanRoot& root : roots) {
    if (!paths_overlap(scan_path, root.path)) continue;
    uint64_t count = 0;
    int64_t last_id = 0;
    for (;;) {
      if (is_cancelled(cancel)) return err(ScanError{Cancelled{}});
      auto page = read_vanish_page(storage, root.id, root.epoch, last_id);
      if (!page.ok()) return err(ScanError{std::move(page).error()});
      if (page->empty()) break;
      last_id = page->back().first;
      ListingCache cache;
      std::string ids;
      for (const auto& [id, blob] : *page) {
        auto rel = decode_path_blob(blob);
        if (!rel.ok()) continue;
        if (!has_vanished(path_join(root.path, *rel), scan_path, cache)) continue;
        ids += ids.empty() ? "[" : ",";
        ids += std::to_string(id);
      }
      if (ids.empty()) continue;
      ids += "]";
      // A page that ran past its budget is sent again: a busy writer must
      // not leave files that are gone looking present.
      auto changed =
          storage::write_again(storage,
                               [ids, root_id = root.id,
                                epoch = root.epoch](sqlite3* db) -> Result<int64_t, StorageError> {
                                 auto stmt = TRY(Statement::prepare(db, kMarkMissingSql));
                                 stmt.bind(1, ids).bind(2, root_id).bind(3, epoch);
                                 TRY(stmt.run());
                                 return storage::changed_rows(db);
                               });
      if (!changed.ok()) return err(ScanError{std::move(changed).error()});
      count += static_cast<uint64_t>(*changed);
    }
    if (count > 0) {
      summary.affected_roots.push_back(root.id);
      summary.marked_missing += count;
    }
  }
  return summary;
}

}  // namespace corvale::scan
