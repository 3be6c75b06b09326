#include "app/path_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace corvale::app {
namespace {

using testing::present;
using testing::TempDir;
using testing::write_file;

TEST(RemovePath, RemovesATreeButNeverFollowsLinks) {
  TempDir tmp;
  std::string keep = tmp / "keep";
  write_file(keep + "/precious.txt", "x");
  std::string tree = tmp / "tree";
  write_file(tree + "/a/b/c.txt", "x");
  write_file(tree + "/top.txt", "x");
  ASSERT_EQ(::symlink(keep.c_str(), (tree + "/a/link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink((keep + "/precious.txt").c_str(), (tree + "/link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent", (tree + "/dangling").c_str()), 0);

  EXPECT_EQ(remove_path_nofollow(tree).outcome, RemoveOutcome::Removed);
  EXPECT_FALSE(present(tree));
  EXPECT_EQ(testing::read_file(keep + "/precious.txt"), "x");
  EXPECT_EQ(remove_path_nofollow(tree).outcome, RemoveOutcome::NotFound);
}

TEST(RemovePath, ALinkAtThePathIsRemovedAndItsTargetStays) {
  TempDir tmp;
  std::string target = tmp / "target";
  write_file(target + "/inside.txt", "x");
  std::string link = tmp / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(remove_path_nofollow(link).outcome, RemoveOutcome::Removed);
  EXPECT_FALSE(present(link));
  EXPECT_TRUE(present(target + "/inside.txt"));
}

TEST(RemovePath, RemovesReadOnlyFilesAndFolders) {
  TempDir tmp;
  std::string tree = tmp / "tree";
  write_file(tree + "/ro/file.txt", "x");
  write_file(tree + "/locked/deep/file.txt", "x");
  write_file(tree + "/plain.txt", "x");
  ::chmod((tree + "/ro/file.txt").c_str(), 0400);
  ::chmod((tree + "/ro").c_str(), 0500);
  ::chmod((tree + "/locked/deep").c_str(), 0000);
  ::chmod((tree + "/locked").c_str(), 0000);
  ::chmod((tree + "/plain.txt").c_str(), 0000);
  ::chmod(tree.c_str(), 0500);
  EXPECT_EQ(remove_path_nofollow(tree).outcome, RemoveOutcome::Removed);
  EXPECT_FALSE(present(tree));
}

TEST(RemovePath, RemovesAPlainFile) {
  TempDir tmp;
  write_file(tmp / "f", "x");
  EXPECT_EQ(remove_path_nofollow(tmp / "f").outcome, RemoveOutcome::Removed);
  EXPECT_FALSE(present(tmp / "f"));
}

}  // namespace
}  // namespace corvale::app
