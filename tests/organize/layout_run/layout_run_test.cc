// Applying and undoing batches over a real library folder and catalogue:
// the op and batch states of each outcome, what the disk and the catalogue
// hold afterwards, and recovery from every marker a crash can leave.
#include "organize/layout_run/layout_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "layout_run_fixture.h"
#include "support/await_task.h"
#include "support/temp_dir.h"

namespace corvale::organize::layout {
namespace {

namespace fs = std::filesystem;
using corvale::testing::await_on_runtime;
using corvale::testing::TempDir;
using testing::LayoutLibrary;
using testing::read_bytes;
using testing::write_bytes;
using Steps = std::vector<std::string>;

// Works on a path as a whole, with AT_FDCWD for relative ones. A failed lookup is recorded as a
// test failure and an empty identity returned, since ASSERT cannot be used in a function that
// returns a value.
EntryIdentity identity(const fs::path& p) {
  auto id = entry_identity_at(AT_FDCWD, p.c_str());
  EXPECT_TRUE(id.has_value()) << p;
  return id.value_or(EntryIdentity{});
}

// A refusal's code, any other error's text.
std::string error_text(const storage::StorageError& e) {
  // The code alone is returned, so a test can compare the result of apply_batch or undo_batch with
  // "BATCH_NOT_PLANNED" just as with a state such as "done".
  if (const auto* refusal = e.get_if<storage::Refusal>()) return std::string(refusal->code);
  return storage::to_string(e);
}

// A fresh folder and library for each test or table case. `dir` must stay before `lib`, which is
// built from its path. Destruction runs the other way round, so the storage goes before its folder
// object does.
struct RunFixture {
  TempDir dir;
  LayoutLibrary lib{dir.path()};

  // The batch view's state, or the error's text.
  std::string apply_batch(int64_t id) {
    // Runs the task to its end on a runtime and folds both outcomes into one string. A batch whose
    // step failed still yields a view with the state "failed"; only a refusal or another error
    // takes the second branch.
    auto view = await_on_runtime(apply(lib.storage, id, lib.options()));
    return view ? view->state : error_text(view.error());
  }
  std::string undo_batch(int64_t id) {
    auto view = await_on_runtime(undo(lib.storage, id, lib.options()));
    return view ? view->state : error_text(view.error());
  }
  // A missing file reads as "", which differs from the non-empty contents the tests expect.
  std::string at(const std::string& rel) { return read_bytes(fs::path(lib.root) / rel); }
};

TEST(LayoutApply, AnOccupiedTargetFailsItsOpAndTheBatchAndLeavesTheDiskAndLaterOps) {
  RunFixture f;
  f.lib.files({{"a/one.mp3", "1"}, {"a/two.mp3", "2"}, {"a/three.mp3", "3"}});
  write_bytes(fs::path(f.lib.root) / "B/two.mp3", "theirs");  // not in the catalogue
  const int64_t b = f.lib.batch({{"move_file", "a/one.mp3", "B/one.mp3"},
                                 {"move_file", "a/two.mp3", "B/two.mp3"},
                                 {"move_file", "a/three.mp3", "B/three.mp3"}});
  EXPECT_EQ(f.apply_batch(b), "failed");
  // The steps run in seq order and stop at the first failure: step 0 stays done, step 1 carries
  // the reason, and step 2 was not tried and has no error.
  EXPECT_EQ(f.lib.steps(b), (Steps{"done|<null>", "failed|TARGET_EXISTS", "planned|<null>"}));
  EXPECT_EQ(f.at("B/one.mp3"), "1");
  EXPECT_EQ(f.at("a/two.mp3"), "2");
  EXPECT_EQ(f.at("B/two.mp3"), "theirs");
  EXPECT_EQ(f.at("a/three.mp3"), "3");
  // Listed by id, and ids follow the sorted source paths one, three, two. Only the first entry
  // points at its new place.
  EXPECT_EQ(f.lib.entry_paths(), (Steps{"B/one.mp3", "a/three.mp3", "a/two.mp3"}));
  EXPECT_EQ(f.lib.marker_count(), 0u);

  // Once the user clears the target the failed batch resumes at its failed
  // op; the done op is not repeated and the error is cleared.
  fs::remove(fs::path(f.lib.root) / "B/two.mp3");
  EXPECT_EQ(f.apply_batch(b), "done");
  EXPECT_EQ(f.lib.steps(b), (Steps{"done|<null>", "done|<null>", "done|<null>"}));
  EXPECT_EQ(f.at("B/two.mp3"), "2");
  // The emptied source folder is pruned after a file move.
  EXPECT_FALSE(f.lib.exists("a"));
}

TEST(LayoutApply, AMissingSourceIsTakenAsMovedOnlyWhenTheTargetIsOfTheOpsKind) {
  struct Case {
    const char* name;
    std::string kind;
    // Gets the absolute path of the target. An empty function leaves the target absent.
    std::function<void(const fs::path& target)> make_target;  // empty: none
    std::string step;
  };
  const std::vector<Case> cases = {
      {"file there", "move_file", [](const fs::path& t) { write_bytes(t, "moved"); }, "done|<null>"},
      {"folder there", "move_dir", [](const fs::path& t) { fs::create_directories(t); }, "done|<null>"},
      {"nothing there", "move_file", {}, "failed|SOURCE_MISSING"},
      {"a folder for a file", "move_file", [](const fs::path& t) { fs::create_directories(t); },
       "failed|TARGET_EXISTS"},
      {"a file for a folder", "move_dir", [](const fs::path& t) { write_bytes(t, "x"); }, "failed|TARGET_EXISTS"},
      {"a link to a file", "move_file",
       [](const fs::path& t) {
         // The link resolves to a regular file next to it. The step must fail all the same, so the
         // target has to be judged as the link itself and not as what it points to.
         write_bytes(t.parent_path() / "real", "x");
         fs::create_symlink("real", t);
       },
       "failed|TARGET_EXISTS"},
  };
  for (const Case& c : cases) {
    RunFixture f;
    // Only the catalogue knows this file, so the step finds no source on disk, as after a move
    // whose record was lost.
    f.lib.entry("old/item");
    if (c.make_target) c.make_target(fs::path(f.lib.root) / "new/item");
    const int64_t b = f.lib.batch({{c.kind, "old/item", "new/item"}});
    // The returned state is not needed here: the step, the entry and the batch are read back from
    // the catalogue below.
    f.apply_batch(b);
    EXPECT_EQ(f.lib.steps(b), Steps{c.step}) << c.name;
    // The expected entry path and batch state follow from the step: a step taken as moved must
    // also move the entry, and a failed one must leave it at the old path.
    const bool done = c.step.starts_with("done");
    EXPECT_EQ(f.lib.entry_paths(), Steps{done ? "new/item" : "old/item"}) << c.name;
    EXPECT_EQ(f.lib.batch_state(b), done ? "done" : "failed") << c.name;
  }
}

TEST(LayoutApply, DoneAndUndoneBatchesAreRefusedAndAnUnknownIdIsMissing) {
  RunFixture f;
  // Both batches are written in their final state without steps, so the refusal can rest on the
  // batch state alone.
  const int64_t done = f.lib.batch({}, "done");
  const int64_t undone = f.lib.batch({}, "undone");
  EXPECT_EQ(f.apply_batch(done), "BATCH_NOT_PLANNED");
  EXPECT_EQ(f.apply_batch(undone), "BATCH_NOT_PLANNED");
  // `undone` is the newest id, so ten above it belongs to no batch.
  EXPECT_EQ(f.apply_batch(undone + 10), "BATCH_MISSING");
  EXPECT_EQ(f.lib.batch_state(done), "done");
  EXPECT_EQ(f.lib.batch_state(undone), "undone");
}

TEST(LayoutApply, AFolderMoveLeavesItsOldParentAndItsUndoPrunesTheTargetsParent) {
  RunFixture f;
  f.lib.files({{"old/W/01.mp3", "a"}, {"old/W/sub/02.mp3", "b"}});
  f.lib.folder_work("old/W");
  const int64_t b = f.lib.batch({{"move_dir", "old/W", "Circle/Series/W"}});
  EXPECT_EQ(f.apply_batch(b), "done");
  // A folder move keeps the parent it leaves, even when that is now empty, while a file move
  // prunes the folder it emptied.
  EXPECT_TRUE(fs::is_directory(fs::path(f.lib.root) / "old"));
  EXPECT_EQ(f.at("Circle/Series/W/sub/02.mp3"), "b");
  EXPECT_EQ(f.lib.entry_paths(), (Steps{"Circle/Series/W/01.mp3", "Circle/Series/W/sub/02.mp3"}));
  // The folder work must follow along with the file entries, or it would name a folder that is no
  // longer there.
  EXPECT_EQ(f.lib.folder_works(), Steps{"Circle/Series/W"});

  EXPECT_EQ(f.undo_batch(b), "undone");
  EXPECT_EQ(f.lib.steps(b), Steps{"undone|<null>"});
  EXPECT_EQ(f.at("old/W/01.mp3"), "a");
  // Circle and Circle/Series existed only for the move, and the undo removes the whole emptied
  // chain, not just the nearest parent.
  EXPECT_FALSE(f.lib.exists("Circle"));
  EXPECT_EQ(f.lib.entry_paths(), (Steps{"old/W/01.mp3", "old/W/sub/02.mp3"}));
  EXPECT_EQ(f.lib.folder_works(), Steps{"old/W"});
  EXPECT_EQ(f.apply_batch(b), "BATCH_NOT_PLANNED");
}

// Files the batch does not list (a folder's .DS_Store, any other hidden
// file) are never deleted: the folder that holds them stays, and the undo
// gives back the tree exactly, every name and every byte.
TEST(LayoutApply, HiddenFilesTheBatchDoesNotListSurviveApplyAndUndo) {
  // Listed files are on disk and in the catalogue, hidden ones on disk only, so the run has no
  // entry that would tell it of them.
  struct Case {
    const char* name;
    std::map<std::string, std::string> listed;  // catalogue entries
    std::map<std::string, std::string> hidden;  // on disk only
    std::vector<testing::PlannedStep> steps;
    std::vector<std::string> kept_after_apply;  // hidden files still in place
  };
  // The explicit length 8 keeps the zero bytes at the front of the first hidden file; without it
  // the string would end at the first of them and be empty.
  const std::vector<Case> cases = {
      {"a lone .DS_Store in a folder emptied file by file",
       {{"mix/W/01.mp3", "one"}, {"mix/W/02.mp3", "two"}},
       {{"mix/W/.DS_Store", std::string("\0\0\0\1Bud1", 8)}, {"mix/.hidden", "h"}},
       {{"move_file", "mix/W/01.mp3", "Circle/W/01.mp3"}, {"move_file", "mix/W/02.mp3", "Circle/W/02.mp3"}},
       {"mix/W/.DS_Store", "mix/.hidden"}},
      {"hidden files travel with a folder move",
       {{"old/W/01.mp3", "one"}},
       {{"old/W/.DS_Store", "ds"}, {"old/W/sub/desktop.ini", "ini"}, {"old/.DS_Store", "parent"}},
       {{"move_dir", "old/W", "Circle/W"}},
       {"Circle/W/.DS_Store", "Circle/W/sub/desktop.ini", "old/.DS_Store"}},
      {"a hidden file in the target's parent, made between apply and undo, stays",
       {{"a/one.mp3", "1"}},
       {},
       {{"move_file", "a/one.mp3", "B/C/one.mp3"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.lib.files(c.listed);
    for (const auto& [rel, bytes] : c.hidden) write_bytes(fs::path(f.lib.root) / rel, bytes);
    // Taken after the hidden files are written and before the apply. The undo is measured against
    // this state, folders included, because tree_files alone would miss an empty folder left
    // behind.
    const auto files_before = testing::tree_files(f.lib.root);
    const auto folders_before = testing::tree_folders(f.lib.root);
    const int64_t b = f.lib.batch(c.steps);
    ASSERT_EQ(f.apply_batch(b), "done");
    for (const std::string& rel : c.kept_after_apply) EXPECT_TRUE(f.lib.exists(rel)) << rel;
    // The case without hidden files is the one that gets its file between apply and undo.
    const bool made_between = c.hidden.empty();
    if (made_between) write_bytes(fs::path(f.lib.root) / "B/.DS_Store", "finder");
    ASSERT_EQ(f.undo_batch(b), "undone");
    auto files_after = testing::tree_files(f.lib.root);
    auto folders_after = testing::tree_folders(f.lib.root);
    if (made_between) {
      EXPECT_EQ(files_after["B/.DS_Store"], "finder");
      files_after.erase("B/.DS_Store");
      // Only "B" is taken out, since it must stay for the file in it. "B/C" is not, so the
      // comparison below still fails if the undo did not prune that emptied folder.
      folders_after.erase("B");
    }
    EXPECT_EQ(files_after, files_before);
    EXPECT_EQ(folders_after, folders_before);
  }
}

// With no step to run, the batch state must still move on in both directions, or an empty batch
// would stay planned for good.
TEST(LayoutApply, ABatchWithoutOpsGoesDoneAndThenUndone) {
  RunFixture f;
  const int64_t b = f.lib.batch({});
  EXPECT_EQ(f.apply_batch(b), "done");
  EXPECT_EQ(f.undo_batch(b), "undone");
}

TEST(LayoutUndo, MovesDoneOpsBackFromTheHighestSeqDown) {
  RunFixture f;
  // A chain: undone in the wrong order, the first move back finds nothing.
  f.lib.file("a.mp3", "A");
  // The second step starts from b.mp3, which exists only once the first is done. The undo must
  // therefore take c/c.mp3 to b.mp3 first and b.mp3 to a.mp3 after it.
  const int64_t b = f.lib.batch({{"move_file", "a.mp3", "b.mp3"}, {"move_file", "b.mp3", "c/c.mp3"}});
  EXPECT_EQ(f.apply_batch(b), "done");
  EXPECT_EQ(f.at("c/c.mp3"), "A");
  EXPECT_EQ(f.undo_batch(b), "undone");
  EXPECT_EQ(f.lib.steps(b), (Steps{"undone|<null>", "undone|<null>"}));
  EXPECT_EQ(f.at("a.mp3"), "A");
  EXPECT_EQ(f.lib.entry_paths(), Steps{"a.mp3"});
  EXPECT_FALSE(f.lib.exists("c"));
}

TEST(LayoutUndo, AFileTheUserDeletedIsSkippedAndPlannedOpsStay) {
  RunFixture f;
  f.lib.files({{"x/1.mp3", "1"}, {"x/2.mp3", "2"}});
  const int64_t b = f.lib.batch({{"move_file", "x/1.mp3", "y/1.mp3"}, {"move_file", "x/2.mp3", "y/2.mp3"},
                                 {"move_file", "x/3.mp3", "y/3.mp3"}},
                                "planned", {"planned", "planned", "planned"});
  // The first two steps are done by now and only the third failed, so the undo starts from a batch
  // in the state "failed".
  EXPECT_EQ(f.apply_batch(b), "failed");  // x/3.mp3 does not exist
  fs::remove(fs::path(f.lib.root) / "y/2.mp3");
  EXPECT_EQ(f.undo_batch(b), "undone");
  // A file that is gone from its new place cannot be moved back. Its step becomes skipped with the
  // reason, which does not keep the batch from being undone. The third step was not done, so the
  // undo leaves its state and error alone.
  EXPECT_EQ(f.lib.steps(b), (Steps{"undone|<null>", "skipped|SOURCE_MISSING", "failed|SOURCE_MISSING"}));
  EXPECT_EQ(f.at("x/1.mp3"), "1");
  // Skipped and undone ops are final.
  EXPECT_EQ(f.undo_batch(b), "undone");
  EXPECT_EQ(f.lib.steps(b)[1], "skipped|SOURCE_MISSING");
}

TEST(LayoutUndo, APlaceTakenSinceTheApplyFailsTheBatchAndIsTriedAgainOnceFree) {
  RunFixture f;
  f.lib.files({{"x/W/1.mp3", "1"}, {"y/2.mp3", "2"}});
  const int64_t b = f.lib.batch({{"move_dir", "x/W", "C/W"}, {"move_file", "y/2.mp3", "C/2.mp3"}});
  EXPECT_EQ(f.apply_batch(b), "done");
  // Something new stands where the folder came from (a fresh unpacking, a copy).
  f.lib.file("x/W/other.mp3", "new");
  // The undo begins with the higher seq: y/2.mp3 goes back, then the folder meets the occupied
  // x/W. One blocked step makes the whole batch failed but does not take back the other.
  EXPECT_EQ(f.undo_batch(b), "failed");
  // The file that could go back did; the folder stays where the layout put it,
  // named with the reason, and the batch does not claim to be undone.
  EXPECT_EQ(f.lib.steps(b), (Steps{"done|TARGET_EXISTS", "undone|<null>"}));
  EXPECT_EQ(f.at("C/W/1.mp3"), "1");
  EXPECT_EQ(f.at("y/2.mp3"), "2");
  // Once the place is free again, the next undo puts it back.
  fs::remove_all(fs::path(f.lib.root) / "x/W");
  EXPECT_EQ(f.undo_batch(b), "undone");
  // The blocked step had kept the state done, which is why this undo picks it up again. Success
  // also clears the error it carried.
  EXPECT_EQ(f.lib.steps(b), (Steps{"undone|<null>", "undone|<null>"}));
  EXPECT_EQ(f.at("x/W/1.mp3"), "1");
  EXPECT_FALSE(f.lib.exists("C"));
}

TEST(LayoutUndo, AnUnreachableRootKeepsTheOpsDoneWithTheErrorAndTheBatchFails) {
  RunFixture f;
  f.lib.files({{"x/1.mp3", "1"}, {"x/2.mp3", "2"}});
  const int64_t b = f.lib.batch({{"move_file", "x/1.mp3", "y/1.mp3"}, {"move_file", "x/2.mp3", "y/2.mp3"}});
  EXPECT_EQ(f.apply_batch(b), "done");
  // Renaming the root away stands in for a volume that is not mounted: the catalogue still works,
  // but no path below the root can be reached.
  fs::rename(f.lib.root, std::filesystem::path(f.dir.path()) / "unplugged");
  EXPECT_EQ(f.undo_batch(b), "failed");
  const Steps steps = f.lib.steps(b);
  // Stops here when the list is empty, because the loop below would then check nothing and pass.
  ASSERT_EQ(steps.size(), 2u);
  // Once one move back failed, the later "not found" is a failure too.
  for (const std::string& s : steps) {
    // The steps must stay done and not become skipped: skipped is final, and files that are only
    // out of reach for now would not be moved back later. The error text itself is left open, as
    // long as there is one.
    EXPECT_TRUE(s.starts_with("done|")) << s;
    EXPECT_NE(s, "done|<null>");
  }
  // With the root back, the undo is retried and completes.
  fs::rename(std::filesystem::path(f.dir.path()) / "unplugged", f.lib.root);
  EXPECT_EQ(f.undo_batch(b), "undone");
  EXPECT_EQ(f.at("x/2.mp3"), "2");
}

TEST(LayoutUndo, APlannedBatchBecomesUndoneAndCanNoLongerBeApplied) {
  RunFixture f;
  f.lib.file("a.mp3");
  const int64_t b = f.lib.batch({{"move_file", "a.mp3", "b.mp3"}});
  EXPECT_EQ(f.undo_batch(b), "undone");
  // Nothing was moved, so there is nothing to take back: only the batch changes its state, and the
  // step keeps its own.
  EXPECT_EQ(f.lib.steps(b), Steps{"planned|<null>"});
  EXPECT_EQ(f.apply_batch(b), "BATCH_NOT_PLANNED");
  EXPECT_TRUE(f.lib.exists("a.mp3"));
}

// Recovery from each marker a crash can leave: the disk as the crash left
// it, the marker as it was last written, and what recovery must make of it.
TEST(LayoutRecovery, EachMarkerLeftByACrashIsFinishedTakenBackClearedOrRecordedFailed) {
  // Cleared drops the marker and leaves the step as it was, finished completes the move and marks
  // the step done, failed records the step and its batch as failed, and kept leaves the marker for
  // a later recovery.
  enum class Expect { cleared, finished, failed, kept };
  struct Case {
    const char* name;
    // The state the step had in the catalogue when the run died. It can lag behind the disk, which
    // is what recovery has to sort out.
    std::string op_state;
    // Arranges the disk (the source "old/W" holds a.mp3 and s/b.mp3) and
    // the marker; the target is "new/W".
    std::function<void(const fs::path& root, IntentMarker& m)> arrange;
    Expect expect;
    std::string step;                                 // the op afterwards
    std::map<std::string, std::string> files;         // the whole tree afterwards
  };
  // The contents differ in length, so a half-written "AA" cannot pass for the whole "AAAA" or for
  // the other file.
  const std::map<std::string, std::string> at_source = {{"old/W/a.mp3", "AAAA"}, {"old/W/s/b.mp3", "BB"}};
  const std::map<std::string, std::string> at_target = {{"new/W/a.mp3", "AAAA"}, {"new/W/s/b.mp3", "BB"}};
  // Leaves both trees in place, as a copying move does before it removes the source. The parent
  // "new" has to exist first, since fs::copy creates only the last folder of the target path.
  auto copy_tree = [](const fs::path& root) {
    fs::create_directories(root / "new");
    fs::copy(root / "old/W", root / "new/W", fs::copy_options::recursive);
  };
  auto target_identity = [](const fs::path& p) { return identity(p); };
  // The phase decides which side counts. While copying, the target may be incomplete, so it is
  // taken back and the source stays. Once copied, the target is whole, so the removal of the
  // source is carried on. Cases that set no phase keep the marker's default, and there the
  // identities and the disk decide.
  const std::vector<Case> cases = {
      {"op already done", "done", [](const fs::path&, IntentMarker&) {}, Expect::cleared, "done|<null>", at_source},
      {"nothing moved yet", "planned", [](const fs::path&, IntentMarker&) {}, Expect::cleared, "planned|<null>",
       at_source},
      {"renamed, not recorded", "planned",
       [](const fs::path& root, IntentMarker&) {
         // A rename keeps the inode, so new/W is still the entry recorded in m.source. That tells
         // it from a stranger's folder at the same path.
         fs::create_directories(root / "new");
         fs::rename(root / "old/W", root / "new/W");
       },
       Expect::finished, "done|<null>", at_target},
      {"copied, source partly removed", "planned",
       [&](const fs::path& root, IntentMarker& m) {
         // The copy comes first because the identity below is read from it; the removal comes
         // last, so the target is whole while a.mp3 is already missing at the source.
         copy_tree(root);
         m.phase = MarkerPhase::copied;
         m.target = target_identity(root / "new/W");
         fs::remove(root / "old/W/a.mp3");
       },
       Expect::finished, "done|<null>", at_target},
      {"copied, move failed, op recorded failed", "failed",
       [&](const fs::path& root, IntentMarker& m) {
         // The step says failed, but the marker says the copy was complete. The marker wins: the
         // source is removed and the step turns from failed to done.
         copy_tree(root);
         m.phase = MarkerPhase::copied;
         m.target = target_identity(root / "new/W");
       },
       Expect::finished, "done|<null>", at_target},
      {"copy cut short", "planned",
       [&](const fs::path& root, IntentMarker& m) {
         copy_tree(root);
         m.phase = MarkerPhase::copying;
         m.target = target_identity(root / "new/W");
         // One file is cut to two bytes and the other is missing, so the target cannot stand in
         // for the source. Recovery has to remove what is there and leave the step planned for a
         // new try.
         write_bytes(root / "new/W/a.mp3", "AA");  // half written
         fs::remove(root / "new/W/s/b.mp3");
       },
       Expect::cleared, "planned|<null>", at_source},
      {"copy cut short before its identity was kept", "planned",
       [&](const fs::path& root, IntentMarker& m) {
         // The folder was made but the marker does not yet know its identity, so `m.target` stays
         // unset. tree_files lists no folders, so the final comparison says nothing about whether
         // this empty one remains.
         fs::create_directories(root / "new/W");
         m.phase = MarkerPhase::copying;
       },
       Expect::cleared, "planned|<null>", at_source},
      {"copy cut short, target holds a stranger", "planned",
       [&](const fs::path& root, IntentMarker& m) {
         copy_tree(root);
         m.phase = MarkerPhase::copying;
         m.target = target_identity(root / "new/W");
         // This file has no counterpart in the source, so it cannot come from the copy. Recovery
         // removes the copied files but keeps this one, and the target that still stands makes the
         // step fail.
         write_bytes(root / "new/W/mine.txt", "keep");
       },
       Expect::failed, "failed|TARGET_EXISTS",
       {{"old/W/a.mp3", "AAAA"}, {"old/W/s/b.mp3", "BB"}, {"new/W/mine.txt", "keep"}}},
      {"copied, source holds a file the copy lacks", "planned",
       [&](const fs::path& root, IntentMarker& m) {
         copy_tree(root);
         m.phase = MarkerPhase::copied;
         m.target = target_identity(root / "new/W");
         // Added after the copy, so the source is its only place. Removal takes just the files the
         // copy has, and late.txt keeps the move from counting as finished.
         write_bytes(root / "old/W/late.txt", "late");
       },
       Expect::failed, "failed|TARGET_EXISTS",
       {{"old/W/late.txt", "late"}, {"new/W/a.mp3", "AAAA"}, {"new/W/s/b.mp3", "BB"}}},
      {"both gone", "planned", [](const fs::path& root, IntentMarker&) { fs::remove_all(root / "old/W"); },
       Expect::failed, "failed|SOURCE_MISSING", {}},
      {"someone else's target beside the source", "planned",
       [](const fs::path& root, IntentMarker&) { write_bytes(root / "new/W/x.mp3", "other"); }, Expect::failed,
       "failed|TARGET_EXISTS", {{"old/W/a.mp3", "AAAA"}, {"old/W/s/b.mp3", "BB"}, {"new/W/x.mp3", "other"}}},
      {"source gone, a stranger at the target", "planned",
       [](const fs::path& root, IntentMarker&) {
         // The folder at the target has the right kind but not the recorded identity. Without a
         // marker, apply accepts a folder at the target as moved; here the identity shows it is
         // another one, so the step fails as missing.
         fs::remove_all(root / "old/W");
         write_bytes(root / "new/W/x.mp3", "other");
       },
       Expect::failed, "failed|SOURCE_MISSING", {{"new/W/x.mp3", "other"}}},
      {"root unreachable", "planned",
       [](const fs::path&, IntentMarker& m) { m.root = "/nonexistent-corvale-root"; }, Expect::kept,
       "planned|<null>", at_source},
  };
  for (const Case& c : cases) {
    RunFixture f;
    f.lib.files(at_source);
    // The batch is left in "running", as a killed run leaves it, with its one step in the state of
    // the case.
    const int64_t b = f.lib.batch({{"move_dir", "old/W", "new/W"}}, "running", {c.op_state});
    IntentMarker m;
    m.batch_id = b;
    m.op_id = f.lib.op_id(b, 0);
    m.kind = "move_dir";
    m.root_id = f.lib.root_id;
    m.root = f.lib.root;
    m.from = "old/W";
    m.to = "new/W";
    // Read before `arrange`, which may rename or delete old/W. Taken later it would fail or
    // describe the wrong entry.
    m.source = identity(fs::path(f.lib.root) / "old/W");
    // Runs once the marker is filled in, so a case can override single fields such as the phase or
    // the root.
    c.arrange(f.lib.root, m);
    auto folder = open_marker_folder(f.lib.markers);
    ASSERT_TRUE(folder.ok());
    // Written last, because it must hold what `arrange` set and then lie in the folder that the
    // recovery options name.
    ASSERT_TRUE(write_marker(*folder, m).ok());

    auto report = await_on_runtime(recover_layout_runs(f.lib.storage, f.lib.options()));
    ASSERT_TRUE(report.ok()) << c.name << ": " << storage::to_string(report.error());
    // There is one marker, so exactly one of the four counts is 1. Checking all of them also
    // catches a marker that was counted twice.
    EXPECT_EQ(report->cleared, c.expect == Expect::cleared ? 1u : 0u) << c.name;
    EXPECT_EQ(report->finished, c.expect == Expect::finished ? 1u : 0u) << c.name;
    EXPECT_EQ(report->failed, c.expect == Expect::failed ? 1u : 0u) << c.name;
    EXPECT_EQ(report->kept.size(), c.expect == Expect::kept ? 1u : 0u) << c.name;
    EXPECT_EQ(f.lib.marker_count(), c.expect == Expect::kept ? 1u : 0u) << c.name;
    EXPECT_EQ(f.lib.steps(b), Steps{c.step}) << c.name;
    EXPECT_EQ(testing::tree_files(f.lib.root), c.files) << c.name;
    // Only a finished move points the entries at new/W. In all other outcomes they stay at old/W,
    // whatever the disk holds.
    const Steps entries = c.expect == Expect::finished ? Steps{"new/W/a.mp3", "new/W/s/b.mp3"}
                                                       : Steps{"old/W/a.mp3", "old/W/s/b.mp3"};
    EXPECT_EQ(f.lib.entry_paths(), entries) << c.name;
    if (c.expect == Expect::failed) {
      EXPECT_EQ(f.lib.batch_state(b), "failed") << c.name;
    }
  }
}

TEST(LayoutRecovery, AnUndoCutShortAfterItsMoveBackPointsTheCatalogueAtTheSource) {
  RunFixture f;
  f.lib.file("x/1.mp3", "1");
  const int64_t b = f.lib.batch({{"move_file", "x/1.mp3", "y/1.mp3"}});
  ASSERT_EQ(f.apply_batch(b), "done");
  // The move back happened, its record did not.
  IntentMarker m;
  // Set up as the undo of this step would write it: `from` and `to` keep the direction of the
  // step, x to y, and only `direction` says that the file travels back.
  m.batch_id = b;
  m.op_id = f.lib.op_id(b, 0);
  m.direction = RunDirection::undo;
  m.kind = "move_file";
  m.root_id = f.lib.root_id;
  m.root = f.lib.root;
  m.from = "x/1.mp3";
  m.to = "y/1.mp3";
  // The source of an undo is the file at its applied place y/1.mp3, so its identity has to be read
  // before the rename below moves it away.
  m.source = identity(fs::path(f.lib.root) / "y/1.mp3");
  // The apply pruned x when it took the last file out, and the rename needs the folder to exist.
  fs::create_directories(fs::path(f.lib.root) / "x");
  fs::rename(fs::path(f.lib.root) / "y/1.mp3", fs::path(f.lib.root) / "x/1.mp3");
  ASSERT_TRUE(write_marker(*open_marker_folder(f.lib.markers), m).ok());

  // The next undo recovers first: the op is undone and the catalogue
  // follows the file back.
  EXPECT_EQ(f.undo_batch(b), "undone");
  EXPECT_EQ(f.lib.steps(b), Steps{"undone|<null>"});
  EXPECT_EQ(f.lib.entry_paths(), Steps{"x/1.mp3"});
  // The undo also prunes y, the folder the apply had made, although the move back itself happened
  // before the crash.
  EXPECT_FALSE(f.lib.exists("y"));
  EXPECT_EQ(f.lib.marker_count(), 0u);
}

}  // namespace
}  // namespace corvale::organize::layout
