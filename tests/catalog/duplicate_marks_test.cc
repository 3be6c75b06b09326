#include "catalog/duplicate_marks.h"

#include <gtest/gtest.h>

#include "catalog/media_list.h"
#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::list_media_db;
using catalog::mark_page_duplicates;

using catalog::flatten_duplicate_groups;
using catalog::NearDuplicateGrouper;
using catalog::NearDuplicateGroups;
using catalog::NearDuplicateOptions;
namespace {

class DuplicateMarksTest : public testing::MediaBrowseFixture {
 protected:
  std::vector<records::MediaRow> rows(std::initializer_list<int64_t> ids) {
    std::vector<records::MediaRow> out;
    for (int64_t id : ids) {
      records::MediaRow r;
      r.id = id;
      out.push_back(r);
    }
    return out;
  }
  Result<void, storage::StorageError> mark(std::vector<records::MediaRow>& page,
                                           const NearDuplicateGroups& groups) {
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::marks");
    EXPECT_TRUE(lease.ok());
    return mark_page_duplicates(
        lease->connection(), page,
        catalog::DuplicateSets{{groups, flatten_duplicate_groups(groups)}, {}});
  }
};

TEST_F(DuplicateMarksTest, ExactAndNearSetsShareTheSmallestId) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3);
  const int64_t d = add_media("d", 4);
  add_fingerprint(primary_file(a), "blake3", "AB");
  add_fingerprint(primary_file(b), "blake3", "AB");
  // d's two files share a digest: not a duplicate of anything.
  add_fingerprint(primary_file(d), "blake3", "DD");
  add_fingerprint(add_file(d, 1, false), "blake3", "DD");
  auto page = rows({c, b, d});
  ASSERT_TRUE(mark(page, {{b, c}}).ok());
  EXPECT_EQ(page[0].duplicate, "near");
  EXPECT_EQ(page[0].duplicate_group, a);  // a is not on the page
  EXPECT_EQ(page[1].duplicate, "exact");  // exact wins over near
  EXPECT_EQ(page[1].duplicate_group, a);
  EXPECT_FALSE(page[2].duplicate || page[2].duplicate_group);
}

// Files that share only their sampled digest may differ outside the sampled
// blocks: they are neither listed nor marked as exact duplicates until their
// full digests match.
TEST_F(DuplicateMarksTest, OnlyMatchingFullDigestsAreExact) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3);
  const int64_t d = add_media("d", 4);
  const int64_t e = add_media("e", 5);
  for (int64_t m : {a, b, c, d, e}) add_fingerprint(primary_file(m), "sample-xxh3-128-v1", "5A5A");
  add_fingerprint(primary_file(c), "blake3", "CC");
  add_fingerprint(primary_file(d), "blake3", "CC");
  add_fingerprint(primary_file(e), "blake3", "EE");

  records::MediaFilter f;
  f.duplicates = true;
  auto page = list_media_db(store(), f, std::nullopt, 10);
  ASSERT_TRUE(page.ok()) << storage::to_string(page.error());
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0].id, d);
  EXPECT_EQ(page->items[1].id, c);
  for (const auto& r : page->items) {
    EXPECT_EQ(r.duplicate, "exact");
    EXPECT_EQ(r.duplicate_group, c);
  }

  auto marked = rows({a, b, e});
  ASSERT_TRUE(mark(marked, {}).ok());
  for (const auto& r : marked) EXPECT_FALSE(r.duplicate || r.duplicate_group) << r.id;
}

TEST_F(DuplicateMarksTest, EmptyPageRunsNoQuery) {
  std::vector<records::MediaRow> none;
  // No connection at all: any statement would fail.
  EXPECT_TRUE(mark_page_duplicates(nullptr, none, {}).ok());
}

TEST_F(DuplicateMarksTest, ListUnderTheDuplicatesFilterIsMarked) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3);
  add_media("plain", 4);
  add_fingerprint(primary_file(a), "blake3", "AB");
  add_fingerprint(primary_file(b), "blake3", "AB");
  records::MediaFilter f;
  f.duplicates = true;
  NearDuplicateGrouper grouper =
      [&](sqlite3*,
          const NearDuplicateOptions& o) -> Result<NearDuplicateGroups, storage::StorageError> {
    EXPECT_EQ(o.duration_tolerance_ms, 5000);
    EXPECT_EQ(o.max_hamming_bits, 8u);
    return NearDuplicateGroups{{c, b}};
  };
  // A page shorter than the list counts it in the whole list's form, the
  // near duplicates too (first: the count is then kept).
  auto first = list_media_db(store(), f, std::nullopt, 1, grouper);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->total, 3u);
  auto page = list_media_db(store(), f, std::nullopt, 10, grouper);
  ASSERT_TRUE(page.ok()) << storage::to_string(page.error());
  ASSERT_EQ(page->items.size(), 3u);
  EXPECT_EQ(page->items[0].id, c);
  EXPECT_EQ(page->items[0].duplicate, "near");
  EXPECT_EQ(page->items[2].duplicate, "exact");
  for (const auto& r : page->items) EXPECT_EQ(r.duplicate_group, a);
  // Without the flag nothing is marked and the grouper is not asked.
  auto all = list_media_db(
      store(), records::MediaFilter{}, std::nullopt, 10,
      [](sqlite3*,
         const NearDuplicateOptions&) -> Result<NearDuplicateGroups, storage::StorageError> {
        ADD_FAILURE() << "grouper called";
        return NearDuplicateGroups{};
      });
  ASSERT_TRUE(all.ok());
  for (const auto& r : all->items) EXPECT_FALSE(r.duplicate);
  // A grouper error ends the listing with that error.
  auto failed = list_media_db(
      store(), f, std::nullopt, 10,
      [](sqlite3*,
         const NearDuplicateOptions&) -> Result<NearDuplicateGroups, storage::StorageError> {
        return Err{storage::StorageError(storage::ReaderTimeout{})};
      });
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is<storage::ReaderTimeout>());
}

}  // namespace
}  // namespace corvale::commands
