#include "beneath/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvale::beneath {
namespace {

namespace fs = std::filesystem;
using Kind = BeneathError::Kind;

TEST(PlainRelativePath, TellsPlainPathsFromTheRest) {
  struct Case {
    std::string path;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"a", true},
      {"Circle/RJ01234567 Title", true},
      {"a\\..\\b", true},  // a backslash is a name character
      {"...", true},
      {".hidden/x", true},
      {"", false},
      {"/abs", false},
      {"a//b", false},
      {"a/", false},
      {"./a", false},
      {"a/./b", false},
      {"..", false},
      {"a/../b", false},
      {"a/..", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_relative_path(c.path), c.plain) << c.path;
}

// Every path below `dir`, links not followed.
std::set<std::string> tree(const std::string& dir) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), dir).string());
  return out;
}

struct Sandbox {
  testing::TempDir base;
  std::string root = base / "root";
  std::string outside = base / "outside";
  Sandbox() {
    fs::create_directories(root + "/in/deep");
    fs::create_directories(outside + "/x");
    fs::create_directory_symlink(root + "/in", root + "/link_in");
    fs::create_directory_symlink(outside, root + "/link_out");
    fs::create_directory_symlink("../../outside", root + "/in/rel_out");
    std::ofstream(root + "/in/file.txt") << "x";
  }
};

TEST(BeneathRoot, RefusesLinksDotDotAndAbsolutePathsBeforeAnyChange) {
  struct Case {
    std::string rel;
    Kind kind;
    std::string at;
  };
  const std::vector<Case> cases = {
      {"link_in/new", Kind::Link, "link_in"},
      {"link_out/new", Kind::Link, "link_out"},
      {"link_out/x/new", Kind::Link, "link_out"},
      {"in/rel_out/new", Kind::Link, "in/rel_out"},
      {"../outside/new", Kind::NotPlain, ""},
      {"in/../../outside/new", Kind::NotPlain, ""},
      {"/abs/new", Kind::NotPlain, ""},
      {"in/file.txt/new", Kind::NotFolder, "in/file.txt"},
  };
  Sandbox box;
  auto root = open_root(box.root);
  ASSERT_TRUE(root.ok()) << root.error().message;
  const auto root_before = tree(box.root);
  const auto outside_before = tree(box.outside);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto made = mkdir_beneath(root->get(), c.rel);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().error.kind, c.kind) << made.error().error.message;
    if (c.kind != Kind::NotPlain) {
      EXPECT_EQ(made.error().error.at, c.at);
    }
    EXPECT_FALSE(made.error().error.message.empty());
    EXPECT_TRUE(made.error().created.empty());

    auto parent = open_parent_beneath(root->get(), c.rel);
    ASSERT_FALSE(parent.ok());
    EXPECT_EQ(parent.error().kind, c.kind);
    auto folder = open_folder_beneath(root->get(), c.rel);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, c.kind);
  }
  EXPECT_EQ(tree(box.root), root_before);
  EXPECT_EQ(tree(box.outside), outside_before);
}

TEST(BeneathRoot, LinkAsTheLastNameIsNeverOpenedAsAFolder) {
  Sandbox box;
  auto root = open_root(box.root);
  ASSERT_TRUE(root.ok());
  for (const std::string rel : {"link_in", "link_out", "in/rel_out"}) {
    SCOPED_TRACE(rel);
    auto folder = open_folder_beneath(root->get(), rel);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, Kind::Link);
    auto made = mkdir_beneath(root->get(), rel);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().error.kind, Kind::Link);
    // The parent of a link is fine: a rename or unlink acts on the link itself.
    auto parent = open_parent_beneath(root->get(), rel);
    ASSERT_TRUE(parent.ok()) << parent.error().message;
    EXPECT_EQ(parent->name, fs::path(rel).filename().string());
  }
  EXPECT_FALSE(fs::exists(box.outside + "/new"));
}

TEST(BeneathRoot, MkdirReportsExactlyTheFoldersItCreated) {
  struct Case {
    std::string rel;
    std::vector<std::string> created;
  };
  // Run in order on one root: each case sees what the earlier ones made.
  const std::vector<Case> cases = {
      {"in", {}},
      {"in/deep", {}},
      {"in/a/b", {"in/a", "in/a/b"}},
      {"in/a/b", {}},
      {"in/a/c", {"in/a/c"}},
      {"New Circle/RJ01234567 Title", {"New Circle", "New Circle/RJ01234567 Title"}},
      {"x\\y", {"x\\y"}},
  };
  Sandbox box;
  auto root = open_root(box.root);
  ASSERT_TRUE(root.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto made = mkdir_beneath(root->get(), c.rel);
    ASSERT_TRUE(made.ok()) << made.error().error.message;
    EXPECT_EQ(made->created, c.created);
    EXPECT_TRUE(fs::is_directory(box.root + "/" + c.rel));
    // The descriptor is the folder itself.
    struct stat by_fd, by_path;
    ASSERT_EQ(::fstat(made->fd.get(), &by_fd), 0);
    ASSERT_EQ(::stat((box.root + "/" + c.rel).c_str(), &by_path), 0);
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
  }
}

TEST(BeneathRoot, MkdirThatStopsMidwayListsWhatItHadCreated) {
  Sandbox box;
  auto root = open_root(box.root);
  ASSERT_TRUE(root.ok());
  // "in/new" and "in/new/sub" are made, then the system refuses a name
  // longer than a file name may be.
  const std::string too_long(300, 'x');
  auto made = mkdir_beneath(root->get(), "in/new/sub/" + too_long + "/last");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().error.kind, Kind::Io);
  EXPECT_EQ(made.error().error.err, ENAMETOOLONG);
  EXPECT_EQ(made.error().error.at, "in/new/sub/" + too_long);
  EXPECT_EQ(made.error().created, (std::vector<std::string>{"in/new", "in/new/sub"}));
  EXPECT_TRUE(fs::is_directory(box.root + "/in/new/sub"));
}

TEST(BeneathRoot, OpenParentGivesTheHoldingFolderAndTheLastName) {
  Sandbox box;
  auto root = open_root(box.root);
  ASSERT_TRUE(root.ok());
  auto parent = open_parent_beneath(root->get(), "in/deep/missing.txt");
  ASSERT_TRUE(parent.ok()) << parent.error().message;
  EXPECT_EQ(parent->name, "missing.txt");
  struct stat by_fd, by_path;
  ASSERT_EQ(::fstat(parent->fd.get(), &by_fd), 0);
  ASSERT_EQ(::stat((box.root + "/in/deep").c_str(), &by_path), 0);
  EXPECT_EQ(by_fd.st_ino, by_path.st_ino);

  auto missing = open_parent_beneath(root->get(), "in/none/x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, Kind::Missing);
  EXPECT_EQ(missing.error().at, "in/none");

  auto gone = open_root(box.base / "no-such-root");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, Kind::Missing);
  EXPECT_NE(gone.error().message.find("no-such-root"), std::string::npos);
}

}  // namespace
}  // namespace corvale::beneath
