// The path import: limits, classification outcomes, permission, notices,
// scan requests and the progress record.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <thread>

#include "commands/roots_errors.h"
#include "commands/roots_test_support.h"
#include "roots/drop_grants.h"
#include "roots/root_import.h"
#include "support/zip_builder.h"

namespace corvale::commands {
namespace {

using testing::RootsFixture;

// Runs the import to its end and returns the root ids or the error. With picked false, each path
// must lie in a known root or have a drop grant.
roots::ImportResult import(RootsFixture& f, std::vector<std::string> paths, bool picked) {
  return testing::await_value(roots::add_roots(roots_context(f.state), std::move(paths), picked));
}

// Success becomes "ok", so a test that expects an error code fails with a readable text when the
// import goes through.
std::string error_of(const roots::ImportResult& r) {
  return r ? std::string("ok") : to_string(r.error());
}

int64_t root_count(RootsFixture& f) {
  return testing::query_int(f.storage, "SELECT count(*) FROM library_root");
}

// A ZIP holding one small MP3 entry.
void make_zip(const std::string& path) { corvale::testing::make_zip(path, {{"a.mp3", "x"}}); }

// Takes scan requests off the queue while a large import runs.
class Drainer {
 public:
  explicit Drainer(RootsFixture& f) : f_(f), thread_([this] { run(); }) {}
  ~Drainer() {
    stop_ = true;
    // The flag is set before the join, or the loop would never end. The join must finish before
    // the fixture goes, because the thread reads the queue through it.
    thread_.join();
  }
  size_t taken() const { return taken_; }

 private:
  void run() {
    while (!stop_) {
      // The receive does not block, so the loop gets back to the stop flag even when no request
      // arrives.
      if ((*f_.scans)->try_receive()) {
        ++taken_;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  RootsFixture& f_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> taken_{0};
  // Declared last on purpose: members are initialised in this order, and the thread reads the stop
  // flag and the counter as soon as it starts.
  std::thread thread_;
};

TEST(ImportPaths, PathAndFolderLimits) {
  RootsFixture f;
  EXPECT_EQ(error_of(import(f, {}, true)), "INVALID_ROOTS");
  const std::string one = f.folder("one");
  // The limit counts paths as given, before duplicates are merged: 10001 copies of one folder are
  // refused, while 10000 copies are accepted.
  EXPECT_EQ(error_of(import(f, std::vector<std::string>(10001, one), true)), "INVALID_ROOTS");
  EXPECT_TRUE(import(f, std::vector<std::string>(10000, one), true));

  std::vector<std::string> many;
  for (int i = 0; i < 257; ++i) many.push_back(f.folder("many/" + std::to_string(i)));
  const int64_t before = root_count(f);
  // The folder limit is checked before any root is written, so 257 folders leave the row count as
  // it was. Dropping one brings the same list to the permitted 256.
  EXPECT_EQ(error_of(import(f, many, true)), "TOO_MANY_FOLDERS");
  EXPECT_EQ(root_count(f), before);

  many.pop_back();
  // Declared after the fixture and so destroyed before it, while the queue still exists.
  Drainer drain(f);
  auto ids = import(f, many, true);
  ASSERT_TRUE(ids) << to_string(ids.error());
  EXPECT_EQ(ids->size(), 256u);
  EXPECT_TRUE(std::is_sorted(ids->begin(), ids->end()));
}

TEST(ImportPaths, NothingUsableAndSystemFolders) {
  RootsFixture f;
  testing::make_file(f.files / "notes.txt");
  // Three failures are kept apart: a file that exists but cannot be imported, a path that is not
  // there, and a system folder.
  EXPECT_EQ(error_of(import(f, {(f.files / "notes.txt").string()}, true)), "DROP_NOTHING");
  EXPECT_EQ(error_of(import(f, {(f.files / "gone").string()}, true)), "FOLDER_OFFLINE");
  EXPECT_EQ(error_of(import(f, {"/usr/share"}, true)), "SYSTEM_FOLDER");

  const std::string album = f.folder("Album");
  auto ids = import(f, {"/usr/share", album}, true);
  ASSERT_TRUE(ids) << to_string(ids.error());
  // Beside a usable folder, the system folder is no longer an error; it is skipped and counted in
  // the notice.
  EXPECT_EQ(ids->size(), 1u);
  EXPECT_EQ(f.progress().notice, std::optional<std::string>("DROP_SKIPPED {\"count\":\"1\"}"));
  EXPECT_EQ(f.progress().intake, std::nullopt);
}

TEST(ImportPaths, UnpickedPathNeedsARootOrAGrantBeforeAnythingIsUnpacked) {
  RootsFixture f;
  const std::string outside = f.folder("outside");
  make_zip(outside + "/RJ01000001.zip");
  EXPECT_EQ(error_of(import(f, {outside + "/RJ01000001.zip"}, false)), "ROOT_PERMISSION");
  // The refusal must come before unpacking, so no folder appears next to the archive.
  EXPECT_FALSE(std::filesystem::exists(outside + "/RJ01000001"));
  // One permitted folder beside an unpermitted one: nothing is written.
  const std::string lib = f.folder("lib");
  testing::insert_root(f.storage, lib);
  // The first folder lies inside a known root and would pass alone. One path without permission
  // refuses the whole import, so no root is added and no scan is queued.
  EXPECT_EQ(error_of(import(f, {f.folder("lib/sub"), outside}, false)), "ROOT_PERMISSION");
  EXPECT_EQ(root_count(f), 1);
  EXPECT_TRUE(f.take_scans().empty());

  // A folder dropped within 30 seconds counts as picked, once.
  roots::record_drop_grants(drop_grants_of(f.state), {outside});
  f.clock->advance(std::chrono::seconds(5));
  auto ids = import(f, {outside}, false);
  ASSERT_TRUE(ids) << to_string(ids.error());
  // The import used the grant up, so a second unpicked import of this folder would need a new
  // drop.
  EXPECT_TRUE(roots::live_drop_grants(drop_grants_of(f.state)).empty());
  EXPECT_EQ(f.take_scans().size(), 1u);
  // A folder admitted by a grant gets the same subtitle intake record as a picked one.
  EXPECT_EQ(testing::query_int(f.storage,
                               "SELECT count(*) FROM app_setting WHERE key='subtitles.intake'"),
            1);
}

// A trigger refuses the intake write of picked folders on every try: the
// import stands, and its notice tells the user what was not recorded.
TEST(ImportPaths, AnIntakeThatCouldNotBeRecordedIsTheNotice) {
  RootsFixture f;
  const std::string intake_rows =
      "SELECT count(*) FROM app_setting WHERE key='subtitles.intake'";
  // The trigger refuses only this one key, so other settings can still be written during the
  // import.
  testing::exec_write(f.storage,
                      "CREATE TRIGGER refuse_intake BEFORE INSERT ON app_setting WHEN "
                      "NEW.key='subtitles.intake' BEGIN SELECT RAISE(ABORT,'refused'); END");
  auto ids = import(f, {f.folder("Refused")}, true);
  ASSERT_TRUE(ids) << to_string(ids.error());
  EXPECT_EQ(ids->size(), 1u);
  EXPECT_EQ(f.progress().notice, std::optional<std::string>("SUBTITLES_INTAKE_LOST"));
  EXPECT_EQ(testing::query_int(f.storage, intake_rows), 0);

  testing::exec_write(f.storage, "DROP TRIGGER refuse_intake");
  // With the trigger gone the intake is stored, and the new import also replaces the earlier
  // notice with none.
  ASSERT_TRUE(import(f, {f.folder("Recorded")}, true));
  EXPECT_EQ(f.progress().notice, std::nullopt);
  EXPECT_EQ(testing::query_int(f.storage, intake_rows), 1);
}

TEST(ImportPaths, ZipUnpackedNoticeAndIntakeLabel) {
  RootsFixture f;
  std::vector<std::optional<std::string>> intakes;
  std::mutex mu;
  set_progress_sink(f.state, [&](const records::LibraryProgress& p) {
    std::lock_guard lock(mu);
    intakes.push_back(p.intake);
  });
  const std::string dir = f.folder("drops");
  make_zip(dir + "/Album.Zip");
  auto ids = import(f, {dir + "/Album.Zip"}, true);
  ASSERT_TRUE(ids) << to_string(ids.error());
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/Album"));
  EXPECT_EQ(f.progress().notice, std::optional<std::string>("DROP_UNPACKED {\"count\":\"1\"}"));
  EXPECT_EQ(f.progress().intake, std::nullopt);
  ASSERT_FALSE(intakes.empty());
  // The first progress record already carries the label, so it is shown while the archive is being
  // unpacked and cleared by the time the import returns.
  EXPECT_EQ(intakes.front(), std::optional<std::string>("zip"));
  EXPECT_EQ(f.progress().generation, 1u);  // no import change advances the generation

  // The label looks only at the text of the paths, so these need not exist. The extension must be
  // the last one and follow a stem; case is ignored, and one archive among folders is enough for
  // "zip".
  EXPECT_EQ(roots::intake_label({"/a/.zip", "/a/x.ZIP.txt"}), "folder");
  EXPECT_EQ(roots::intake_label({"/a/b", "/a/Album.Zip"}), "zip");
}

TEST(ImportPaths, FolderInsideRootResolvesToItAndQueuesOnce) {
  RootsFixture f;
  const std::string lib = f.folder("lib");
  const int64_t root = testing::insert_root(f.storage, lib);
  const std::string a = f.folder("lib/A");
  const std::string b = f.folder("lib/B");

  auto ids = import(f, {a}, false);
  ASSERT_TRUE(ids) << to_string(ids.error());
  EXPECT_EQ(*ids, std::vector<int64_t>{root});
  auto scans = f.take_scans();
  ASSERT_EQ(scans.size(), 1u);
  // The folder adds no root of its own: the id is that of the root around it, and the scan request
  // is narrowed to the folder.
  EXPECT_EQ(scans[0], (services::ScanRequest{root, a}));
  EXPECT_EQ(f.progress().pending, 1u);
  EXPECT_EQ(f.progress().queued_roots, std::vector<int64_t>{root});

  // Already queued: the id again, no second request.
  ids = import(f, {a, b}, false);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<int64_t>{root});
  scans = f.take_scans();
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].path, b);
  EXPECT_EQ(f.progress().queued_roots, std::vector<int64_t>{root});
  EXPECT_EQ(f.progress().pending, 2u);
}

TEST(ImportPaths, UnusablePathsCountInTheNotice) {
  RootsFixture f;
  // Alone, the missing path would fail with FOLDER_OFFLINE; next to a usable folder it is only
  // counted.
  auto ids = import(f, {(f.files / "gone").string(), f.folder("ok")}, true);
  ASSERT_TRUE(ids) << to_string(ids.error());
  EXPECT_EQ(f.progress().notice, std::optional<std::string>("DROP_SKIPPED {\"count\":\"1\"}"));
  // A later import with nothing to report clears the notice.
  ASSERT_TRUE(import(f, {f.folder("ok2")}, true));
  EXPECT_EQ(f.progress().notice, std::nullopt);
}

TEST(ImportPaths, WorkHeldElsewhereIsSkipped) {
  RootsFixture f;
  const int64_t other = testing::insert_root(f.storage, "/elsewhere");
  const int64_t work = testing::insert_work(f.storage, "w", "RJ01234567");
  // This row ties the work to a file under another root. The dropped folder has the work's code as
  // its name, which is how the import recognises it.
  testing::insert_file(f.storage, other, testing::insert_media(f.storage, work), "a.mp3");
  const std::string held = f.folder("RJ01234567");
  // When the held work is all there is, the import fails; with a fresh folder beside it, the held
  // one becomes a skip.
  EXPECT_EQ(error_of(import(f, {held}, true)), "DROP_ALREADY");
  auto ids = import(f, {held, f.folder("fresh")}, true);
  ASSERT_TRUE(ids);
  EXPECT_EQ(f.progress().notice, std::optional<std::string>("DROP_SKIPPED {\"count\":\"1\"}"));
}

TEST(ImportPaths, ScannerClosedUndoesWhatItCounted) {
  RootsFixture f;
  // With the receiving end gone, sending the scan request fails after the root row has been
  // written. The row is kept, but the queued path and the pending count must be taken back, or
  // progress would show a scan that never runs.
  f.scans->reset();  // the driver has gone
  const std::string a = f.folder("A");
  EXPECT_EQ(error_of(import(f, {a}, true)), "SCANNER_CLOSED");
  EXPECT_EQ(root_count(f), 1);  // the root stays
  EXPECT_TRUE(f.state.queued_scan_paths->lock()->empty());
  EXPECT_EQ(f.progress().pending, 0u);
  EXPECT_TRUE(f.progress().queued_roots.empty());
}

TEST(ImportPaths, BrokenLocks) {
  {
    RootsFixture f;
    f.state.scan_activity->poison();
    EXPECT_EQ(error_of(import(f, {f.folder("A")}, true)), "SCAN_LOCK");
  }
  {
    RootsFixture f;
    f.state.queued_scan_paths->poison();
    // A broken drop target is tolerated, so the error below comes from the queued paths alone.
    f.state.drop_target->poison();  // counts as no drop target
    EXPECT_EQ(error_of(import(f, {f.folder("A")}, true)), "ROOT_LOCK");
  }
}

TEST(ImportPaths, RemovalMarkStaysForUnpickedAndGoesWhenTheIdIsCreatedAgain) {
  RootsFixture f;
  const std::string lib = f.folder("lib");
  testing::insert_root(f.storage, lib);  // id 1
  // The mark is set by hand for id 1, the first id in an empty table.
  f.state.scan_activity->lock()->removal_marks.insert(1);
  ASSERT_TRUE(import(f, {f.folder("lib/x")}, false));
  EXPECT_TRUE(f.state.scan_activity->lock()->removal_marks.contains(1));

  // The root row is purged; a new root takes the same id.
  testing::exec_write(f.storage, "DELETE FROM library_root");
  // With the table empty, the new row gets id 1 again. A mark left from the old root would then
  // apply to the new one, so creating the root must clear it.
  auto ids = import(f, {f.folder("again")}, true);
  ASSERT_TRUE(ids) << to_string(ids.error());
  EXPECT_EQ(*ids, std::vector<int64_t>{1});
  EXPECT_FALSE(f.state.scan_activity->lock()->removal_marks.contains(1));
}

}  // namespace
}  // namespace corvale::commands
