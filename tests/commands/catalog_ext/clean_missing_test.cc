// The missing-file clean-up on a real catalogue and real files: the state
// moves, the paging and removal batches, what removal deletes and keeps,
// roots whose folder is away, and a scan's change between test and write.
#include "commands/catalog_ext/clean_missing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog_ext_test_support.h"
#include "support/await_task.h"

namespace corvale::commands {
namespace {

using catalog::apply_file_states;
using catalog::check_file_presence;
using catalog::FileStateChange;
using catalog::PresenceCheck;
using catalog::read_file_path_page;
using testing::CatalogExtFixture;

// Runs the missing-file clean-up over rows whose recorded state is set apart from what is on disk,
// so each test chooses where the two disagree. A run reads file rows in pages, tests the paths,
// writes the state changes and, when asked, deletes missing rows in batches. Some tests go through
// the dispatcher, others start the run directly to get its report and a trace of page and batch
// sizes, and the last one calls the read, the test and the write by hand to slip a change in
// between.
struct CleanFixture : CatalogExtFixture {
  std::string root_path = folder("lib");
  // Must stay below root_path: members are initialised in order of declaration and this one reads
  // it.
  int64_t root = testing::insert_root(storage, root_path);

  std::string id(int64_t v) { return std::to_string(v); }
  // A file row of a new medium, and the file itself when `on_disk`.
  int64_t add(const std::string& rel, const std::string& state, bool on_disk) {
    const int64_t media = testing::insert_media(storage, std::nullopt);
    const int64_t file = testing::insert_file(storage, root, media, rel, state);
    if (on_disk) testing::make_file(std::filesystem::path(root_path) / rel);
    return file;
  }
  std::string state_of(int64_t file) {
    return text("SELECT state FROM file_entry WHERE id=" + id(file));
  }
  // Waits for the run to end and throws on a storage error. The report's numbers are checked,
  // missing, restored and removed, in that order.
  CleanMissingReport run(bool remove, CleanMissingTrace* trace = nullptr) {
    auto r =
        corvale::testing::await_on_runtime(run_clean_missing(state.storage, state, remove, trace));
    if (!r) throw std::runtime_error(storage::to_string(r.error()));
    return *r;
  }
};

TEST(CleanMissing, EmptyCatalogueAnswersZeroCountsAndPublishes) {
  CatalogExtFixture f;
  const uint64_t before = f.state.library_generation->load();
  EXPECT_EQ(f.call("clean_missing"), R"(ok {"checked":0,"missing":0,"restored":0,"removed":0})");
  EXPECT_EQ(f.call("clean_missing", R"({"remove":null})"),
            R"(ok {"checked":0,"missing":0,"restored":0,"removed":0})");
  EXPECT_EQ(f.call("clean_missing", R"({"remove":true})"),
            R"(ok {"checked":0,"missing":0,"restored":0,"removed":0})");
  // Runs that changed nothing still move the generation on.
  EXPECT_GT(f.state.library_generation->load(), before);
  EXPECT_TRUE(f.call("clean_missing", R"({"remove":"yes"})").starts_with("err "));
}

TEST(CleanMissing, MovesStatesBetweenPresentAndMissingOnly) {
  CleanFixture f;
  const int64_t kept = f.add("a/kept.mp3", "present", true);
  const int64_t gone = f.add("a/gone.mp3", "present", false);
  const int64_t back = f.add("b/back.mp3", "missing", true);
  const int64_t still = f.add("b/still.mp3", "missing", false);
  const int64_t folder = f.add("c/now_a_folder", "present", false);
  // A folder at the file's path does not count as the file, so this row becomes missing.
  std::filesystem::create_directories(std::filesystem::path(f.root_path) / "c/now_a_folder");
  const int64_t unreadable = f.add("d/unreadable.mp3", "unreadable", false);
  const int64_t odd = f.add("e/odd.mp3", "present", false);
  // This path is a blob of three bytes. The row counts as checked yet keeps its state, although no
  // file was made for it.
  testing::exec_write(f.storage,
                      "UPDATE file_entry SET relative_path=X'616263' WHERE id=" + f.id(odd));

  // Missing counts gone and now_a_folder, restored counts back. The row already missing is not
  // counted again, and unreadable stays as it is without a file on disk.
  EXPECT_EQ(f.call("clean_missing"), R"(ok {"checked":7,"missing":2,"restored":1,"removed":0})");
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {kept, "present"}, {gone, "missing"},       {back, "present"}, {still, "missing"},
      {folder, "missing"}, {unreadable, "unreadable"}, {odd, "present"}};
  for (const auto& [file, state] : expected) EXPECT_EQ(f.state_of(file), state) << file;

  // Nothing left to change: a second run counts nothing but the rows.
  EXPECT_EQ(f.call("clean_missing"), R"(ok {"checked":7,"missing":0,"restored":0,"removed":0})");
}

TEST(CleanMissing, ReadsPagesOf512UntilAnEmptyRead) {
  CleanFixture f;
  const int64_t media = testing::insert_media(f.storage, std::nullopt);
  // 1025 is two full pages and one row. Every row is unreadable, so the run has no state to change
  // and the trace shows paging alone.
  testing::exec_write(
      f.storage,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1025) "
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns,is_primary,state) SELECT " +
          f.id(media) + "," + f.id(f.root) +
          ",CAST('ab' AS BLOB),CAST('k'||i AS BLOB),'f',1,1,0,'unreadable' FROM n");
  CleanMissingTrace trace;
  EXPECT_EQ(f.run(false, &trace), (CleanMissingReport{1025, 0, 0, 0}));
  // The page of one row does not end the run; the empty read after it does.
  EXPECT_EQ(trace.pages, (std::vector<size_t>{512, 512, 1, 0}));
  EXPECT_TRUE(trace.batches.empty());
}

TEST(CleanMissing, RemovesMissingRowsInBatchesOf32) {
  CleanFixture f;
  // 40 rows a scan marked missing earlier, 30 that this run finds gone.
  for (int i = 0; i < 40; ++i) f.add("old/" + std::to_string(i), "missing", false);
  for (int i = 0; i < 30; ++i) f.add("new/" + std::to_string(i), "present", false);
  const int64_t kept = f.add("kept.mp3", "present", true);
  CleanMissingTrace trace;
  // 71 rows are 40 + 30 + 1. Only the 30 newly found count as missing, but removal takes those and
  // the 40 from before, 70 in all.
  EXPECT_EQ(f.run(true, &trace), (CleanMissingReport{71, 30, 0, 70}));
  // 32 + 32 + 6 = 70, and the batch that deletes nothing ends the loop.
  EXPECT_EQ(trace.batches, (std::vector<uint64_t>{32, 32, 6, 0}));
  EXPECT_EQ(f.value("SELECT count(*) FROM file_entry"), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item"), 1);
  EXPECT_EQ(f.state_of(kept), "present");
}

TEST(CleanMissing, AMediumGoesWithItsLastFileOnly) {
  CleanFixture f;
  const int64_t media = testing::insert_media(f.storage, std::nullopt);
  const int64_t first = testing::insert_file(f.storage, f.root, media, "one.mp3");
  const int64_t second = testing::insert_file(f.storage, f.root, media, "two.mp3", "present",
                                              /*primary=*/false);
  testing::make_file(std::filesystem::path(f.root_path) / "two.mp3");
  testing::exec_write(f.storage, "INSERT INTO play_history(media_id,played_ms) VALUES(" +
                                     f.id(media) + ",1)");

  // The medium loses one.mp3 but keeps two.mp3, so it and its history stay.
  EXPECT_EQ(f.run(true), (CleanMissingReport{2, 1, 0, 1}));
  EXPECT_EQ(f.value("SELECT count(*) FROM file_entry WHERE id=" + f.id(first)), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE id=" + f.id(media)), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM play_history"), 1);

  std::filesystem::remove(std::filesystem::path(f.root_path) / "two.mp3");
  EXPECT_EQ(f.run(true), (CleanMissingReport{1, 1, 0, 1}));
  EXPECT_EQ(f.value("SELECT count(*) FROM file_entry WHERE id=" + f.id(second)), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE id=" + f.id(media)), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM play_history"), 0);
}

TEST(CleanMissing, LeavesTheRowsOfARootWhoseFolderIsAway) {
  CleanFixture f;
  const int64_t present = f.add("a.mp3", "present", true);
  const int64_t missing = f.add("b.mp3", "missing", false);
  const std::string elsewhere = f.root_path + ".moved";
  std::filesystem::rename(f.root_path, elsewhere);

  // Both rows are read and counted, but neither is judged: a folder that is away says nothing
  // about its files. Without this rule an unplugged drive would cost its rows and their media.
  EXPECT_EQ(f.run(true), (CleanMissingReport{2, 0, 0, 0}));
  EXPECT_EQ(f.state_of(present), "present");
  EXPECT_EQ(f.state_of(missing), "missing");

  // Back in place, the root's rows take part again.
  std::filesystem::rename(elsewhere, f.root_path);
  EXPECT_EQ(f.run(true), (CleanMissingReport{2, 0, 0, 1}));
  EXPECT_EQ(f.state_of(present), "present");
}

TEST(CleanMissing, AStateChangedSinceTheTestIsKeptAndNotCounted) {
  CleanFixture f;
  const int64_t changed = f.add("a.mp3", "present", false);
  const int64_t plain = f.add("b.mp3", "present", false);
  const int64_t back = f.add("c.mp3", "missing", true);
  auto rows = storage::write_transaction(f.storage, [](sqlite3* db) {
                return read_file_path_page(db, 0);
              }).wait();
  ASSERT_TRUE(rows);
  const PresenceCheck check = check_file_presence(*rows);
  EXPECT_EQ(check.rows, 3u);
  // Each change carries the state seen at the test as well as the new one; the write compares the
  // first with the row.
  EXPECT_EQ(check.changes, (std::vector<FileStateChange>{{changed, "present", "missing"},
                                                         {plain, "present", "missing"},
                                                         {back, "missing", "present"}}));
  // A scan reads the first file as unreadable before the write lands.
  testing::exec_write(f.storage,
                      "UPDATE file_entry SET state='unreadable' WHERE id=" + f.id(changed));
  // Capturing check by reference holds because wait() returns only after the transaction has run.
  auto counts = storage::write_transaction(f.storage, [&check](sqlite3* db) {
                  return apply_file_states(db, check.changes);
                }).wait();
  ASSERT_TRUE(counts);
  // Two changes to missing were planned, but the first row no longer says present, so one is
  // written and counted.
  EXPECT_EQ(counts->missing, 1u);
  EXPECT_EQ(counts->restored, 1u);
  EXPECT_EQ(f.state_of(changed), "unreadable");
  EXPECT_EQ(f.state_of(plain), "missing");
  EXPECT_EQ(f.state_of(back), "present");
}

}  // namespace
}  // namespace corvale::commands
