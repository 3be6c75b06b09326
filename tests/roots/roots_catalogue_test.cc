// The catalogue reads of the root operations.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_errors.h"
#include "commands/roots_test_support.h"
#include "roots/roots_catalogue.h"

namespace corvale::commands {
namespace {

using namespace ::corvale::roots;
using testing::RootsFixture;

TEST(RootReads, TopRootChildRootsAndPathBlob) {
  RootsFixture f;
  const int64_t top = testing::insert_root(f.storage, "/m/A");
  // Both children belong to top through the stored parent id, while their folders lie outside
  // /m/A. Reads of the top and child roots therefore follow the grouping, not the paths.
  const int64_t c1 = testing::insert_root(f.storage, "/x/C1", top);
  const int64_t c2 = testing::insert_root(f.storage, "/x/C2", top);
  const auto& pool = f.storage.read_pool();

  // A root without a parent is its own top root.
  EXPECT_EQ(read_top_root_id(pool, top, kSetDropTargetLabel).value(), top);
  EXPECT_EQ(read_top_root_id(pool, c2, kSetDropTargetLabel).value(), top);
  // An unknown id is a successful read with an empty value here, unlike read_root_path_blob below,
  // which returns an error for it.
  EXPECT_EQ(read_top_root_id(pool, 99, kSetDropTargetLabel).value(), std::nullopt);

  auto children = read_child_root_ids(pool, top, kRemoveRootLabel).value();
  // The test expects no particular order of the ids, so they are sorted before the comparison.
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<int64_t>{c1, c2}));
  EXPECT_TRUE(read_child_root_ids(pool, c1, kRemoveRootLabel).value().empty());

  EXPECT_EQ(read_root_path_blob(pool, top, kRescanRootLabel).value(),
            scan::encode_path_blob("/m/A"));
  auto missing = read_root_path_blob(pool, 99, kRescanRootLabel);
  ASSERT_FALSE(missing);
  EXPECT_EQ(storage_error_code(missing.error()).text(), "MEDIA_MISSING");
}

TEST(RootChecks, InsideExistingRootComparesWholeComponents) {
  RootsFixture f;
  testing::insert_root(f.storage, "/m/Music");
  const auto& pool = f.storage.read_pool();
  // The root's own folder counts as inside it.
  EXPECT_TRUE(inside_existing_root(pool, "/m/Music").value());
  EXPECT_TRUE(inside_existing_root(pool, "/m/Music/Album/Disc1").value());
  // "/m/Music2" shares the text but not the whole component "Music". The next check goes the other
  // way: a folder that contains a root is not inside it.
  EXPECT_FALSE(inside_existing_root(pool, "/m/Music2").value());
  EXPECT_FALSE(inside_existing_root(pool, "/m").value());
}

TEST(RootChecks, WorkHeldElsewhereByCode) {
  RootsFixture f;
  const auto& pool = f.storage.read_pool();
  const int64_t other = testing::insert_root(f.storage, "/lib/other");
  const int64_t work = testing::insert_work(f.storage, "w", "RJ01234567");
  const int64_t media = testing::insert_media(f.storage, work);
  const int64_t file = testing::insert_file(f.storage, other, media, "RJ01234567/01.mp3");

  // The code is found although more text follows it in the folder name. The work has a present
  // file under /lib/other, which does not contain the folder asked about.
  EXPECT_TRUE(work_held_elsewhere(pool, "/new/RJ01234567 title").value());
  // A folder inside a registered root already belongs to it.
  EXPECT_FALSE(work_held_elsewhere(pool, "/lib/other/RJ01234567").value());
  // Two codes along the path: no single code.
  EXPECT_FALSE(work_held_elsewhere(pool, "/new/RJ07654321/RJ01234567").value());
  EXPECT_FALSE(work_held_elsewhere(pool, "/new/no code").value());
  // By product code rather than rj_code.
  const int64_t work2 = testing::insert_work(f.storage, "w2");
  testing::exec_write(
      f.storage, "INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('VJ01000001'," +
                     std::to_string(work2) + ",'user')");
  // The file name carries no code, so the match below can come only through the work's product
  // code row.
  testing::insert_file(f.storage, other, testing::insert_media(f.storage, work2), "v.mp3");
  EXPECT_TRUE(work_held_elsewhere(pool, "/new/VJ01000001").value());

  // Files that are not present do not count.
  testing::exec_write(f.storage,
                      "UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(file));
  // The file's row still exists, but its state is now missing, and it was the only file of this
  // work.
  EXPECT_FALSE(work_held_elsewhere(pool, "/new/RJ01234567").value());
}

TEST(RootChecks, HoldingRootInsideTheFolderDoesNotCount) {
  RootsFixture f;
  const int64_t inner = testing::insert_root(f.storage, "/new/RJ01234567/disc1");
  const int64_t work = testing::insert_work(f.storage, "w", "RJ01234567");
  testing::insert_file(f.storage, inner, testing::insert_media(f.storage, work), "01.mp3");
  // The root holding the work lies beneath the folder asked about, so importing the folder would
  // cover those same files and they do not count as a copy elsewhere.
  EXPECT_FALSE(work_held_elsewhere(f.storage.read_pool(), "/new/RJ01234567").value());
}

TEST(RootChecks, OddBlobFailsUnlessAnEarlierRowDecided) {
  RootsFixture f;
  // Inserted before the broken row. The check below relies on this root being looked at first.
  testing::insert_root(f.storage, "/m/Music");
  testing::exec_write(f.storage,
                      "INSERT INTO library_root(native_path,path_key,display_name) "
                      "VALUES(X'2F0041',X'2F0041','bad')");
  const auto& pool = f.storage.read_pool();
  // The first root already gives the answer, so the row that does not decode does no harm.
  EXPECT_TRUE(inside_existing_root(pool, "/m/Music/x").value());
  // No root matches this path, so the search reaches the broken row and must fail; answering false
  // would hide that one root could not be compared.
  auto failed = inside_existing_root(pool, "/elsewhere");
  ASSERT_FALSE(failed);
  const std::string undecodable =
      R"(UNDECODABLE_PATH {"cause":"invalid scan configuration: invalid UTF-16 path BLOB"})";
  EXPECT_EQ(storage_error_code(failed.error()).text(), undecodable);
  // There is no work in this database, yet the call fails and does not answer false: the
  // unreadable root matters before any work is found.
  auto held = work_held_elsewhere(pool, "/elsewhere/RJ01234567");
  ASSERT_FALSE(held);
  EXPECT_EQ(storage_error_code(held.error()).text(), undecodable);
}

}  // namespace
}  // namespace corvale::commands
