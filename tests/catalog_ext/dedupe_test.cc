// The near-duplicate grouping over rows: which rows join, the band rule,
// the order of members and groups, and the equal-hash shortcut against the
// plain pair test.
#include "catalog_ext/dedupe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvale::catalog_ext {
namespace {

using Groups = std::vector<std::vector<int64_t>>;

// The defaults leave out what a case doesn't test: no duration, and one common size, so that
// members fall back to the order of their ids.
NearDuplicateRow row(int64_t id, uint64_t hash, std::optional<int64_t> duration = std::nullopt,
                     int64_t size = 100) {
  return NearDuplicateRow{id, hash, duration, size};
}

Groups ids_of(const NearDuplicateRowGroups& groups) { return media_id_groups(groups); }

struct GroupingCase {
  std::string name;
  std::vector<NearDuplicateRow> rows;
  NearDuplicateParams params;
  Groups expected;
};

// Two rows join when their hashes are close enough, share at least one whole band and have
// durations within the limit. Each case runs through the grouping and the plain pair test, which
// must both give the expected order.
TEST(NearDuplicateGrouping, GroupsAsTheRulesSay) {
  const uint64_t h = 0x0123456789ABCDEFull;
  const uint64_t one_bit_each_byte = 0x0101010101010101ull;
  // Nine bits apart fails on distance alone, as six bytes are still equal. One bit in each byte
  // fails on the bands, as no byte is equal; a row between that shares four bytes with either end
  // links them. In the chain the ends are 14 bits apart and group only through the middle row. A
  // duration gap of exactly 5000 ms still joins, and a missing duration doesn't prevent a match.
  const std::vector<GroupingCase> cases = {
      {"no rows", {}, {}, {}},
      {"one row", {row(1, h)}, {}, {}},
      {"equal hashes 5000 ms apart", {row(1, h, 1000), row(2, h, 6000)}, {}, {{1, 2}}},
      {"equal hashes 5001 ms apart", {row(1, h, 1000), row(2, h, 6001)}, {}, {}},
      {"durations ignored when not checked",
       {row(1, h, 1000), row(2, h, 90000)},
       {.check_duration = false},
       {{1, 2}}},
      {"a video and an image without duration", {row(1, h, 1000), row(2, h)}, {}, {{1, 2}}},
      {"two bits apart in one byte", {row(1, h), row(2, h ^ 0x3)}, {}, {{1, 2}}},
      {"nine bits apart", {row(1, h), row(2, h ^ 0x1FF)}, {}, {}},
      {"one bit in each of the eight bytes", {row(1, h), row(2, h ^ one_bit_each_byte)}, {}, {}},
      {"one bit in each byte, linked through a row between",
       {row(1, h), row(2, h ^ one_bit_each_byte), row(3, h ^ 0x0101010100000000ull)},
       {},
       {{1, 2, 3}}},
      // With max_distance 3 the bands are 16 bits: two hashes differing in
      // one bit of each 16-bit band share none of them.
      {"16-bit bands below 4: one bit in each band",
       {row(1, h), row(2, h ^ 0x0001000100010001ull)},
       {.max_distance = 3},
       {}},
      {"16-bit bands below 4: three bits in one band",
       {row(1, h), row(2, h ^ 0x0000000000000111ull)},
       {.max_distance = 3},
       {{1, 2}}},
      {"16-bit bands below 4: two bits in two bands",
       {row(1, h), row(2, h ^ 0x0000000000010001ull)},
       {.max_distance = 3},
       {{1, 2}}},
      {"a chain A~B, B~C", {row(1, h), row(2, h ^ 0x7F), row(3, h ^ 0x7F7F)}, {}, {{1, 2, 3}}},
      {"members by larger size, then smaller id",
       {row(5, h, {}, 10), row(3, h, {}, 30), row(4, h, {}, 30), row(1, h, {}, 20)},
       {},
       {{3, 4, 1, 5}}},
      {"groups by size, then the first member's id",
       {row(9, 1, {}, 5), row(8, 1, {}, 5), row(2, 0xFF00, {}, 5), row(7, 0xFF00, {}, 5),
        row(4, 0xF0F0F0F000000000ull), row(5, 0xF0F0F0F000000000ull),
        row(6, 0xF0F0F0F000000000ull)},
       {},
       {{4, 5, 6}, {2, 7}, {8, 9}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(group_near_duplicates(c.rows, c.params)), c.expected) << c.name;
    EXPECT_EQ(ids_of(group_near_duplicates_by_pairs(c.rows, c.params)), c.expected) << c.name;
  }
}

// The first byte is the highest of the hash. A digest of any other length, shorter, longer or
// empty, gives 0 and is neither padded nor cut.
TEST(NearDuplicateGrouping, ReadsDigestsOfEightBytesOnly) {
  const std::vector<uint8_t> eight = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(near_duplicate_hash(eight), 0x0123456789ABCDEFull);
  const std::vector<uint8_t> seven(eight.begin(), eight.begin() + 7);
  std::vector<uint8_t> nine = eight;
  nine.push_back(0xFF);
  EXPECT_EQ(near_duplicate_hash(seven), 0u);
  EXPECT_EQ(near_duplicate_hash(nine), 0u);
  EXPECT_EQ(near_duplicate_hash({}), 0u);
}

// Random small row sets with many equal hashes and durations: the equal-hash
// sweep must give exactly the groups of the plain pair test.
TEST(NearDuplicateGrouping, MatchesThePlainPairTestOnRandomRows) {
  std::mt19937_64 rng(20261220);
  // Zero and 0xFF are eight bits apart and zero and all ones 64, so a few flips land on both sides
  // of the distance limit.
  const std::vector<uint64_t> base = {0, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull,
                                      0x00000000000000FFull};
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<NearDuplicateRow> rows;
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) {
      uint64_t hash = base[rng() % base.size()];
      const int flips = static_cast<int>(rng() % 12);  // 0 most often a repeat
      // Up to five flips; two on the same bit cancel out, which adds more equal hashes.
      for (int f = 0; f < flips % 6; ++f) hash ^= uint64_t{1} << (rng() % 64);
      std::optional<int64_t> duration;
      // A quarter of the rows have no duration. The rest use steps of 2500 ms, like the limit
      // below, so gaps often equal it exactly.
      if (rng() % 4 != 0) duration = static_cast<int64_t>((rng() % 6) * 2500);
      // Ids from 1 to 30 repeat among up to 39 rows, and three sizes give many ties, so both
      // methods must settle these the same way.
      rows.push_back(row(static_cast<int64_t>(rng() % 30 + 1), hash, duration,
                         static_cast<int64_t>(rng() % 3)));
    }
    NearDuplicateParams params;
    params.check_duration = rng() % 5 != 0;
    // From 0 to 9, which covers the 16-bit bands below 4 as well as the 8-bit ones.
    params.max_distance = static_cast<uint32_t>(rng() % 10);
    params.max_duration_delta_ms = static_cast<int64_t>(rng() % 3) * 2500;
    // Compares the whole groups with their rows, not just the ids.
    ASSERT_EQ(group_near_duplicates(rows, params), group_near_duplicates_by_pairs(rows, params))
        << "trial " << trial;
  }
}

}  // namespace
}  // namespace corvale::catalog_ext
