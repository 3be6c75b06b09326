// The duplicates preparation of a media filter: its exact sets and its
// near-duplicate groups. The near grouping itself
// (perceptual hashes within a Hamming distance) belongs to the generated
// assets subsystem and reaches the browsing commands only through a
// NearDuplicateGrouper: the commands find it as the managed object
// NearDuplicateService; without one there are no near groups and the
// duplicate filter keeps exact duplicates only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "catalog/exact_duplicates.h"
#include "records/media_filter.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

struct NearDuplicateOptions {
  bool compare_durations = true;
  int64_t duration_tolerance_ms = 5000;
  uint32_t max_hamming_bits = 8;
};

// Groups of at least two media ids.
using NearDuplicateGroups = std::vector<std::vector<int64_t>>;

// Reads the perceptual hashes on the given read connection and groups them.
using NearDuplicateGrouper = std::function<Result<NearDuplicateGroups, storage::StorageError>(
    sqlite3* db, const NearDuplicateOptions&)>;

// The managed object through which set-up hands the grouper to the commands.
struct NearDuplicateService {
  NearDuplicateGrouper grouper;
};

// Both outputs of the near-duplicate preparation: the groups and their
// flattened members.
struct NearDuplicates {
  NearDuplicateGroups groups;
  std::vector<int64_t> ids;  // ascending, without repeats
};

// What the duplicates filter is prepared with: the near groups and the exact
// sets (catalog/exact_duplicates.h).
struct DuplicateSets {
  NearDuplicates near;
  // Read for a filter with `duplicates`, else null.
  std::shared_ptr<const ExactDuplicates> exact;
};

// Whether the filter needs the grouper at all (`duplicates` set and a
// grouper given); when not, the near-duplicate preparation reads nothing.
bool needs_near_duplicates(const records::MediaFilter& filter, const NearDuplicateGrouper& grouper);

// Every member of every group, ascending, repeats removed.
std::vector<int64_t> flatten_duplicate_groups(const NearDuplicateGroups& groups);

// The near-duplicate preparation on the caller's connection: the grouper's
// groups (durations compared, 5000 ms tolerance, 8 bits) and their members,
// or nothing when not needed; the grouper's error unchanged.
Result<NearDuplicates, storage::StorageError> read_near_duplicates(
    sqlite3* db, const records::MediaFilter& filter, const NearDuplicateGrouper& grouper);

// The whole preparation on the caller's connection `db` of `storage`: for a
// filter with `duplicates`, the near-duplicate preparation and the exact
// sets (kept across commits that cannot change them); nothing for another
// filter.
Result<DuplicateSets, storage::StorageError> read_duplicate_sets(
    const storage::Storage& storage, sqlite3* db, const records::MediaFilter& filter,
    const NearDuplicateGrouper& grouper);

// The same on a read lease of its own, taken on the calling thread, which
// blocks; a catalogue task may call it.
Result<DuplicateSets, storage::StorageError> duplicate_sets(const storage::Storage& storage,
                                                            const records::MediaFilter& filter,
                                                            const NearDuplicateGrouper& grouper);

}  // namespace corvale::catalog
