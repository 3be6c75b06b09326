#include "commands/near_duplicates.h"

#include <algorithm>

namespace corvale::commands {

Result<NearDuplicateGroups, storage::StorageError> near_duplicate_groups_for_filter(
    const storage::Storage& storage, const records::MediaFilter& filter,
    const NearDuplicateGrouper& grouper) {
  if (!filter.duplicates || !grouper) return NearDuplicateGroups{};
  return grouper(storage, NearDuplicateOptions{});
}

std::vector<int64_t> flatten_duplicate_groups(const NearDuplicateGroups& groups) {
  std::vector<int64_t> ids;
  for (const auto& g : groups) ids.insert(ids.end(), g.begin(), g.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Result<NearDuplicates, storage::StorageError> near_duplicate_ids(
    const storage::Storage& storage, const records::MediaFilter& filter,
    const NearDuplicateGrouper& grouper) {
  NearDuplicates out;
  out.groups = TRY(near_duplicate_groups_for_filter(storage, filter, grouper));
  out.ids = flatten_duplicate_groups(out.groups);
  return out;
}

}  // namespace corvale::commands
