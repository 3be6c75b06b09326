#include "catalog/exact_duplicates.h"

#include <gtest/gtest.h>

#include "media_browse_fixture.h"

namespace corvale::catalog {
namespace {

using Groups = std::vector<std::vector<int64_t>>;
using Ids = std::vector<int64_t>;

class ExactDuplicatesTest : public commands::testing::MediaBrowseFixture {
 protected:
  ExactDuplicates read() {
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::exact");
    EXPECT_TRUE(lease.ok());
    auto sets = read_exact_duplicates(lease->connection());
    EXPECT_TRUE(sets.ok()) << storage::to_string(sets.error());
    return sets.ok() ? *sets : ExactDuplicates{};
  }
  std::shared_ptr<const ExactDuplicates> kept() {
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::kept");
    EXPECT_TRUE(lease.ok());
    auto sets = kept_exact_duplicates(store(), lease->connection());
    EXPECT_TRUE(sets.ok()) << storage::to_string(sets.error());
    return sets.ok() ? *sets : nullptr;
  }
};

// Which files make items the same: one full digest and one size, on present
// files of two items, at the files' current revisions. An item is listed
// when its primary file is among them; a set holds every item with such a
// file, primary or not.
TEST_F(ExactDuplicatesTest, ItemsAreTheSameOnlyByPresentFilesWithOneFullDigestAndSize) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3);
  const int64_t d = add_media("d", 4);
  const int64_t e = add_media("e", 5);
  const int64_t f = add_media("f", 6);
  const int64_t g = add_media("g", 7);
  const int64_t h = add_media("h", 8);
  add_fingerprint(primary_file(a), "blake3", "AA");
  add_fingerprint(primary_file(b), "blake3", "AA");
  // c's copy (not its primary file) matches d's primary file.
  add_fingerprint(add_file(c, 1, false), "blake3", "CC");
  add_fingerprint(primary_file(d), "blake3", "CC");
  // Two files of e alone; f's twin is another size; g's twin is missing.
  add_fingerprint(primary_file(e), "blake3", "EE");
  add_fingerprint(add_file(e, 1, false), "blake3", "EE");
  add_fingerprint(primary_file(f), "blake3", "FF");
  add_fingerprint(add_file(h, 1, false, "present", 101), "blake3", "FF");
  add_fingerprint(primary_file(g), "blake3", "99");
  add_fingerprint(add_file(h, 1, false, "missing"), "blake3", "99");
  // A sampled digest is not the content.
  add_fingerprint(primary_file(e), "sample-xxh3-128-v1", "5A");
  add_fingerprint(primary_file(h), "sample-xxh3-128-v1", "5A");

  ExactDuplicates sets = read();
  EXPECT_EQ(sets.listed, (Ids{a, b, d}));
  EXPECT_EQ(sets.groups, (Groups{{a, b}, {c, d}}));

  // A digest of an earlier revision no longer holds.
  exec("UPDATE file_entry SET revision=revision+1 WHERE id=" + std::to_string(primary_file(b)));
  sets = read();
  EXPECT_EQ(sets.listed, (Ids{d}));
  EXPECT_EQ(sets.groups, (Groups{{c, d}}));
}

// The kept sets answer until a commit changes what they read: a title or a
// favourite mark leaves them, a digest or a file's size does not.
TEST_F(ExactDuplicatesTest, KeptSetsAreReadAgainOnlyAfterACommitThatCanChangeThem) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  add_fingerprint(primary_file(a), "blake3", "AA");
  const auto first = kept();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->listed.empty());
  exec("UPDATE media_item SET title='x',favorite=1 WHERE id=" + std::to_string(a));
  EXPECT_EQ(kept(), first);

  add_fingerprint(primary_file(b), "blake3", "AA");
  const auto second = kept();
  EXPECT_EQ(second->listed, (Ids{a, b}));
  EXPECT_EQ(kept(), second);
  exec("UPDATE file_entry SET byte_size=7 WHERE id=" + std::to_string(primary_file(b)));
  EXPECT_TRUE(kept()->listed.empty());
}

}  // namespace
}  // namespace corvale::catalog
