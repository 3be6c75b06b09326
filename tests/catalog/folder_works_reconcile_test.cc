/*
 * Runs the folder reconcile against a temporary library and checks the rows it leaves behind. Most
 * tests make directories on disk, insert root and file rows through SQL, call reconcile, then
 * compare its report and the stored work links, roles and track numbers. Disk and catalogue are
 * set up separately, so a test can make them disagree, as after an unplugged drive or a renamed
 * folder. Several tests run the reconcile again and expect no further change. The planning helpers
 * are also called directly on hand-made plans, and the last two tests use special clocks to push a
 * write past its time budget.
 */
#include "catalog/folder_works_reconcile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <map>

#include "catalog/track_place.h"

#include "library_storage.h"
#include "linking_rows.h"
#include "support/ticking_clock.h"

namespace corvale::catalog {
namespace {

using folder_works::FolderReconcileReport;
using folder_works::reconcile;
using testing::insert_file;
using testing::insert_root;
using testing::query_int;
using testing::query_text;
using testing::run_sql;

class ReconcileTest : public ::testing::Test {
 protected:
  // An SQL NULL comes back as an empty optional, which is how the tests below see a media item
  // without a work.
  std::optional<int64_t> int_of(const std::string& sql) {
    return lib_.read<std::optional<int64_t>>([sql](sqlite3* db) { return query_int(db, sql); });
  }
  std::optional<std::string> text_of(const std::string& sql) {
    return lib_.read<std::optional<std::string>>(
        [sql](sqlite3* db) { return query_text(db, sql); });
  }
  // Without a filter the run covers the roots of the whole library; with one it covers that root
  // id. A failed run is recorded as a test failure and yields a default report, so the test goes
  // on instead of reading a result that isn't there. In the reports compared below, the four
  // numbers are the folders planned, the media rows changed, the media rows unlinked and the works
  // removed.
  FolderReconcileReport run(std::optional<int64_t> filter = std::nullopt) {
    auto r = reconcile(lib_.storage(), filter);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
    return r.ok() ? *r : FolderReconcileReport{};
  }
  // Inserts the row alone. The directory has to be made with make_dirs as well, because the
  // reconcile looks at the disk and passes over a root it can't reach.
  int64_t add_root(const std::string& folder) {
    int64_t id = 0;
    const std::string path = lib_.path(folder);
    lib_.write([&](sqlite3* db) { id = insert_root(db, path); });
    return id;
  }
  // The path is relative to the root and no file is written to disk. The id handed back is that of
  // the media item, so it can be used directly in queries on media_item.
  int64_t add_file(int64_t root, const std::string& kind, const std::string& rel) {
    int64_t id = 0;
    lib_.write([&](sqlite3* db) { id = insert_file(db, root, kind, rel); });
    return id;
  }

  // GoogleTest builds a new fixture object for each test, so no rows or directories carry over
  // from one test to the next.
  testing::LibraryStorage lib_;
};

// Ranges are half-open and the last one takes the remainder: 71 items give 32, 32 and 7. No items
// must give no range at all rather than an empty {0, 0}, and an empty id list must still be a
// valid JSON array.
TEST_F(ReconcileTest, BatchRangesCutInThirtyTwos) {
  using R = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(folder_works::batch_ranges(71), (R{{0, 32}, {32, 64}, {64, 71}}));
  EXPECT_EQ(folder_works::batch_ranges(0), R{});
  EXPECT_EQ(folder_works::json_id_array({3, 7}), "[3,7]");
  EXPECT_EQ(folder_works::json_id_array({}), "[]");
}

// Seventy tracks and a cover make 71 assignments, which is more than two batches of 32, so one
// folder's links are written in several transactions and must still end up in a single work.
TEST_F(ReconcileTest, SeventyTracksAndCoverThenNoChanges) {
  lib_.make_dirs("lib/Work");
  const int64_t root = add_root("lib");
  std::vector<int64_t> tracks;
  lib_.write([&](sqlite3* db) {
    // Rows are inserted from 70 down to 1 so that ids run against the names. Putting each id at
    // the front leaves tracks[0] as 01.mp3 and tracks[69] as 70.mp3, although 70.mp3 has the
    // lowest id. Numbering by id would therefore be caught.
    for (int i = 70; i >= 1; --i) {
      char name[32];
      std::snprintf(name, sizeof name, "Work/%02d.mp3", i);
      tracks.insert(tracks.begin(), insert_file(db, root, "audio", name));
    }
  });
  const int64_t cover = add_file(root, "image", "Work/cover.jpg");

  // The cover comes after the tracks and carries no track number, so it can't shift the numbering.
  const auto assignments =
      folder_works::folder_assignments(FolderPlan{root, "Work", "Work", tracks, cover, {}});
  ASSERT_EQ(assignments.size(), 71u);
  EXPECT_EQ(assignments.back(), (FolderAssignment{"cover", cover, std::nullopt, {}}));

  EXPECT_EQ(run(), (FolderReconcileReport{1, 71, 0, 0}));
  EXPECT_EQ(int_of("SELECT count(DISTINCT work_id) FROM media_item"), 1);
  // This was the first track inserted, yet it gets number 70 from its place in the folder.
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + std::to_string(tracks[69])),
            70);
  EXPECT_EQ(text_of("SELECT role FROM media_item WHERE id=" + std::to_string(cover)), "cover");
  // Title and source are joined without a separator: "Work" from the folder name, then "folder".
  EXPECT_EQ(text_of("SELECT title||metadata_source FROM work"), "Workfolder");

  // A repeated run still counts the folder but changes no row, with or without the root filter. An
  // id that belongs to no root plans nothing and isn't an error.
  EXPECT_EQ(run(), (FolderReconcileReport{1, 0, 0, 0}));
  EXPECT_EQ(run(root), (FolderReconcileReport{1, 0, 0, 0}));
  EXPECT_EQ(run(root + 100), (FolderReconcileReport{0, 0, 0, 0}));
}

// A root that can't be reached must not be mistaken for one whose folders were deleted. If it
// were, unplugging a drive would unlink its media and remove its works.
TEST_F(ReconcileTest, UnreachableRootKeepsItsWorks) {
  lib_.make_dirs("usb/Work");
  const int64_t root = add_root("usb");
  const int64_t a = add_file(root, "audio", "Work/01.mp3");
  EXPECT_EQ(run(), (FolderReconcileReport{1, 1, 0, 0}));
  const auto work = int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(a));
  // Stops here if nothing was linked; otherwise the later comparison could pass by matching one
  // empty value with another.
  ASSERT_TRUE(work);

  std::filesystem::remove_all(lib_.path("usb"));  // the drive is unplugged
  // Zero folders shows that the root was skipped as a whole, and zero in the other places that
  // nothing was unlinked or removed.
  EXPECT_EQ(run(), (FolderReconcileReport{0, 0, 0, 0}));
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(a)), work);
  EXPECT_EQ(int_of("SELECT count(*) FROM folder_work"), 1);
}

// Tells two cases apart that both lose a folder on disk: a deleted folder, whose media item has
// nowhere to go, and a renamed one, whose media item turns up under another path. The second has
// to keep its work id, since a shelf refers to it.
TEST_F(ReconcileTest, DeletedAndRenamedFolders) {
  lib_.make_dirs("lib/Gone");
  lib_.make_dirs("lib/Renamed");
  const int64_t root = add_root("lib");
  const int64_t gone = add_file(root, "audio", "Gone/01.mp3");
  const int64_t moved = add_file(root, "audio", "Old/01.mp3");
  lib_.make_dirs("lib/Old");
  EXPECT_EQ(run(), (FolderReconcileReport{2, 2, 0, 0}));
  const auto old_work =
      int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(moved)).value();
  // The user shelves the old folder's work.
  lib_.write([&](sqlite3* db) {
    run_sql(db, "INSERT INTO shelf(name,created_ms) VALUES('s',1)");
    run_sql(db, "INSERT INTO shelf_work VALUES(" + std::to_string(old_work) + ",1,1)");
  });

  // 'Gone' is deleted on disk while its file is still present in the
  // catalogue; 'Old' is renamed to 'Renamed' and its entry follows (as a
  // layout move rewrites it: the same media item at a new path).
  std::filesystem::remove_all(lib_.path("lib/Gone"));
  std::filesystem::remove_all(lib_.path("lib/Old"));
  lib_.write([&](sqlite3* db) {
    const auto blob = encode_stored_path("Renamed/01.mp3");
    sqlite3_stmt* stmt = nullptr;
    // Path and path key are both set from parameter 1, so they stay in step. The row is found by
    // media id and the media item itself is untouched, so its link to the old work is still there
    // for the next run to follow.
    sqlite3_prepare_v2(db, "UPDATE file_entry SET relative_path=?1,path_key=?1 WHERE media_id=?2",
                       -1, &stmt, nullptr);
    testing::bind_blob(stmt, 1, blob);
    sqlite3_bind_int64(stmt, 2, moved);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  });
  // Renamed: the shelved work follows its media item there, retitled, and
  // no media row changes; Gone: unlinked (1) and its emptied work removed.
  EXPECT_EQ(run(), (FolderReconcileReport{1, 0, 1, 1}));
  // The coalesce is needed because joining NULL to text gives NULL in SQLite. "nonemain" thus
  // means no work, with the role still "main".
  EXPECT_EQ(text_of("SELECT coalesce(work_id,'none')||role FROM media_item WHERE id=" +
                    std::to_string(gone)),
            "nonemain");
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(moved)), old_work);
  EXPECT_EQ(text_of("SELECT w.title FROM media_item m JOIN work w ON w.id=m.work_id WHERE m.id=" +
                    std::to_string(moved)),
            "Renamed");
  // Two works existed before. The one left is the shelved work, so the rename made no new one
  // beside it.
  EXPECT_EQ(int_of("SELECT count(*) FROM work"), 1);
  EXPECT_EQ(run(), (FolderReconcileReport{1, 0, 0, 0}));
}

// Which plans take over an existing folder work: a plan of a folder
// without a work, from a work of the same root whose own folder has no
// plan, the pairs sharing most media first.
TEST_F(ReconcileTest, MovedFolderWorksGoToThePlanHoldingMostOfTheirMedia) {
  // The name is copied from the folder after the folder has been moved into the plan, so both hold
  // the same text.
  auto plan = [](int64_t root, std::string folder, std::vector<int64_t> media,
                 std::optional<int64_t> cover = std::nullopt) {
    FolderPlan p;
    p.root_id = root;
    p.folder = std::move(folder);
    p.name = p.folder;
    p.media_ids = std::move(media);
    p.cover = cover;
    return p;
  };
  // A work's place is its root id together with the folder in stored path form, so equal folder
  // names under two roots are different places.
  auto at = [](int64_t root, const std::string& folder) {
    return std::make_pair(root, encode_stored_path(folder));
  };
  using Moved = std::map<size_t, int64_t>;
  // One input for moved_folder_works. Links map a media id to its present work, places map a work
  // id to its folder, and the expected result maps a plan's index to the work it takes over.
  struct Case {
    const char* name;
    std::vector<FolderPlan> plans;
    FolderLinkMap links;
    folder_works::FolderWorkPlaces places;
    Moved moved;
  };
  // In the split over A and B, work 10 shares one media item with plan 0 and two with plan 1, so
  // plan 1 takes it and plan 0 is left without. In the last case each candidate pair shares a
  // single item: A could take 10 or 11, B just 11. Giving 10 to A and 11 to B uses each work once
  // and leaves neither plan empty-handed.
  const std::vector<Case> cases = {
      {"a whole folder moved", {plan(1, "New", {1, 2}, 3)}, {{1, 10}, {2, 10}, {3, 10}}, {{10, at(1, "Old")}},
       Moved{{0, 10}}},
      {"moved by its cover alone", {plan(1, "New", {1}, 3)}, {{3, 10}}, {{10, at(1, "Old")}}, Moved{{0, 10}}},
      {"its own folder still planned: a split, no take-over",
       {plan(1, "New", {2}), plan(1, "Old", {1})}, {{1, 10}, {2, 10}}, {{10, at(1, "Old")}}, Moved{}},
      {"split over two new folders: the larger part keeps the work",
       {plan(1, "A", {1}), plan(1, "B", {2, 3})}, {{1, 10}, {2, 10}, {3, 10}}, {{10, at(1, "Old")}},
       Moved{{1, 10}}},
      {"a folder that has its work already takes none",
       {plan(1, "New", {1})}, {{1, 10}}, {{10, at(1, "Old")}, {11, at(1, "New")}}, Moved{}},
      {"a work of another root is not taken", {plan(1, "New", {1})}, {{1, 10}}, {{10, at(2, "Old")}}, Moved{}},
      {"new media only: a new work", {plan(1, "New", {1})}, {}, {{10, at(1, "Old")}}, Moved{}},
      {"two works, two folders", {plan(1, "A", {1, 2}), plan(1, "B", {3})}, {{1, 10}, {2, 11}, {3, 11}},
       {{10, at(1, "Old1")}, {11, at(1, "Old2")}}, Moved{{1, 11}, {0, 10}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(folder_works::moved_folder_works(c.plans, c.links, c.places), c.moved) << c.name;

  // What a split leaves: the part away from the work's folder stays with
  // the work; a folder that has a work, or takes one over, keeps its plan.
  const std::vector<FolderPlan> split = {plan(1, "New", {2, 4}, 5), plan(1, "Old", {1})};
  const folder_works::FolderWorkPlaces old_place = {{10, at(1, "Old")}};
  // Media 2 and the cover 5 lie in New but belong to work 10, whose folder Old is still planned,
  // so they stay with 10. Media 4 has no link to keep, and media 1 is in the work's own folder
  // already.
  EXPECT_EQ(folder_works::kept_folder_links(split, {{1, 10}, {2, 10}, {5, 10}}, old_place, {}),
            (FolderLinkMap{{2, 10}, {5, 10}}));
  // Here plan 0 takes over work 10 itself, so its media need no exception.
  EXPECT_EQ(folder_works::kept_folder_links(split, {{1, 10}, {2, 10}}, old_place, Moved{{0, 10}}), FolderLinkMap{});
  // Old has work 10 of its own, so media 1 leaves work 11 and follows its folder's plan.
  EXPECT_EQ(folder_works::kept_folder_links({plan(1, "Old", {1})}, {{1, 11}}, {{11, at(1, "Other")}, {10, at(1, "Old")}},
                                            {}),
            FolderLinkMap{});
  // Files the planner leaves out (directly in a root that now holds a
  // folder of tracks) stay with their folder work while they are there; a
  // file that is gone, or planned, or of no folder work is not kept.
  const std::vector<FolderPlan> moved_on = {plan(1, "Circle/Root", {3})};
  // The ids {1, 3} are the files still there. File 1 is present and unplanned, so it is kept with
  // work 10. File 2 is gone, file 3 is in a plan, and file 4 is neither present nor linked to a
  // work that has a place.
  EXPECT_EQ(folder_works::unplanned_folder_links(moved_on, {1, 3}, {{1, 10}, {2, 10}, {3, 10}, {4, 12}},
                                                 {{10, at(1, "Circle/Root")}}),
            (FolderLinkMap{{1, 10}}));
}

TEST_F(ReconcileTest, OddBlobFailsBeforeAnyWrite) {
  lib_.make_dirs("lib/Work");
  const int64_t root = add_root("lib");
  const int64_t a = add_file(root, "audio", "Work/01.mp3");
  lib_.write([&](sqlite3* db) {
    // Three bytes can't be split into two-byte UTF-16 units, so decoding this path fails.
    insert_file(db, root, "audio", "Work/02.mp3", "present", std::vector<uint8_t>{0x41, 0, 0x42});
  });
  auto r = reconcile(lib_.storage(), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage::to_string(r.error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
  EXPECT_EQ(int_of("SELECT count(*) FROM work"), 0);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(a)), std::nullopt);
}

// The offline root has its directory on disk, so it is the stored state that rules it out here,
// not the disk check. The missing file is left out in the same way, although its folder is
// planned.
TEST_F(ReconcileTest, OnlyAvailablePresentPrimaryFilesArePlanned) {
  lib_.make_dirs("lib/Work");
  lib_.make_dirs("off/Work");
  const int64_t root = add_root("lib");
  int64_t offline = 0;
  const std::string off_path = lib_.path("off");
  lib_.write([&](sqlite3* db) { offline = insert_root(db, off_path, "offline"); });
  add_file(offline, "audio", "Work/01.mp3");
  int64_t missing = 0;
  lib_.write(
      [&](sqlite3* db) { missing = insert_file(db, root, "audio", "Work/02.mp3", "missing"); });
  const int64_t present = add_file(root, "audio", "Work/03.mp3");
  EXPECT_EQ(run(), (FolderReconcileReport{1, 1, 0, 0}));
  // The file is called 03.mp3 but gets number 1: numbers count the planned files and aren't read
  // from the name.
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + std::to_string(present)), 1);
  EXPECT_EQ(int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(missing)),
            std::nullopt);
}

// Folder works read discs from their disc folders as code works do, and
// list their main tracks before their bonus folders; the numbers stored
// count up along the order the track list shows.
struct FolderLayoutCase {
  // Becomes part of the generated test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* name;
  std::vector<std::string> added;  // relative paths, in the order the scan found them
  // The listed order, each path with the disc it must carry (0: none).
  std::vector<std::pair<std::string, int64_t>> listed;
};

class FolderLayoutTest : public ReconcileTest,
                         public ::testing::WithParamInterface<FolderLayoutCase> {};

// Stores files in a mixed order, reconciles once, and checks that the numbers written and the
// order used for display agree.
TEST_P(FolderLayoutTest, DiscsBonusFoldersAndStoredNumbers) {
  const FolderLayoutCase& c = GetParam();
  // Cuts the file name off at the last slash and makes the directory above it, so the folders
  // being planned exist on disk.
  for (const std::string& path : c.added)
    lib_.make_dirs("lib/" + path.substr(0, path.rfind('/')));
  const int64_t root = add_root("lib");
  std::map<std::string, int64_t> ids;
  for (const std::string& path : c.added) ids[path] = add_file(root, "audio", path);
  // Subfolders for discs, formats and bonus tracks all count as parts of the one top folder.
  EXPECT_EQ(run().folders, 1u);

  std::vector<PlacedTrack> stored;
  for (size_t i = 0; i < c.listed.size(); ++i) {
    const auto& [path, disc] = c.listed[i];
    const std::string id = std::to_string(ids.at(path));
    // Numbers run on across discs and don't start again at 1. In DiscFolders, the track in Disc2
    // is third and gets 3, and the one in "Disc 10" gets 4.
    EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + id),
              static_cast<int64_t>(i + 1))
        << path;
    EXPECT_EQ(int_of("SELECT disc_number FROM media_item WHERE id=" + id),
              disc == 0 ? std::nullopt : std::optional<int64_t>(disc))
        << path;
    // Rebuilds what the track list sorts by: the place worked out from the path, and the two
    // numbers as they were stored.
    PlacedTrack t;
    t.place = track_place(path);
    t.disc_number = int_of("SELECT disc_number FROM media_item WHERE id=" + id);
    t.track_number = int_of("SELECT track_number FROM media_item WHERE id=" + id);
    t.id = ids.at(path);
    stored.push_back(std::move(t));
  }
  // The list sorts the stored rows and keeps this order.
  std::vector<PlacedTrack> sorted = stored;
  std::sort(sorted.begin(), sorted.end(), track_order_less);
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i].id, stored[i].id) << i;
  // A second run finds every row as it left it.
  EXPECT_EQ(run(), (FolderReconcileReport{1, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FolderLayoutTest,
    ::testing::Values(
        FolderLayoutCase{"DiscFolders",
                         {"総集編/Disc 10/トラック1_end.mp3", "総集編/Disc2/トラック1_b.mp3",
                          "総集編/Disc1/トラック2_a.mp3", "総集編/Disc1/トラック1_a.mp3"},
                         {{"総集編/Disc1/トラック1_a.mp3", 1},
                          {"総集編/Disc1/トラック2_a.mp3", 1},
                          {"総集編/Disc2/トラック1_b.mp3", 2},
                          {"総集編/Disc 10/トラック1_end.mp3", 10}}},
        FolderLayoutCase{"BonusFolderSortingFirst",
                         {"W/Bonus Tracks/特典音声/01.mp3", "W/ＭＰ３/01.mp3", "W/wav/01.wav"},
                         {{"W/wav/01.wav", 0},
                          {"W/ＭＰ３/01.mp3", 0},
                          {"W/Bonus Tracks/特典音声/01.mp3", 0}}},
        FolderLayoutCase{"DiscsThenBonus",
                         {"W/おまけ/02 after.mp3", "W/おまけ/01 talk.mp3", "W/CD2/01.mp3",
                          "W/CD1/02.mp3", "W/CD1/01.mp3"},
                         {{"W/CD1/01.mp3", 1},
                          {"W/CD1/02.mp3", 1},
                          {"W/CD2/01.mp3", 2},
                          {"W/おまけ/01 talk.mp3", 0},
                          {"W/おまけ/02 after.mp3", 0}}},
        FolderLayoutCase{"OmakeAndExtraWords",
                         {"W/extra/01.mp3", "W/omake/01.mp3", "W/本編/02.mp3", "W/本編/01.mp3"},
                         {{"W/本編/01.mp3", 0},
                          {"W/本編/02.mp3", 0},
                          {"W/extra/01.mp3", 0},
                          {"W/omake/01.mp3", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvale::catalog

namespace corvale::catalog {
namespace {

// Forty tracks make the batches 0 to 32 and 32 to 40. The slow trigger is set on index 35, so the
// overrun falls in the second one. Batches commit separately, which is why a failed run can leave
// a folder partly linked.
TEST(ReconcileBudgetTest, SecondBatchOverBudgetKeepsTheFirst) {
  testing::LibraryStorage lib(std::make_shared<testing::LibraryStorage::TickingClock>());
  lib.make_dirs("lib/Work");
  const std::string lib_path = lib.path("lib");
  std::vector<int64_t> tracks;
  lib.write([&](sqlite3* db) {
    const int64_t root = insert_root(db, lib_path);
    for (int i = 1; i <= 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Work/%02d.mp3", i);
      tracks.push_back(insert_file(db, root, "audio", name));
    }
  });
  lib.write(
      [&](sqlite3* db) { run_sql(db, testing::LibraryStorage::slow_update_trigger(tracks[35])); });
  auto r = reconcile(lib.storage(), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage::to_string(r.error()), "transaction exceeded its 50ms SQL budget; rolled back");
  auto linked = lib.read<std::optional<int64_t>>([](sqlite3* db) {
    return query_int(db, "SELECT count(*) FROM media_item WHERE work_id IS NOT NULL");
  });
  EXPECT_EQ(linked, 32);  // the first batch stayed, the second rolled back
}

// An overrun that happens once must not fail the run. The clock is held by the test as well as by
// the library, so that it can run normally during setup and be stopped later.
TEST(ReconcileBudgetTest, AWriteThatOverranOnceIsSentAgain) {
  auto clock = std::make_shared<corvale::testing::FreezingClock>();
  testing::LibraryStorage lib(clock);
  lib.make_dirs("lib/Work");
  lib.make_dirs("lib/Zeta");
  const std::string lib_path = lib.path("lib");
  std::vector<int64_t> tracks;
  lib.write([&](sqlite3* db) {
    const int64_t root = insert_root(db, lib_path);
    for (int i = 1; i <= 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Work/%02d.mp3", i);
      tracks.push_back(insert_file(db, root, "audio", name));
    }
    // A second folder, so the test also shows that the run carries on after the repeated write.
    insert_file(db, root, "audio", "Zeta/01.mp3");
  });
  lib.write(
      [&](sqlite3* db) { run_sql(db, testing::LibraryStorage::slow_update_trigger(tracks[35])); });
  // The busy trigger reads the clock thousands of times: within the next
  // 100 reads (100 ms) its first run overruns, and then time stands still.
  clock->freeze_after(100);
  ::testing::internal::CaptureStderr();
  auto r = reconcile(lib.storage(), std::nullopt);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Without this check the test would also pass if the first try had been fast enough and nothing
  // had been repeated.
  EXPECT_NE(log.find("transaction ran past its 50ms budget; rolled back"), std::string::npos)
      << "no write overran, so nothing was sent again";
  ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
  EXPECT_EQ(r->folders, 2u);
  auto linked = lib.read<std::optional<int64_t>>([](sqlite3* db) {
    return query_int(db, "SELECT count(*) FROM media_item WHERE work_id IS NOT NULL");
  });
  EXPECT_EQ(linked, 41);  // both batches of Work, and Zeta
}

}  // namespace
}  // namespace corvale::catalog
