/*
 * Drives move_path_no_overwrite, path_tree_size and prune_empty_folders on real temporary folders
 * and checks what is left on disk. The usual pattern is to build a Sandbox, record a manifest, run
 * the move and compare manifests, so a stray or lost entry shows up as well as a wrong result.
 * MoveHooks steers the moves: on_phase reports progress, before_step sees a step before it happens
 * and can fail it with an errno, and the fault flags select a fallback or the cross-volume copy
 * without a second volume. Manifests hold no modes or times, so a test that cares about those
 * calls stat itself.
 */
#include "organize/layout_move/layout_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvale::organize::layout {
namespace {

namespace fs = std::filesystem;

// Parents are created first because ofstream does not make folders. An existing file is truncated.
// The stream is a temporary, so it is flushed and closed by the end of the statement and the next
// line can read the bytes back.
void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives "", the same as an empty one, so callers that need to tell
// them apart check existence separately.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One entry, not followed: its type and, for a file, its size and a digest
// of its bytes, for a link its text.
std::string describe(const fs::path& path) {
  // symlink_status looks at the entry itself, so a link to a folder is reported as a link with its
  // text and a dangling link does not throw. A FIFO matches none of the three tests and ends up as
  // "other".
  const auto st = fs::symlink_status(path);
  if (fs::is_symlink(st)) return "link " + fs::read_symlink(path).string();
  if (fs::is_directory(st)) return "folder";
  if (fs::is_regular_file(st)) {
    std::string bytes = read_file(path);
    // std::hash is only sure to repeat within one run of the program, which is enough here because
    // both sides of a comparison are computed in the same test.
    return "file " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return "other";
}

// Every entry at and below `path` (the entry itself under ""), links not
// followed.
std::map<std::string, std::string> manifest(const std::string& path) {
  std::map<std::string, std::string> out;
  // Nothing at the path gives an empty map, while an empty folder gives the single entry "" ->
  // "folder", so the two cannot be confused. A dangling link counts as present.
  if (!fs::exists(fs::symlink_status(path))) return out;
  out[""] = describe(path);
  if (!fs::is_directory(fs::symlink_status(path))) return out;
  // The iterator does not enter linked folders by default, so a link onto its own folder cannot
  // make the walk endless. Keys are relative to `path`, which lets the manifest of a source be
  // compared directly with that of its target elsewhere.
  for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it)
    out[it->path().lexically_relative(path).string()] = describe(it->path());
  return out;
}

// A fresh root with a small tree and a file, plus a folder beside the root that no move may touch.
// `base` must stay the first member: root and outside are initialised from it.
struct Sandbox {
  testing::TempDir base;
  std::string root = base / "root";
  std::string outside = base / "outside";
  Sandbox() {
    fs::create_directories(root);
    write_file(outside + "/keep.txt", "outside");
    write_file(root + "/src/a.txt", "alpha");
    write_file(root + "/src/sub/b.txt", "beta");
    write_file(root + "/file.txt", "single");
  }
  // Starts at the base folder rather than the root, so a change in `outside` is noticed too.
  std::map<std::string, std::string> everything() const { return manifest(base.path()); }
};

TEST(LayoutMove, AnythingAtTheTargetOrAMissingSourceTouchesNothing) {
  struct Case {
    std::string name;
    std::function<void(const Sandbox&)> setup;
    std::string from, to, display;
  };
  const std::vector<Case> cases = {
      {"file at target", [](const Sandbox& b) { write_file(b.root + "/dest", "x"); }, "src", "dest", "TARGET_EXISTS"},
      {"folder at target", [](const Sandbox& b) { fs::create_directories(b.root + "/dest"); }, "src", "dest",
       "TARGET_EXISTS"},
      {"empty folder at target", [](const Sandbox& b) { fs::create_directories(b.root + "/d/dest"); }, "file.txt",
       "d/dest", "TARGET_EXISTS"},
      {"dangling link at target", [](const Sandbox& b) { fs::create_symlink(b.root + "/none", b.root + "/dest"); },
       "src", "dest", "TARGET_EXISTS"},
      {"link to a folder at target", [](const Sandbox& b) { fs::create_directory_symlink(b.outside, b.root + "/dest"); },
       "file.txt", "dest", "TARGET_EXISTS"},
      {"missing source", [](const Sandbox&) {}, "none", "dest", "SOURCE_MISSING"},
      {"missing source folder", [](const Sandbox&) {}, "none/x", "dest", "SOURCE_MISSING"},
      {"dangling link as source", [](const Sandbox& b) { fs::create_symlink(b.root + "/none", b.root + "/dl"); }, "dl",
       "dest", "SOURCE_MISSING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    c.setup(box);
    // Taken after setup, so whatever the case planted belongs to the expected state.
    const auto before = box.everything();
    auto moved = move_path_no_overwrite(box.root, c.from, c.to);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().error.display(), c.display);
    // The phase `checked` tells the caller that the move stopped before it changed anything, which
    // the manifest comparison then confirms.
    EXPECT_EQ(moved.error().phase, MovePhase::checked);
    EXPECT_EQ(box.everything(), before);
  }
}

// The target is free when the move starts and gets occupied just before the final step, so an
// early existence check alone cannot pass. The table runs this through the native rename, both
// fallbacks and the cross-volume copy.
TEST(LayoutMove, ATargetThatAppearsAfterTheCheckIsNeverReplaced) {
  struct Case {
    std::string name, from;
    bool no_flag, cross;
  };
  const std::vector<Case> cases = {
      {"native rename, folder", "src", false, false},
      {"native rename, file", "file.txt", false, false},
      {"link fallback for a file", "file.txt", true, false},
      {"own-folder fallback for a folder", "src", true, false},
      {"cross-volume copy, folder", "src", false, true},
      {"cross-volume copy, file", "file.txt", false, true},
  };
  for (const auto& c : cases) {
    for (bool intruder_is_folder : {false, true}) {
      SCOPED_TRACE(c.name + (intruder_is_folder ? ", empty folder intrudes" : ", file intrudes"));
      Sandbox box;
      MoveHooks hooks;
      hooks.faults.no_noreplace_flag = c.no_flag;
      hooks.faults.force_cross_volume = c.cross;
      // Returning 0 lets the step go ahead. Were no "rename" step announced, no intruder would
      // appear and the move would succeed, so the assertions below also prove that the hook was
      // reached on each route.
      hooks.faults.before_step = [&](std::string_view step) {
        if (step == "rename") {
          // An empty folder is tried as well as a file because a plain POSIX rename silently
          // replaces an existing file with a file, and an empty folder with a folder.
          if (intruder_is_folder) {
            fs::create_directories(box.root + "/to/dest");
          } else {
            write_file(box.root + "/to/dest", "intruder");
          }
        }
        return 0;
      };
      const auto source = manifest(box.root + "/" + c.from);
      // Stays empty for a folder source, which skips the byte comparison at the end; the manifest
      // covers that case.
      const std::string source_bytes = fs::is_regular_file(box.root + "/" + c.from) ? read_file(box.root + "/" + c.from) : "";
      auto moved = move_path_no_overwrite(box.root, c.from, "to/dest", hooks);
      ASSERT_FALSE(moved.ok());
      EXPECT_EQ(moved.error().error.display(), "TARGET_EXISTS");
      if (intruder_is_folder) {
        // Empty means that nothing was moved or merged into the intruding folder.
        EXPECT_TRUE(fs::is_empty(box.root + "/to/dest"));
      } else {
        EXPECT_EQ(read_file(box.root + "/to/dest"), "intruder");
      }
      EXPECT_EQ(manifest(box.root + "/" + c.from), source);
      if (!source_bytes.empty()) {
        EXPECT_EQ(read_file(box.root + "/" + c.from), source_bytes);
      }
    }
  }
}

TEST(LayoutMove, ALinkInEitherPathFailsWithNothingCreatedOrRemoved) {
  struct Case {
    std::string from, to;
  };
  // link_in points to a folder inside the root and link_out to one outside, and both are refused:
  // what counts is a link on the way, not where it leads. The rows with "new" would need parents
  // created below the link, and none may appear.
  const std::vector<Case> cases = {
      {"link_in/a.txt", "dest.txt"},   {"link_out/keep.txt", "dest.txt"}, {"file.txt", "link_in/dest.txt"},
      {"file.txt", "link_out/dest.txt"}, {"file.txt", "link_in/new/dest.txt"}, {"src", "link_out/new/deeper/src"},
  };
  for (bool cross : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.from + " -> " + c.to + (cross ? " across volumes" : ""));
      Sandbox box;
      fs::create_directory_symlink(box.root + "/src", box.root + "/link_in");
      fs::create_directory_symlink(box.outside, box.root + "/link_out");
      MoveHooks hooks;
      hooks.faults.force_cross_volume = cross;
      // Recorded after both links are made, so they belong to the state that must survive.
      const auto before = box.everything();
      auto moved = move_path_no_overwrite(box.root, c.from, c.to, hooks);
      ASSERT_FALSE(moved.ok());
      EXPECT_EQ(moved.error().error.os_error, ELOOP) << moved.error().error.display();
      EXPECT_NE(moved.error().error.display().find("symbolic link"), std::string::npos);
      EXPECT_TRUE(moved.error().created_parents.empty());
      EXPECT_EQ(box.everything(), before);
    }
  }
}

TEST(LayoutMove, PathsThatAreNotPlainOrMoveIntoThemselvesAreRefused) {
  // Paths must be relative and free of "..", "." and empty components, and the target may be
  // neither the source nor below it. "../outside/keep.txt" does exist, so its refusal is due to
  // its form and not to a missing file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../outside/keep.txt", "x"}, {"file.txt", "../outside/x"}, {"/etc/hostname", "x"}, {"file.txt", "/tmp/x"},
      {"src", "src/inner"},        {"src", "src"},                {"file.txt", "a//b"},   {"src/./a.txt", "x"},
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from + " -> " + to);
    Sandbox box;
    const auto before = box.everything();
    auto moved = move_path_no_overwrite(box.root, from, to);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().error.os_error, EINVAL);
    EXPECT_EQ(box.everything(), before);
  }
}

TEST(LayoutMove, RenamesWithinTheVolumeAndCreatesTheMissingParents) {
  struct Case {
    std::string name, from, to;
    bool no_flag;
    std::vector<std::string> created;
  };
  // `created` lists the parents the move had to make, relative to the root and outermost first:
  // "a/b/c/Work" gives a, a/b, a/b/c, while "file 2.txt" goes straight into the root and gives
  // none.
  const std::vector<Case> cases = {
      {"folder", "src", "Circle/Work", false, {"Circle"}},
      {"file", "file.txt", "file 2.txt", false, {}},
      {"folder into deep parents", "src", "a/b/c/Work", false, {"a", "a/b", "a/b/c"}},
      {"folder without the flag", "src", "Circle/Work", true, {"Circle"}},
      {"file without the flag", "file.txt", "x/file.txt", true, {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    // Must be read before the move, since the source path is gone afterwards.
    const auto source = manifest(box.root + "/" + c.from);
    const auto bytes = fs::is_regular_file(box.root + "/" + c.from) ? read_file(box.root + "/" + c.from) : "";
    std::vector<MovePhase> phases;
    MoveHooks hooks;
    hooks.on_phase = [&](MovePhase p) { phases.push_back(p); };
    hooks.faults.no_noreplace_flag = c.no_flag;
    auto moved = move_path_no_overwrite(box.root, c.from, c.to, hooks);
    ASSERT_TRUE(moved.ok()) << moved.error().error.display();
    EXPECT_EQ(moved->phase, MovePhase::renamed);
    EXPECT_EQ(moved->created_parents, c.created);
    // A move within the volume reports one phase only, and the fallbacks without the flag look the
    // same to the caller as the native rename.
    EXPECT_EQ(phases, std::vector<MovePhase>{MovePhase::renamed});
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.root + "/" + c.from)));
    EXPECT_EQ(manifest(box.root + "/" + c.to), source);
    if (!bytes.empty()) {
      EXPECT_EQ(read_file(box.root + "/" + c.to), bytes);
    }
    EXPECT_EQ(read_file(box.outside + "/keep.txt"), "outside");
  }
}

// A tree with nested folders, an empty folder, links (one a loop onto its
// own folder) and a 5 MiB file.
void make_rich_tree(const std::string& dir) {
  std::string big(5u << 20, '\0');
  // Makes the content depend on the position, so a block that is lost, repeated or out of place
  // changes the digest. The first three bytes are 0, 187 and 119: for i = 1, 2654435761 >> 13 is
  // 324027, whose low byte is 187.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_file(dir + "/disc 1/01.wav", big);
  write_file(dir + "/disc 1/notes/readme.txt", "read me");
  write_file(dir + "/cover.jpg", "jpeg");
  fs::create_directories(dir + "/empty");
  // The three links are a relative one to a file, one onto its own folder and one to nothing. A
  // copy that followed links would duplicate the big file, recurse without end or fail.
  fs::create_symlink("disc 1/01.wav", dir + "/track link");
  fs::create_symlink(".", dir + "/disc 1/loop");
  fs::create_symlink("/nonexistent/elsewhere", dir + "/dangling");
  ::chmod((dir + "/cover.jpg").c_str(), 0640);
  // The time is set after the file is written, because a write would replace it with the current
  // time.
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, (dir + "/cover.jpg").c_str(), times, 0);
}

TEST(LayoutMove, ACrossVolumeMoveCopiesVerifiesAndThenRemovesTheSource) {
  for (bool short_writes : {false, true}) {
    SCOPED_TRACE(short_writes ? "short writes" : "whole writes");
    Sandbox box;
    make_rich_tree(box.root + "/Work");
    const auto source = manifest(box.root + "/Work");
    std::vector<MovePhase> phases;
    std::vector<std::string> steps;
    MoveHooks hooks;
    hooks.on_phase = [&](MovePhase p) { phases.push_back(p); };
    hooks.faults.force_cross_volume = true;
    hooks.faults.short_writes = short_writes;
    // Records the step names in order and returns 0, so nothing is made to fail.
    hooks.faults.before_step = [&](std::string_view step) {
      steps.emplace_back(step);
      return 0;
    };
    auto moved = move_path_no_overwrite(box.root, "Work", "Circle/Work", hooks);
    ASSERT_TRUE(moved.ok()) << moved.error().error.display();
    EXPECT_EQ(moved->phase, MovePhase::source_removed);
    EXPECT_EQ(phases, (std::vector<MovePhase>{MovePhase::copying, MovePhase::copied, MovePhase::source_removed}));
    EXPECT_EQ(manifest(box.root + "/Circle/Work"), source);
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.root + "/Work")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.root + "/Circle/Work/disc 1/loop")));
    // Mode and modification time are checked by hand because the manifest leaves them out.
    struct stat st;
    ASSERT_EQ(::stat((box.root + "/Circle/Work/cover.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    // Every entry was copied before anything was removed.
    size_t last_copy = 0, first_remove = steps.size();
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].starts_with("copy ")) last_copy = i;
      if (steps[i].starts_with("remove ") && first_remove == steps.size()) first_remove = i;
    }
    EXPECT_LT(last_copy, first_remove);
    // One copy step per entry, with the top folder counted through its "" key. The rich tree has
    // 10 entries: 5 folders counting the top one would be wrong, as it has 4 folders, 3 files and
    // 3 links.
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.starts_with("copy "); }),
              static_cast<long>(source.size()));
  }
}

TEST(LayoutMove, AFileMovesAcrossVolumesWithItsBytesAndTimes) {
  Sandbox box;
  MoveHooks hooks;
  hooks.faults.force_cross_volume = true;
  auto moved = move_path_no_overwrite(box.root, "file.txt", "deep/er/file.txt", hooks);
  ASSERT_TRUE(moved.ok()) << moved.error().error.display();
  EXPECT_EQ(read_file(box.root + "/deep/er/file.txt"), "single");
  EXPECT_FALSE(fs::exists(box.root + "/file.txt"));
  EXPECT_EQ(moved->created_parents, (std::vector<std::string>{"deep", "deep/er"}));
}

TEST(LayoutMove, AFifoInTheTreeRefusesTheMoveAndLeavesNoCopy) {
  Sandbox box;
  make_rich_tree(box.root + "/Work");
  // The pipe lies deep in the tree, and it is neither file, folder nor link. The failure is
  // reported in phase `copying`, so whatever was already copied has to be taken back.
  ASSERT_EQ(::mkfifo((box.root + "/Work/disc 1/notes/pipe").c_str(), 0600), 0);
  const auto source = manifest(box.root + "/Work");
  MoveHooks hooks;
  hooks.faults.force_cross_volume = true;
  auto moved = move_path_no_overwrite(box.root, "Work", "Circle/Work", hooks);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().error.os_error, EOPNOTSUPP);
  EXPECT_EQ(moved.error().error.display(), std::string(std::strerror(EOPNOTSUPP)) + " (os error 95)");
  EXPECT_EQ(moved.error().phase, MovePhase::copying);
  EXPECT_EQ(manifest(box.root + "/Work"), source);
  EXPECT_FALSE(fs::exists(fs::symlink_status(box.root + "/Circle/Work")));
  EXPECT_TRUE(fs::is_directory(box.root + "/Circle"));  // a created parent stays
}

TEST(LayoutMove, ASizeMismatchRemovesOnlyTheCopy) {
  Sandbox box;
  make_rich_tree(box.root + "/Work");
  // Puts a foreign file into the parent that the copy will share. Taking the copy back must remove
  // Circle/Work and leave Circle with this file.
  write_file(box.root + "/Circle/planted.txt", "not the copy's");
  const auto source = manifest(box.root + "/Work");
  MoveHooks hooks;
  hooks.faults.force_cross_volume = true;
  hooks.faults.size_mismatch = true;
  auto moved = move_path_no_overwrite(box.root, "Work", "Circle/Work", hooks);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().error.display(), "COPY_SIZE_MISMATCH");
  EXPECT_EQ(moved.error().error.kind, FsErrorKind::other);
  EXPECT_EQ(manifest(box.root + "/Work"), source);
  EXPECT_EQ(manifest(box.root + "/Circle"), (std::map<std::string, std::string>{
                                                {"", "folder"}, {"planted.txt", describe(box.root + "/Circle/planted.txt")}}));
  EXPECT_EQ(read_file(box.root + "/Circle/planted.txt"), "not the copy's");
}

// Run as an ordinary user: folders without write permission bind only them.
TEST(LayoutMove, ReadOnlyFoldersAreCopiedAndTakenBackOrRemovedWhole) {
  // Root ignores permission bits, so the locked folders below would not hinder it and the test
  // would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  for (bool mismatch : {true, false}) {
    SCOPED_TRACE(mismatch ? "size mismatch: the copy is taken back" : "good copy: the source is removed");
    Sandbox box;
    // The file has to exist before the folders become 0500, because creating or removing an entry
    // needs write permission on its folder. The same rule makes both outcomes hard: the copy must
    // be filled and perhaps removed, or the source removed, despite those modes.
    write_file(box.root + "/Work/locked/inner/a.txt", "a");
    ::chmod((box.root + "/Work/locked/inner").c_str(), 0500);
    ::chmod((box.root + "/Work/locked").c_str(), 0500);
    const auto source = manifest(box.root + "/Work");
    MoveHooks hooks;
    hooks.faults.force_cross_volume = true;
    hooks.faults.size_mismatch = mismatch;
    auto moved = move_path_no_overwrite(box.root, "Work", "Circle/Work", hooks);
    if (mismatch) {
      ASSERT_FALSE(moved.ok());
      EXPECT_EQ(moved.error().error.display(), "COPY_SIZE_MISMATCH");
      EXPECT_FALSE(fs::exists(fs::symlink_status(box.root + "/Circle/Work")));
      EXPECT_EQ(manifest(box.root + "/Work"), source);
    } else {
      ASSERT_TRUE(moved.ok()) << moved.error().error.display();
      EXPECT_EQ(manifest(box.root + "/Circle/Work"), source);
      EXPECT_FALSE(fs::exists(fs::symlink_status(box.root + "/Work")));
      struct stat st;
      ASSERT_EQ(::stat((box.root + "/Circle/Work/locked").c_str(), &st), 0);
      // The copy must end up with the locked mode of its source, even though it had to be filled
      // first.
      EXPECT_EQ(st.st_mode & 0777, 0500u);
    }
  }
}

TEST(LayoutMove, AFailingSourceRemovalReportsTheCompleteCopy) {
  Sandbox box;
  make_rich_tree(box.root + "/Work");
  const auto source = manifest(box.root + "/Work");
  std::vector<MovePhase> phases;
  MoveHooks hooks;
  hooks.on_phase = [&](MovePhase p) { phases.push_back(p); };
  hooks.faults.force_cross_volume = true;
  // A non-zero return fails the step with that errno. The name is the action followed by the path
  // relative to the root.
  hooks.faults.before_step = [](std::string_view step) { return step == "remove Work/disc 1/notes" ? EACCES : 0; };
  auto moved = move_path_no_overwrite(box.root, "Work", "Circle/Work", hooks);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().error.os_error, EACCES);
  EXPECT_EQ(moved.error().error.display(), std::string(std::strerror(EACCES)) + " (os error 13)");
  // Phase `copied` on an error means that the target is complete and the source may be partly
  // removed, so the copy must be kept.
  EXPECT_EQ(moved.error().phase, MovePhase::copied);
  EXPECT_EQ(phases, (std::vector<MovePhase>{MovePhase::copying, MovePhase::copied}));
  EXPECT_EQ(manifest(box.root + "/Circle/Work"), source);
  // The file below the failing folder is still there, so a folder's removal step is announced
  // before its contents go.
  EXPECT_TRUE(fs::exists(box.root + "/Work/disc 1/notes/readme.txt"));
}

TEST(LayoutMove, ErrorsShowTheirCodeOrTheSystemMessage) {
  struct Case {
    int err;
    FsErrorKind kind;
  };
  const std::vector<Case> cases = {
      {ENOENT, FsErrorKind::not_found},
      {EEXIST, FsErrorKind::already_exists},
      {EXDEV, FsErrorKind::crosses_volumes},
      {EACCES, FsErrorKind::other},
      {ENOSPC, FsErrorKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(fs_error_kind(c.err), c.kind) << c.err;
  FsError e;
  e.os_error = ENOSPC;
  EXPECT_EQ(e.display(), std::string(std::strerror(ENOSPC)) + " (os error 28)");
  // Once a code is set it is shown instead of the system message, although os_error still holds
  // ENOSPC.
  e.code = "TARGET_EXISTS";
  EXPECT_EQ(e.display(), "TARGET_EXISTS");
}

TEST(LayoutTreeSize, CountsFilesAndLinkTextsWithoutFollowing) {
  Sandbox box;
  write_file(box.root + "/t/a", "12345");
  write_file(box.root + "/t/sub/b", "123");
  fs::create_symlink("a", box.root + "/t/l1");             // 1
  fs::create_symlink(box.outside, box.root + "/t/l2");     // the outside folder is not counted
  fs::create_symlink(".", box.root + "/t/sub/loop");       // 1
  auto size = path_tree_size(box.root, "t");
  ASSERT_TRUE(size.ok()) << size.error().display();
  // Files count their bytes and links the length of their text; folders add nothing. The link to
  // `outside` adds the length of that path, which varies with the temporary folder, and not the 7
  // bytes of keep.txt.
  EXPECT_EQ(*size, 5u + 3u + 1u + box.outside.size() + 1u);
  EXPECT_EQ(*path_tree_size(box.root, "t/a"), 5u);
  // A missing path is an error rather than a size of 0.
  EXPECT_FALSE(path_tree_size(box.root, "t/none").ok());
}

TEST(LayoutPrune, RemovesEmptyFoldersUpToTheFirstThatKeepsSomething) {
  struct Case {
    std::string name;
    std::vector<std::string> files;    // created below the root
    std::vector<std::string> folders;  // created below the root
    std::string start;                 // below the base folder
    std::vector<std::string> gone, kept;
  };
  // In the first row c and then b are empty and go, while a still holds keep.txt and ends the
  // climb. A .DS_Store counts as content like any other file, so its folder stays.
  const std::vector<Case> cases = {
      {"empty chain up to a folder with a file", {"a/keep.txt"}, {"a/b/c"}, "root/a/b/c", {"a/b/c", "a/b"}, {"a", "a/keep.txt"}},
      {"a lone .DS_Store stays with its folder", {"a/b/.DS_Store"}, {}, "root/a/b", {}, {"a/b/.DS_Store", "a/b"}},
      {"any other hidden file stays", {"a/b/.ds_store"}, {}, "root/a/b", {}, {"a/b/.ds_store"}},
      {".DS_Store beside a file stays", {"a/b/.DS_Store", "a/b/x"}, {}, "root/a/b", {}, {"a/b/.DS_Store", "a/b/x"}},
      {"the root is never removed", {}, {"a"}, "root/a", {"a"}, {""}},
      {"start is the root", {}, {}, "root", {}, {""}},
      {"a folder not inside the root", {}, {"a"}, "root2/a", {}, {"a"}},
      {"a start below a link is left", {}, {"real/x"}, "root/link/x", {}, {"real/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir base;
    const std::string root = base / "root";
    fs::create_directories(root);
    fs::create_directories(base / "root2/a");
    for (const auto& f : c.files) write_file(root + "/" + f, "x");
    for (const auto& d : c.folders) fs::create_directories(root + "/" + d);
    fs::create_directory_symlink(root + "/real", root + "/link");
    // The start is joined to the base and not to the root, which lets a row name a folder outside
    // the root, such as root2/a.
    prune_empty_folders(root, base / c.start);
    for (const auto& g : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/" + g))) << g;
    for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(root + "/" + k))) << k;
    // root2/a is empty and its path begins with the text of the root, so a comparison by plain
    // text prefix could have removed it.
    EXPECT_TRUE(fs::is_directory(base / "root2/a"));
  }
}

TEST(LayoutPrune, MusicTwoIsNotInsideMusic) {
  testing::TempDir base;
  fs::create_directories(base / "Music2/empty");
  prune_empty_folders(base / "Music", base / "Music2/empty");
  EXPECT_TRUE(fs::is_directory(base / "Music2/empty"));
  // The counterpart to the call above: a folder that really lies inside Music is removed, so the
  // survival of Music2/empty is not just pruning that does nothing.
  fs::create_directories(base / "Music/empty");
  prune_empty_folders(base / "Music", base / "Music/empty");
  EXPECT_FALSE(fs::exists(base / "Music/empty"));
  // Music is now empty itself and still stays, because the root bounds the climb and is not a
  // candidate.
  EXPECT_TRUE(fs::is_directory(base / "Music"));
}

}  // namespace
}  // namespace corvale::organize::layout
