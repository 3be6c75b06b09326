// Near-duplicate groups: media items whose pictures look alike, found from
// the perceptual hashes ("phash-video-v1", "phash-image-v1") of their
// present primary files.
//
//   auto rows = TRY(read_near_duplicate_rows(db));
//   auto groups = group_near_duplicates(rows, NearDuplicateParams{});
//
// Two rows are similar when their hashes differ in at most `max_distance`
// bits and, when `check_duration` holds and both durations are known, the
// durations differ by at most `max_duration_delta_ms`. Only pairs that share
// a band are compared: eight 8-bit bands (band j = bits 8j..8j+7) when
// `max_distance` is 4 or more, else four 16-bit bands (band 0 = bits
// 48..63, band 3 = bits 0..15). So two hashes with one differing bit in each
// of the eight bytes are not joined directly. The groups are the connected
// components of the compared similar pairs with two or more rows: members by
// larger byte_size, then smaller media id; groups by more members, then the
// smaller media id of their first member.
//
// Rows of one identical hash are joined without comparing every pair (a
// black frame or a malformed digest gives thousands of such rows): sorted by
// duration, rows within the tolerance chain, and a row without a duration
// joins every row of its hash. The components are the same as those of the
// plain pair test, which group_near_duplicates_by_pairs keeps as the
// reference for tests and the benchmark.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "catalog/near_duplicates.h"
#include "storage/storage_error.h"

namespace corvale::catalog_ext {

struct NearDuplicateRow {
  int64_t media_id = 0;
  uint64_t hash = 0;  // the 8-byte digest, most significant byte first; 0 for any other length
  std::optional<int64_t> duration_ms;
  int64_t byte_size = 0;

  bool operator==(const NearDuplicateRow&) const = default;
};

struct NearDuplicateParams {
  bool check_duration = true;
  int64_t max_duration_delta_ms = 5000;
  uint32_t max_distance = 8;
};

using NearDuplicateRowGroups = std::vector<std::vector<NearDuplicateRow>>;

// The digest as a hash: exactly 8 bytes read big-endian, anything else 0.
uint64_t near_duplicate_hash(std::span<const uint8_t> digest);

// The perceptual hashes of every present primary file at its current
// revision, at most 200000 rows in SQLite's order.
Result<std::vector<NearDuplicateRow>, storage::StorageError> read_near_duplicate_rows(sqlite3* db);

// No I/O, no failure; the rows are copied.
NearDuplicateRowGroups group_near_duplicates(std::span<const NearDuplicateRow> rows,
                                             const NearDuplicateParams& params);

// The same groups by testing every pair of every bucket.
NearDuplicateRowGroups group_near_duplicates_by_pairs(std::span<const NearDuplicateRow> rows,
                                                      const NearDuplicateParams& params);

// The groups' media ids, order kept.
catalog::NearDuplicateGroups media_id_groups(const NearDuplicateRowGroups& groups);

// The grouper the browsing commands reach through NearDuplicateService:
// reads the rows on the caller's connection and groups them.
catalog::NearDuplicateGrouper near_duplicate_grouper();

}  // namespace corvale::catalog_ext
