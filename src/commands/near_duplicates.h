// The near-duplicate preparation of a media filter. The grouping itself
// (perceptual hashes within a Hamming distance) belongs to the generated
// assets subsystem and reaches the browsing commands only through the
// NearDuplicateGrouper function given here; without one there are no near
// groups and the duplicate filter keeps exact duplicates only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.h"
#include "records/media_filter.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands {

struct NearDuplicateOptions {
  bool compare_durations = true;
  int64_t duration_tolerance_ms = 5000;
  uint32_t max_hamming_bits = 8;
};

// Groups of at least two media ids.
using NearDuplicateGroups = std::vector<std::vector<int64_t>>;

using NearDuplicateGrouper = std::function<Result<NearDuplicateGroups, storage::StorageError>(
    const storage::Storage&, const NearDuplicateOptions&)>;

// Both outputs of the preparation: the groups and their flattened members.
struct NearDuplicates {
  NearDuplicateGroups groups;
  std::vector<int64_t> ids;  // ascending, without repeats
};

// Empty at once when the filter's `duplicates` is false or no grouper is
// given; otherwise the grouper's groups (durations compared, 5000 ms
// tolerance, 8 bits), or its storage error unchanged.
Result<NearDuplicateGroups, storage::StorageError> near_duplicate_groups_for_filter(
    const storage::Storage& storage, const records::MediaFilter& filter,
    const NearDuplicateGrouper& grouper);

// Every member of every group, ascending, repeats removed.
std::vector<int64_t> flatten_duplicate_groups(const NearDuplicateGroups& groups);

// near_duplicate_groups_for_filter followed by flatten_duplicate_groups.
Result<NearDuplicates, storage::StorageError> near_duplicate_ids(
    const storage::Storage& storage, const records::MediaFilter& filter,
    const NearDuplicateGrouper& grouper);

}  // namespace corvale::commands
