/*
 * Indexes real files into a catalogue, changes the folder on disk, and checks which rows the
 * vanish pass then turns to 'missing'. A test runs in that order and ends by registering the scan
 * root again: the registration supplies the epoch against which the ingested rows count as unseen.
 * mark_vanished then looks for those candidates on disk, within the scan path. The remaining tests
 * cover paging, writes that overrun their budget, and cancellation.
 */
#include "scan/vanish.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "catalogue_fixture.h"
#include "scan/batch_commit.h"

namespace corvale::scan {
namespace {

using testing::write_file;

// Splits a scan into two halves, so that a test can change the disk between writing the rows and
// looking for vanished files.
class VanishTest : public testing::CatalogueTest {
 protected:
  // Scans `paths` (relative to the library) into the catalogue as one scan
  // of `scan_root`.
  void ingest(const std::string& scan_root, const std::vector<std::string>& paths) {
    ScanContext ctx = context_for(scan_root);
    std::vector<FingerprintedFile> batch;
    // Each file is read here, so it has to exist on disk before ingest is called.
    for (const auto& p : paths) batch.push_back(fingerprint(ctx, lib(p)));
    ScanProgress progress;
    auto r = ingest_batch(ctx, batch, progress);
    // A failed ASSERT returns from this helper only; the calling test records the failure and runs
    // on.
    ASSERT_TRUE(r.ok()) << to_string(r.error());
    ASSERT_EQ(progress.file_errors, 0u);
  }
  // Registers the path as a new scan but ingests nothing, so files that are still on disk are
  // candidates too and the look at the disk has to spare them.
  Result<VanishSummary, ScanError> vanish_after_scan(const std::string& scan_path) {
    auto reg = register_scan_root(storage(), scan_path);
    EXPECT_TRUE(reg.ok());
    return mark_vanished(reg->roots, scan_path, storage(), make_cancel_flag());
  }
  // Counts over the whole catalogue, not one root or one scan.
  int64_t missing() { return query("SELECT count(*) FROM file_entry WHERE state='missing'"); }
};

TEST_F(VanishTest, PagesOf256AndOneAffectedRoot) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    paths.push_back("many/f" + std::to_string(i) + ".mp3");
    write_file(lib(paths.back()), std::to_string(i));
  }
  ingest(lib(), paths);
  std::filesystem::remove_all(lib("many"));
  auto reg = register_scan_root(storage(), lib());
  ASSERT_TRUE(reg.ok());
  const ScanRoot root = reg->roots[0];
  // Reading a page marks nothing: mark_vanished below still finds all 300 rows.
  auto first = read_vanish_page(storage(), root.id, root.epoch, 0);
  ASSERT_EQ(first->size(), 256u);
  // The last key of one page is the exclusive lower bound of the next: 256 rows, then 44, then
  // none, which makes 300 with no row read twice.
  auto second = read_vanish_page(storage(), root.id, root.epoch, first->back().first);
  ASSERT_EQ(second->size(), 44u);
  EXPECT_TRUE(read_vanish_page(storage(), root.id, root.epoch, second->back().first)->empty());
  // The same rows are no candidates for the epoch before, the one they were ingested under.
  EXPECT_TRUE(read_vanish_page(storage(), root.id, root.epoch - 1, 0)->empty());

  auto summary = mark_vanished(reg->roots, lib(), storage(), make_cancel_flag());
  ASSERT_TRUE(summary.ok()) << to_string(summary.error());
  EXPECT_EQ(summary->marked_missing, 300u);
  // The root is listed once although its rows filled two pages.
  EXPECT_EQ(summary->affected_roots, std::vector<int64_t>{root.id});
  EXPECT_EQ(missing(), 300);
}

TEST_F(VanishTest, ExactNamesOnDiskDecide) {
  for (const char* p : {"a.mp3", "kept.mp3", "dir/x.mp3", "sub/out.mp3", "d2/y.mp3"})
    write_file(lib(p), p);
  ingest(lib(), {"a.mp3", "kept.mp3", "dir/x.mp3", "sub/out.mp3", "d2/y.mp3"});
  // A case-only rename, a folder replaced by a file, a file replaced by a folder.
  ASSERT_EQ(rename(lib("a.mp3").c_str(), lib("A.mp3").c_str()), 0);
  std::filesystem::remove_all(lib("dir"));
  write_file(lib("dir"), "now a file");
  // The name y.mp3 still stands in d2, now as a folder, and its row stays present: the pass goes
  // by the name, not by the kind of entry.
  unlink(lib("d2/y.mp3").c_str());
  std::filesystem::create_directory(lib("d2/y.mp3"));
  auto summary = vanish_after_scan(lib());
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->marked_missing, 2u);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE state='missing' AND display_name IN "
                  "('a.mp3','x.mp3')"),
            2);
}

TEST_F(VanishTest, OnlyInsideTheScanPath) {
  write_file(lib("in/a.mp3"), "a");
  write_file(lib("out/b.mp3"), "b");
  write_file(lib("nested/c.mp3"), "c");
  write_file(lib("other/d.mp3"), "d");
  // Roots "nested" and "other" exist before the library root that holds them.
  ingest(lib("nested"), {"nested/c.mp3"});
  ingest(lib("other"), {"other/d.mp3"});
  ingest(lib(), {"in/a.mp3", "out/b.mp3"});
  // All four files are gone before the first pass, so the rows that stay present after it were
  // spared by the scan path alone.
  for (const char* p : {"in/a.mp3", "out/b.mp3", "nested/c.mp3", "other/d.mp3"})
    unlink(lib(p).c_str());
  // A scan of a subfolder probes only inside it; a scan of the library root
  // probes the roots nested inside it too.
  auto sub = vanish_after_scan(lib("in"));
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(sub->marked_missing, 1u);
  EXPECT_EQ(query("SELECT state='present' FROM file_entry WHERE display_name='b.mp3'"), 1);
  EXPECT_EQ(query("SELECT state='present' FROM file_entry WHERE display_name='c.mp3'"), 1);
  auto all = vanish_after_scan(lib());
  ASSERT_TRUE(all.ok());
  // These are b, c and d; a.mp3 was marked by the pass before and is not counted again.
  EXPECT_EQ(all->marked_missing, 3u);
  EXPECT_EQ(all->affected_roots.size(), 3u);
}

TEST_F(VanishTest, UnlistableParentKeepsItsFiles) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write_file(lib("locked/a.mp3"), "a");
  write_file(lib("locked/b.mp3"), "b");
  ingest(lib(), {"locked/a.mp3", "locked/b.mp3"});
  unlink(lib("locked/b.mp3").c_str());
  // The exact names in the folder can no longer be listed, but looking up one path still works:
  // b.mp3 is found absent and a.mp3 is found to exist.
  ASSERT_EQ(chmod(lib("locked").c_str(), 0300), 0);  // searchable, not listable
  auto summary = vanish_after_scan(lib());
  // Restored before the assertions, which may return early, so that the temporary folder can be
  // removed.
  chmod(lib("locked").c_str(), 0755);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->marked_missing, 1u);  // the deleted one; a.mp3 is kept
  EXPECT_EQ(query("SELECT state='present' FROM file_entry WHERE display_name='a.mp3'"), 1);
}

// A busy trigger on file_entry keeps the marking write past its budget; the
// clock moves 1 ms a read until it freezes, so the write overruns until then.
TEST_F(VanishTest, AMarkingWriteThatOverranIsSentAgainAndOnlyLostWhenEveryTryIs) {
  struct Case {
    const char* name;
    // At 1 ms a read, 100 reads move the clock 100 ms: the first try uses up its 50 ms budget, and
    // too few moving reads are left for the second to overrun.
    int64_t moving_reads;  // clock reads before time stands still; -1: never
    bool marked;
    // Tries undone before the pass ends; 3 means that every try was used up.
    size_t rollbacks;
  };
  for (const Case& c :
       {Case{"overruns once", 100, true, 1}, Case{"overruns always", -1, false, 3}}) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<corvale::testing::FreezingClock>();
    storage::StorageConfig config;
    config.clock = clock;
    open(config);
    const std::string folder = std::string("gone ") + c.name;
    write_file(lib(folder + "/a.mp3"), "a");
    write_file(lib(folder + "/b.mp3"), "b");
    ingest(lib(), {folder + "/a.mp3", folder + "/b.mp3"});
    std::filesystem::remove_all(lib(folder));
    // The check below takes the difference, so rows marked by another case do not count.
    const int64_t missing_before = missing();
    // Runs once for each row whose state is updated. It is created after ingest, so that the setup
    // is not slowed by it.
    exec(
        "CREATE TRIGGER slow_missing AFTER UPDATE OF state ON file_entry BEGIN SELECT count(*) "
        "FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<3000000) "
        "SELECT i FROM c); END");
    auto reg = register_scan_root(storage(), lib());
    ASSERT_TRUE(reg.ok());
    if (c.moving_reads >= 0) clock->freeze_after(c.moving_reads);
    ::testing::internal::CaptureStderr();
    auto r = mark_vanished(reg->roots, lib(), storage(), make_cancel_flag());
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t rollbacks = 0;
    for (size_t at = log.find("rolled back"); at != std::string::npos;
         at = log.find("rolled back", at + 1))
      ++rollbacks;
    EXPECT_EQ(rollbacks, c.rollbacks);
    ASSERT_EQ(r.ok(), c.marked);
    if (c.marked) {
      EXPECT_EQ(r->marked_missing, 2u);
    } else {
      EXPECT_EQ(to_string(r.error()), "transaction exceeded its 50ms SQL budget; rolled back");
    }
    // An overrun changed nothing; the try that fit marked both.
    EXPECT_EQ(missing() - missing_before, c.marked ? 2 : 0);
    exec("DROP TRIGGER slow_missing");
  }
}

TEST_F(VanishTest, CancelStopsThePass) {
  write_file(lib("a.mp3"), "a");
  ingest(lib(), {"a.mp3"});
  unlink(lib("a.mp3").c_str());
  auto reg = register_scan_root(storage(), lib());
  auto cancel = make_cancel_flag();
  // Set before the pass starts: the deleted a.mp3 would otherwise be marked, and it stays
  // unmarked.
  cancel->store(true);
  auto r = mark_vanished(reg->roots, lib(), storage(), cancel);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "scan cancelled; previously committed batches remain durable");
  EXPECT_EQ(missing(), 0);
}

}  // namespace
}  // namespace corvale::scan
