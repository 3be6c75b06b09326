/*
 * Small folder trees are built in a temporary directory, and a walk over them is pulled item by
 * item until next_dir_entry gives nothing. The tests check how entries are classified, that links
 * are reported but not entered, how many listings stay open in a deep tree, that a folder can be
 * skipped, and that failures arrive as items. An item is a variant, so a test either turns it into
 * text with describe or asks for one alternative.
 */
#include "scan/dir_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "scan_test_support.h"

namespace corvale::scan {
namespace {

using testing::bytes;
using testing::TempDir;
using testing::write_file;

// The visitor has no catch-all overload, so an alternative added to WalkItem that none of these
// accepts stops the build until it gets a text of its own.
std::string describe(const WalkItem& item) {
  struct V {
    std::string operator()(const WalkFolder& f) const { return "folder " + f.path; }
    std::string operator()(const WalkLink& l) const { return "link " + l.path; }
    std::string operator()(const WalkMediaFile& m) const {
      return std::string(media_kind_name(m.kind)) + " " + m.path;
    }
    std::string operator()(const WalkArchive& a) const { return "archive " + a.path; }
    std::string operator()(const WalkOtherFile& o) const { return "other " + o.path; }
    std::string operator()(const WalkError& e) const { return "error " + to_string(e.error); }
  };
  return std::visit(V{}, item);
}

TEST(DirWalk, ClassifiesEntriesAndNeverFollowsLinks) {
  TempDir dir;
  const std::string r = dir.path();
  write_file(r + "/a/Track.MP3", "x");
  // Both names look like video, but clip.mp4 is expected as audio because of its leading bytes,
  // while movie.mkv holds plain text and stays video.
  write_file(r + "/a/clip.mp4", bytes({0xFF, 0xF1, 0x50, 0x80}) + std::string(20, '\0'));
  write_file(r + "/a/movie.mkv", "not sniffed as audio");
  write_file(r + "/Pack.ZIP", "z");
  write_file(r + "/pack.7z", "z");
  write_file(r + "/pack.rar", "z");
  write_file(r + "/target/inside.mp3", "x");
  // Following this link would yield inside.mp3 a second time, under /link. The dangling one
  // carries a media extension and must still come out as a link, not as audio or an error.
  ASSERT_EQ(symlink((r + "/target").c_str(), (r + "/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (r + "/dangling.mp3").c_str()), 0);

  DirWalk walk = start_folder_walk(r);
  // The set ignores the order of siblings, which the test leaves open; the vector keeps the order
  // and would reveal an entry given twice.
  std::set<std::string> seen;
  std::vector<std::string> order;
  while (auto item = next_dir_entry(walk)) {
    seen.insert(describe(*item));
    order.push_back(describe(*item));
  }
  const std::set<std::string> expected = {
      "folder " + r,
      "folder " + r + "/a",
      "audio " + r + "/a/Track.MP3",
      "audio " + r + "/a/clip.mp4",
      "video " + r + "/a/movie.mkv",
      "archive " + r + "/Pack.ZIP",
      "archive " + r + "/pack.7z",
      "other " + r + "/pack.rar",
      "link " + r + "/link",
      "link " + r + "/dangling.mp3",
      "folder " + r + "/target",
      "audio " + r + "/target/inside.mp3",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(order.size(), expected.size());  // the link's target is walked once, as itself
  EXPECT_EQ(order.front(), "folder " + r);
  // A folder comes before its contents.
  const auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s); };
  EXPECT_LT(pos("folder " + r + "/a"), pos("audio " + r + "/a/Track.MP3"));
}

TEST(DirWalk, DeepTreesKeepAtMostSixteenListingsOpen) {
  TempDir dir;
  std::string path = dir.path();
  for (int i = 0; i < 40; ++i) {
    path += "/d" + std::to_string(i);
    write_file(path + "/f.mp3", "x");
    write_file(path + "/g.txt", "x");
  }
  DirWalk walk = start_folder_walk(dir.path());
  size_t folders = 0, files = 0, max_open = 0;
  while (auto item = next_dir_entry(walk)) {
    max_open = std::max(max_open, walk.open_listings());
    if (std::holds_alternative<WalkFolder>(*item)) ++folders;
    if (std::holds_alternative<WalkMediaFile>(*item)) ++files;
    ASSERT_FALSE(std::holds_alternative<WalkError>(*item)) << describe(*item);
  }
  // The root and 40 nested folders make 41. Only f.mp3 counts as media, one in each nested folder;
  // g.txt does not.
  EXPECT_EQ(folders, 41u);
  EXPECT_EQ(files, 40u);
  // Equality and not just an upper bound: the tree is deep enough to reach the cap, and the counts
  // above show that nothing is lost or repeated there.
  EXPECT_EQ(max_open, kMaxOpenListings);
}

TEST(DirWalk, SkippedFoldersAreNotEntered) {
  TempDir dir;
  write_file(dir / "skip/x.mp3", "x");
  write_file(dir / "keep/y.mp3", "x");
  DirWalk walk = start_folder_walk(dir.path());
  std::vector<std::string> media;
  while (auto item = next_dir_entry(walk)) {
    // The skip applies to the folder just returned, so it has to be called before the next
    // next_dir_entry.
    if (auto* f = std::get_if<WalkFolder>(&*item); f && f->path == dir / "skip")
      walk.skip_current_dir();
    if (auto* m = std::get_if<WalkMediaFile>(&*item)) media.push_back(m->path);
  }
  EXPECT_EQ(media, std::vector<std::string>{dir / "keep/y.mp3"});
}

TEST(DirWalk, FailuresAreItemsAndTheWalkGoesOn) {
  TempDir dir;
  // Starting on a missing folder does not fail by itself; the error is the first item, and the
  // walk then ends.
  DirWalk missing = start_folder_walk(dir / "missing");
  auto item = next_dir_entry(missing);
  ASSERT_TRUE(item);
  auto* e = std::get_if<WalkError>(&*item);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, dir / "missing");
  EXPECT_EQ(to_string(e->error),
            "filesystem error at " + dir / "missing" + ": No such file or directory");
  EXPECT_FALSE(next_dir_entry(missing));

  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write_file(dir / "closed/x.mp3", "x");
  write_file(dir / "open/y.mp3", "x");
  // Mode 0 keeps the walk from listing this folder, so it gives one error and x.mp3 is not seen,
  // while y.mp3 beside it is still found.
  ASSERT_EQ(chmod((dir / "closed").c_str(), 0), 0);
  DirWalk walk = start_folder_walk(dir.path());
  size_t errors = 0, media = 0;
  while (auto i = next_dir_entry(walk)) {
    errors += std::holds_alternative<WalkError>(*i);
    media += std::holds_alternative<WalkMediaFile>(*i);
  }
  EXPECT_EQ(errors, 1u);
  EXPECT_EQ(media, 1u);
}

}  // namespace
}  // namespace corvale::scan
