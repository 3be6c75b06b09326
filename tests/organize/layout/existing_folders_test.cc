#include "organize/layout/existing_folders.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvale::organize::layout {
namespace {

namespace fs = std::filesystem;

TEST(LayoutExistingFolders, TakesTheNamesOfFoldersOnDiskAndCachesThem) {
  testing::TempDir root;
  fs::create_directories(root / "Circle/Series One");
  fs::create_directories(root / "ΟΔΟΣ");
  std::ofstream(root / "loose") << "x";
  LayoutCache cache;
  struct Case {
    std::string target, resolved;
  };
  // In order, on one cache: later works see what earlier ones resolved.
  const std::vector<Case> cases = {
      {"circle/Title", "Circle/Title"},
      {"CIRCLE/Other", "Circle/Other"},
      {"circle/series one/Vol 1", "Circle/Series One/Vol 1"},
      {"CIRCLE/SERIES ONE/Vol 2", "Circle/Series One/Vol 2"},
      {"οδος/Work", "ΟΔΟΣ/Work"},
      {"new circle/Work", "new circle/Work"},  // nothing on disk: as rendered
      {"NEW CIRCLE/Work 2", "new circle/Work 2"},  // but the plan's first spelling is kept
      {"LOOSE/Work", "LOOSE/Work"},  // a file is not a folder
      {"circle", "circle"},          // no parent: unchanged, the last name never changes
      {"circle/title", "Circle/title"},
  };
  for (const auto& c : cases) EXPECT_EQ(match_existing_folders(root.path(), 1, c.target, cache), c.resolved) << c.target;
}

TEST(LayoutExistingFolders, ASecondWorkOfThePlanIsServedFromTheCache) {
  testing::TempDir root;
  fs::create_directories(root / "Circle");
  LayoutCache cache;
  EXPECT_EQ(match_existing_folders(root.path(), 7, "circle/Title", cache), "Circle/Title");
  const size_t listed = cache.listings;
  EXPECT_EQ(listed, 1u);
  EXPECT_EQ(match_existing_folders(root.path(), 7, "Circle/Another", cache), "Circle/Another");
  EXPECT_EQ(cache.listings, listed);
  // Another root key is another place: listed again.
  EXPECT_EQ(match_existing_folders(root.path(), 8, "circle/Title", cache), "Circle/Title");
  EXPECT_EQ(cache.listings, listed + 1);
}

TEST(LayoutExistingFolders, NeverMatchesOrFollowsALink) {
  testing::TempDir base;
  const std::string root = base / "root";
  const std::string outside = base / "outside";
  fs::create_directories(root);
  fs::create_directories(outside + "/Inner");
  fs::create_directories(root + "/Real/Inner");
  fs::create_directory_symlink(outside, root + "/circle");
  fs::create_directory_symlink(root + "/Real", root + "/Linked");
  LayoutCache cache;
  struct Case {
    std::string target, resolved;
  };
  const std::vector<Case> cases = {
      // The link named "circle" is not taken, and nothing below it is listed.
      {"Circle/inner/Title", "Circle/inner/Title"},
      // A rendered name that is the link's own spelling is not resolved through it.
      {"linked/inner/Title", "linked/inner/Title"},
      {"real/inner/Title", "Real/Inner/Title"},
  };
  for (const auto& c : cases) EXPECT_EQ(match_existing_folders(root, 1, c.target, cache), c.resolved) << c.target;

  // Even a target spelt exactly as the link is never listed through it.
  LayoutCache fresh;
  EXPECT_EQ(match_existing_folders(root, 1, "circle/inner/Title", fresh), "circle/inner/Title");
  EXPECT_EQ(fresh.listings, 1u);  // the root only
}

TEST(LayoutExistingFolders, FoldersThatCannotBeListedLeaveTheTargetAsRendered) {
  testing::TempDir base;
  LayoutCache cache;
  EXPECT_EQ(match_existing_folders(base / "missing", 1, "circle/Title", cache), "circle/Title");
  EXPECT_EQ(match_existing_folders(base.path(), 1, "a/../b/Title", cache), "a/../b/Title");
  EXPECT_EQ(match_existing_folders(base.path(), 1, "/abs/Title", cache), "/abs/Title");
  EXPECT_EQ(match_existing_folders(base.path(), 1, "Title/", cache), "Title/");
}

}  // namespace
}  // namespace corvale::organize::layout
