/*
 * Turns the stored hashes of primary files into groups of look-alike media. Rows are known by
 * their position in the input throughout: shared band keys propose pairs, a Forest records the
 * accepted ones, and collect builds the ordered groups from the finished forest. One grouping
 * function settles equal hashes first and then compares distinct ones, the other tests the rows
 * directly; both must give the same groups, so a change to the similarity rule has to reach both.
 */
#include "catalog_ext/dedupe.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "storage/statement.h"

namespace corvale::catalog_ext {

using storage::StorageError;

namespace {

// The revision join drops a hash taken from an earlier revision of the file. The algorithm is not
// selected, so image and video rows can meet in one group.
constexpr char kRowsSql[] =
    "SELECT m.id,fp.digest,f.duration_ms,f.byte_size FROM fingerprint fp JOIN file_entry f ON "
    "f.id=fp.file_id AND f.revision=fp.file_revision JOIN media_item m ON m.id=f.media_id WHERE "
    "fp.algorithm IN ('phash-video-v1','phash-image-v1') AND f.state='present' AND "
    "f.is_primary=1 LIMIT 200000";

// Union-find over row positions: path halving, the smaller root kept.
class Forest {
 public:
  explicit Forest(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }

  size_t find(size_t i) {
    while (parent_[i] != i) {
      // Skips to the grandparent, which shortens the path for later calls: with 3->2->1->0,
      // find(3) hangs 3 under 1 and returns 0.
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

  void unite(size_t a, size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    // The larger root goes under the smaller, so no parent exceeds its child's position and no
    // cycle can form.
    if (a < b) std::swap(a, b);
    parent_[a] = b;
  }

 private:
  std::vector<size_t> parent_;
};

// |a - b| <= tolerance without overflow for any two 64-bit values.
bool within(int64_t a, int64_t b, int64_t tolerance) {
  // Cast to unsigned, a tolerance of -1 would become the largest value and match everything.
  if (tolerance < 0) return false;
  // Subtracting as unsigned holds even the widest gap: INT64_MAX and INT64_MIN differ by 2^64-1.
  const uint64_t diff = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                              : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
  return diff <= static_cast<uint64_t>(tolerance);
}

bool durations_match(const NearDuplicateRow& a, const NearDuplicateRow& b,
                     const NearDuplicateParams& params) {
  // An unknown duration matches any other, so similarity is not transitive: an untimed row can
  // link rows of 10 s and 60 s into one group.
  if (!params.check_duration || !a.duration_ms || !b.duration_ms) return true;
  return within(*a.duration_ms, *b.duration_ms, params.max_duration_delta_ms);
}

bool similar(const NearDuplicateRow& a, const NearDuplicateRow& b,
             const NearDuplicateParams& params) {
  return static_cast<uint32_t>(std::popcount(a.hash ^ b.hash)) <= params.max_distance &&
         durations_match(a, b, params);
}

// The band keys of a hash, band index in the top bits.
std::vector<uint64_t> band_keys(uint64_t hash, uint32_t max_distance) {
  std::vector<uint64_t> keys;
  // Up to 3 differing bits leave at least one of four 16-bit bands untouched, so the narrow case
  // misses no pair; eight bands guarantee this up to 7 bits. The index in the top byte keeps equal
  // values of different bands apart: for 0x0123456789ABCDEF the second 8-bit key is
  // 0x01000000000000CD.
  if (max_distance >= 4) {
    for (uint64_t j = 0; j < 8; ++j) keys.push_back((j << 56) | ((hash >> (8 * j)) & 0xFF));
  } else {
    for (uint64_t j = 0; j < 4; ++j) keys.push_back((j << 56) | ((hash >> (48 - 16 * j)) & 0xFFFF));
  }
  return keys;
}

// Collect, keep groups of two or more, order members and groups.
NearDuplicateRowGroups collect(std::span<const NearDuplicateRow> rows, Forest& forest) {
  std::vector<size_t> slot(rows.size(), SIZE_MAX);
  NearDuplicateRowGroups groups;
  for (size_t k = 0; k < rows.size(); ++k) {
    const size_t root = forest.find(k);
    if (slot[root] == SIZE_MAX) {
      slot[root] = groups.size();
      groups.emplace_back();
    }
    groups[slot[root]].push_back(rows[k]);
  }
  // Erasing shifts the groups, so the indexes in slot are no longer valid from here on.
  std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
  for (auto& g : groups) {
    std::stable_sort(g.begin(), g.end(), [](const NearDuplicateRow& a, const NearDuplicateRow& b) {
      if (a.byte_size != b.byte_size) return a.byte_size > b.byte_size;
      return a.media_id < b.media_id;
    });
  }
  // Needs the members sorted already, since the tie-break reads each group's first member.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a.front().media_id < b.front().media_id;
  });
  return groups;
}

// Joins the rows of one identical hash: every pair of them shares every
// band and differs in no bit, so only the durations decide.
void join_equal_hash(std::span<const NearDuplicateRow> rows, const std::vector<size_t>& positions,
                     const NearDuplicateParams& params, Forest& forest) {
  if (positions.size() < 2) return;
  std::vector<size_t> timed;
  bool any_untimed = false;
  for (size_t p : positions) {
    if (params.check_duration && rows[p].duration_ms) {
      timed.push_back(p);
    } else {
      any_untimed = true;
    }
  }
  // One untimed row matches all the others, so the whole hash is one component. With
  // check_duration off, every row counts as untimed.
  if (any_untimed) {
    for (size_t p : positions) forest.unite(positions.front(), p);
    return;
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [&](size_t a, size_t b) { return *rows[a].duration_ms < *rows[b].duration_ms; });
  // Neighbours are enough after sorting: a gap above the tolerance also separates every pair
  // across it. With 5000, the durations 0, 4000, 8000 and 20000 chain the first three and leave
  // the last alone.
  for (size_t i = 1; i < timed.size(); ++i) {
    if (within(*rows[timed[i - 1]].duration_ms, *rows[timed[i]].duration_ms,
               params.max_duration_delta_ms)) {
      forest.unite(timed[i - 1], timed[i]);
    }
  }
}

}  // namespace

uint64_t near_duplicate_hash(std::span<const uint8_t> digest) {
  if (digest.size() != 8) return 0;
  uint64_t hash = 0;
  for (uint8_t byte : digest) hash = (hash << 8) | byte;
  return hash;
}

Result<std::vector<NearDuplicateRow>, StorageError> read_near_duplicate_rows(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, kRowsSql));
  return st.collect_rows([](storage::Statement& s) -> Result<NearDuplicateRow, StorageError> {
    NearDuplicateRow row;
    row.media_id = TRY(s.integer(0));
    row.hash = near_duplicate_hash(s.column_blob(1));
    row.duration_ms = TRY(s.optional_integer(2));
    row.byte_size = TRY(s.integer(3));
    return row;
  });
}

NearDuplicateRowGroups group_near_duplicates_by_pairs(std::span<const NearDuplicateRow> rows,
                                                      const NearDuplicateParams& params) {
  Forest forest(rows.size());
  std::unordered_map<uint64_t, std::vector<size_t>> buckets;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (uint64_t key : band_keys(rows[i].hash, params.max_distance)) buckets[key].push_back(i);
  }
  for (const auto& [key, members] : buckets) {
    for (size_t a = 0; a < members.size(); ++a) {
      for (size_t b = a + 1; b < members.size(); ++b) {
        // A pair sharing several bands is tested again in each bucket, which is harmless because
        // uniting twice changes nothing. The bucket order does not affect the groups either.
        if (similar(rows[members[a]], rows[members[b]], params)) {
          forest.unite(members[a], members[b]);
        }
      }
    }
  }
  return collect(rows, forest);
}

NearDuplicateRowGroups group_near_duplicates(std::span<const NearDuplicateRow> rows,
                                             const NearDuplicateParams& params) {
  Forest forest(rows.size());
  // The distinct hashes in order of first appearance, each with its rows.
  std::unordered_map<uint64_t, size_t> hash_slot;
  std::vector<uint64_t> hashes;
  std::vector<std::vector<size_t>> positions;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The next free index is stored before the push, which keeps hashes and positions parallel.
    auto [it, fresh] = hash_slot.try_emplace(rows[i].hash, hashes.size());
    if (fresh) {
      hashes.push_back(rows[i].hash);
      positions.emplace_back();
    }
    positions[it->second].push_back(i);
  }
  // The bucket loop below sees each distinct hash once per bucket and so never pairs rows of the
  // same hash; they have to be joined here.
  for (const auto& same : positions) join_equal_hash(rows, same, params, forest);

  // Pairs of different hashes: the hashes are compared once per bucket
  // they share, and only rows of hashes close enough are compared.
  std::unordered_map<uint64_t, std::vector<size_t>> buckets;
  for (size_t h = 0; h < hashes.size(); ++h) {
    for (uint64_t key : band_keys(hashes[h], params.max_distance)) buckets[key].push_back(h);
  }
  std::unordered_set<uint64_t> joined;  // hash slot pairs already tested row by row
  std::vector<uint64_t> bucket_hashes;   // the bucket's hashes side by side for the pair loop
  for (const auto& [key, members] : buckets) {
    bucket_hashes.clear();
    for (size_t h : members) bucket_hashes.push_back(hashes[h]);
    for (size_t a = 0; a < members.size(); ++a) {
      const uint64_t hash_a = bucket_hashes[a];
      for (size_t b = a + 1; b < members.size(); ++b) {
        if (static_cast<uint32_t>(std::popcount(hash_a ^ bucket_hashes[b])) > params.max_distance)
          continue;
        const size_t ha = members[a];
        const size_t hb = members[b];
        // Slots enter the buckets in ascending order, so ha < hb and a pair has a single key, such
        // as (3 << 32) | 7. Slots must stay below 2^32 for the keys to be unique.
        if (!joined.insert((static_cast<uint64_t>(ha) << 32) | hb).second) continue;
        // Every row pair is tried, because rows of one hash may lie in separate duration chains
        // that join different rows of the other hash.
        for (size_t pa : positions[ha]) {
          for (size_t pb : positions[hb]) {
            if (durations_match(rows[pa], rows[pb], params)) forest.unite(pa, pb);
          }
        }
      }
    }
  }
  return collect(rows, forest);
}

catalog::NearDuplicateGroups media_id_groups(const NearDuplicateRowGroups& groups) {
  catalog::NearDuplicateGroups ids;
  ids.reserve(groups.size());
  for (const auto& g : groups) {
    auto& out = ids.emplace_back();
    for (const auto& row : g) out.push_back(row.media_id);
  }
  return ids;
}

catalog::NearDuplicateGrouper near_duplicate_grouper() {
  return [](sqlite3* db, const catalog::NearDuplicateOptions& options)
             -> Result<catalog::NearDuplicateGroups, StorageError> {
    // Only this read can return an error; the grouping works on the rows in memory.
    const auto rows = TRY(read_near_duplicate_rows(db));
    const NearDuplicateParams params{.check_duration = options.compare_durations,
                                     .max_duration_delta_ms = options.duration_tolerance_ms,
                                     .max_distance = options.max_hamming_bits};
    return media_id_groups(group_near_duplicates(rows, params));
  };
}

}  // namespace corvale::catalog_ext
