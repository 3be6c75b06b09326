#include "catalog/near_duplicates.h"

#include <algorithm>

namespace corvale::catalog {

bool needs_near_duplicates(const records::MediaFilter& filter,
                           const NearDuplicateGrouper& grouper) {
  return filter.duplicates && static_cast<bool>(grouper);
}

std::vector<int64_t> flatten_duplicate_groups(const NearDuplicateGroups& groups) {
  std::vector<int64_t> ids;
  for (const auto& g : groups) ids.insert(ids.end(), g.begin(), g.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Result<NearDuplicates, storage::StorageError> read_near_duplicates(
    sqlite3* db, const records::MediaFilter& filter, const NearDuplicateGrouper& grouper) {
  NearDuplicates out;
  if (!needs_near_duplicates(filter, grouper)) return out;
  out.groups = TRY(grouper(db, NearDuplicateOptions{}));
  out.ids = flatten_duplicate_groups(out.groups);
  return out;
}

Result<DuplicateSets, storage::StorageError> read_duplicate_sets(
    const storage::Storage& storage, sqlite3* db, const records::MediaFilter& filter,
    const NearDuplicateGrouper& grouper) {
  DuplicateSets out;
  if (!filter.duplicates) return out;
  out.exact = TRY(kept_exact_duplicates(storage, db));
  out.near = TRY(read_near_duplicates(db, filter, grouper));
  return out;
}

Result<DuplicateSets, storage::StorageError> duplicate_sets(const storage::Storage& storage,
                                                            const records::MediaFilter& filter,
                                                            const NearDuplicateGrouper& grouper) {
  if (!filter.duplicates) return DuplicateSets{};
  // Leased on the calling thread: the works listing prepares its filter
  // inside its own catalogue task, which must not wait on the same pool.
  auto lease = TRY(storage::lease_read_connection(
      storage.read_pool(), "corvale::catalog_ext::dedupe::near_duplicate_groups"));
  return read_duplicate_sets(storage, lease.connection(), filter, grouper);
}

}  // namespace corvale::catalog
