// The scanner end to end over a real catalogue and folder: options, the
// shared running flag, cancellation and restart, root checks, a first scan
// and an unchanged rescan, and the stages run at the end.
#include "scan/scanner.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <thread>

#include "base/hash.h"
#include "catalogue_fixture.h"
#include "scan/dir_walk.h"
#include "scan/fingerprint.h"
#include "scan/path_blob.h"
#include "storage/statement.h"
#include "support/zip_builder.h"

namespace corvale::scan {
namespace {

using namespace std::chrono_literals;
using testing::write_file;

const char kCancelled[] = "scan cancelled; previously committed batches remain durable";

class ScannerTest : public testing::CatalogueTest {
 protected:
  Scanner make(ScanStages stages = {}) {
    auto s = new_scanner(storage(), ScanOptions{}, std::move(stages));
    EXPECT_TRUE(s.ok());
    return std::move(s).value();
  }

  // Runs one scan to its end; every value published is kept.
  Result<ScanProgress, ScanError> scan(const Scanner& scanner, const std::string& root,
                                       std::vector<ScanProgress>* seen = nullptr) {
    auto handle = scanner.start(root);
    if (!handle.ok()) return Err{std::move(handle).error()};
    while (handle.value().progress().wait_changed() == ProgressWait::Changed) {
      ScanProgress p = handle.value().progress().latest();
      if (seen) seen->push_back(p);
    }
    return handle.value().wait();
  }
};

TEST_F(ScannerTest, ChangeRetriesAboveEightAreRefused) {
  ScanOptions options;
  options.max_change_retries = 8;
  EXPECT_TRUE(new_scanner(storage(), options).ok());
  options.max_change_retries = 9;
  auto refused = new_scanner(storage(), options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_string(refused.error()),
            "invalid scan configuration: max_change_retries must be <=8");
}

TEST_F(ScannerTest, ScannersOfOneCatalogueShareTheRunningFlag) {
  std::atomic<bool> release{false};
  ScanStages stages;
  stages.drain_probe_jobs =
      [&](const storage::Storage&, std::optional<int64_t>, uint64_t, const CancelFlag&,
          const ProbeProgress&) -> Result<ProbeCounts, storage::StorageError> {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    return ProbeCounts{};
  };
  write_file(lib("a.mp3"), "a");
  Scanner first = make(stages);
  Scanner second = make();
  EXPECT_EQ(first.running_flag(), second.running_flag());

  auto running = first.start(lib());
  ASSERT_TRUE(running.ok());
  auto refused = second.start(lib());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_string(refused.error()), "scanner is already running");
  release = true;
  ASSERT_TRUE(running.value().wait().ok());
  // The final value was published and the thread joined: the flag is clear.
  EXPECT_TRUE(scan(second, lib()).ok());

  auto again = running.value().wait();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(to_string(again.error()), "scan worker stopped unexpectedly");
}

TEST_F(ScannerTest, DeadRegistryEntriesAreReplaced) {
  size_t before = scanner_registry_size();
  {
    Scanner a = make();
    EXPECT_EQ(scanner_registry_size(), before + 1);
  }
  EXPECT_EQ(scanner_registry_size(), before);
  Scanner b = make();
  EXPECT_EQ(scanner_registry_size(), before + 1);
  EXPECT_FALSE(b.running_flag()->load());
}

TEST_F(ScannerTest, CancelledScanEndsCancelledAndARestartWorks) {
  write_file(lib("a.mp3"), "a");
  ScanStages stages;
  // The end-of-scan drain waits here until the scan is cancelled.
  stages.drain_probe_jobs = [](const storage::Storage&, std::optional<int64_t>, uint64_t,
                               const CancelFlag& cancel,
                               const ProbeProgress&) -> Result<ProbeCounts, storage::StorageError> {
    while (!is_cancelled(cancel)) std::this_thread::sleep_for(1ms);
    return ProbeCounts{};
  };
  Scanner scanner = make(stages);
  auto handle = scanner.start(lib());
  ASSERT_TRUE(handle.ok());
  handle.value().cancel();
  std::vector<ScanProgress> seen;
  while (handle.value().progress().wait_changed() == ProgressWait::Changed) {
    seen.push_back(handle.value().progress().latest());
  }
  auto result = handle.value().wait();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(to_string(result.error()), kCancelled);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, ScanStatus::Cancelled);
  EXPECT_EQ(seen.back().error_text, kCancelled);
  EXPECT_FALSE(scanner.running_flag()->load());

  Scanner plain = make();
  auto done = scan(plain, lib());
  ASSERT_TRUE(done.ok()) << to_string(done.error());
  EXPECT_EQ(done.value().status, ScanStatus::Completed);
}

// A probe stage that ends with an error fails the scan with it: the files
// stay indexed and the folder works are still reconciled, but the final
// value is Failed, never Completed with the error inside.
TEST_F(ScannerTest, AProbeStageThatEndsWithAnErrorFailsTheScan) {
  write_file(lib("a.mp3"), "a");
  write_file(lib("b.mp3"), "b");
  int reconciled = 0;
  ScanStages stages;
  stages.reconcile_folder_works =
      [&](const storage::Storage&,
          std::optional<int64_t>) -> Result<FolderWorkCounts, storage::StorageError> {
    ++reconciled;
    return FolderWorkCounts{};
  };
  stages.drain_probe_jobs = [](const storage::Storage&, std::optional<int64_t>, uint64_t,
                               const CancelFlag&,
                               const ProbeProgress&) -> Result<ProbeCounts, storage::StorageError> {
    return Err{storage::StorageError{storage::DeadlineExceeded{}}};
  };
  Scanner scanner = make(stages);
  std::vector<ScanProgress> seen;
  auto result = scan(scanner, lib(), &seen);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(to_string(result.error()), "transaction exceeded its 50ms SQL budget; rolled back");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, ScanStatus::Failed);
  EXPECT_EQ(seen.back().error_text, "transaction exceeded its 50ms SQL budget; rolled back");
  for (const ScanProgress& p : seen) EXPECT_NE(p.status, ScanStatus::Completed);
  EXPECT_GE(reconciled, 1);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE state='present'"), 2);
}

// While the root's probe jobs run after the walk, the scan stays running
// and its status says how many are probed and how many wait; it completes
// only once the drain is done, with nothing waiting.
TEST_F(ScannerTest, TheStatusFollowsTheProbeJobsUntilNoneWaits) {
  write_file(lib("a.mp3"), "a");
  std::atomic<int> observed{0};
  ScanStages stages;
  stages.drain_probe_jobs =
      [&](const storage::Storage&, std::optional<int64_t>, uint64_t, const CancelFlag&,
          const ProbeProgress& progress) -> Result<ProbeCounts, storage::StorageError> {
    // Each report is seen by the test before the next is made.
    progress(ProbeCounts{0, 0, 0}, 3);
    while (observed.load() < 1) std::this_thread::sleep_for(1ms);
    progress(ProbeCounts{2, 1, 0}, 1);
    while (observed.load() < 2) std::this_thread::sleep_for(1ms);
    return ProbeCounts{3, 2, 0};
  };
  Scanner scanner = make(stages);
  auto handle = scanner.start(lib());
  ASSERT_TRUE(handle.ok());
  std::vector<ScanProgress> seen;
  while (handle.value().progress().wait_changed() == ProgressWait::Changed) {
    seen.push_back(handle.value().progress().latest());
    if (seen.back().probe_waiting > 0) observed.fetch_add(1);
  }
  ASSERT_TRUE(handle.value().wait().ok());
  std::vector<std::pair<uint64_t, uint64_t>> probing;
  for (const ScanProgress& p : seen) {
    if (p.probe_waiting == 0) continue;
    EXPECT_EQ(p.status, ScanStatus::Running);
    probing.emplace_back(p.probe_jobs, p.probe_waiting);
  }
  EXPECT_EQ(probing, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {2, 1}}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, ScanStatus::Completed);
  EXPECT_EQ(seen.back().probe_jobs, 3u);
  EXPECT_EQ(seen.back().probe_waiting, 0u);
}

TEST_F(ScannerTest, BadRootsFailBeforeTheCatalogueIsTouched) {
  write_file(lib("file.mp3"), "x");
  std::filesystem::create_directories(lib("excluded/inner"));
  exec("INSERT INTO excluded_root(native_path, added_ms) VALUES (X'" + [&] {
    std::string hex;
    for (unsigned char c : encode_path_blob(lib("excluded"))) {
      char b[3];
      snprintf(b, sizeof b, "%02X", c);
      hex += b;
    }
    return hex;
  }() + "', 1)");
  Scanner scanner = make();
  struct Case {
    std::string root;
    std::string text;
  };
  for (const Case& c : {Case{lib("missing"), "filesystem error at " + lib("missing") +
                                                 ": No such file or directory"},
                        Case{lib("file.mp3"), "invalid root: " + lib("file.mp3")},
                        Case{lib("excluded/inner"), "invalid root: " + lib("excluded/inner")}}) {
    auto r = scan(scanner, c.root);
    ASSERT_FALSE(r.ok()) << c.root;
    EXPECT_EQ(to_string(r.error()), c.text);
  }
  EXPECT_EQ(query("SELECT count(*) FROM library_root"), 0);
}

TEST_F(ScannerTest, FirstScanAndUnchangedRescan) {
  for (int i = 0; i < 5; ++i)
    write_file(lib("RJ01/img" + std::to_string(i) + ".jpg"), "img" + std::to_string(i));
  write_file(lib("RJ01/track.mp3"), std::string(300000, 't'));
  write_file(lib("RJ02/a/same.wav"), "identical content");
  write_file(lib("RJ02/b/same.wav"), "identical content");
  write_file(lib("RJ02/readme.txt"), "not media");
  corvale::testing::make_zip(lib("RJ03.zip"), {{"inside.mp3", "zipped audio"}});

  int reconciled = 0;
  ScanStages stages;
  stages.reconcile_folder_works =
      [&](const storage::Storage&,
          std::optional<int64_t> root) -> Result<FolderWorkCounts, storage::StorageError> {
    ++reconciled;
    return FolderWorkCounts{4, 0, 0};
  };
  stages.drain_probe_jobs = [](const storage::Storage&, std::optional<int64_t> root, uint64_t limit,
                               const CancelFlag&,
                               const ProbeProgress&) -> Result<ProbeCounts, storage::StorageError> {
    EXPECT_EQ(limit, std::numeric_limits<uint64_t>::max());
    return ProbeCounts{3, 2, 0};
  };
  Scanner scanner = make(stages);
  std::vector<ScanProgress> seen;
  auto first = scan(scanner, lib(), &seen);
  ASSERT_TRUE(first.ok()) << to_string(first.error());
  const ScanProgress& p = first.value();
  EXPECT_EQ(p.discovered, 9u);
  EXPECT_EQ(p.indexed, 9u);
  EXPECT_EQ(p.inserted, 9u);
  EXPECT_EQ(p.archives, 1u);
  EXPECT_EQ(p.probe_jobs, 3u);
  EXPECT_EQ(p.probe_marks, 2u);
  EXPECT_EQ(p.folder_works_changed, 4u);
  EXPECT_GE(reconciled, 1);
  EXPECT_EQ(p.error_text, std::nullopt);
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].status, ScanStatus::Running);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, ScanStatus::Completed);

  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE state='present'"), 9);
  // One content, two paths: the commit handshake let the second copy find
  // the first, so both carry the full digest.
  EXPECT_EQ(query("SELECT count(*) FROM fingerprint WHERE algorithm='blake3'"), 2);
  EXPECT_EQ(query("SELECT count(DISTINCT digest) FROM fingerprint WHERE algorithm='blake3'"), 1);

  auto rescan = scan(scanner, lib());
  ASSERT_TRUE(rescan.ok());
  EXPECT_EQ(rescan.value().unchanged, 9u);
  EXPECT_EQ(rescan.value().inserted, 0u);
  EXPECT_EQ(rescan.value().marked_missing, 0u);

  std::filesystem::remove(lib("RJ01/img0.jpg"));
  auto after_delete = scan(scanner, lib());
  ASSERT_TRUE(after_delete.ok());
  EXPECT_EQ(after_delete.value().marked_missing, 1u);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE state='missing'"), 1);
}

// The reader threads fingerprint many files at once; the catalogue must be
// row for row what one file after another in the walk's order gives: media
// ids in walk order, each file's path, size, revision and sample digest, and
// a full digest exactly for the files whose content another file shares.
TEST_F(ScannerTest, ParallelReadersGiveTheRowsOfTheSequentialWalk) {
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "RJ" + std::to_string(100 + i / 40) + "/";
    // Every 25th file repeats the content of file 0.
    const std::string content = i % 25 == 0 ? "shared" : "file " + std::to_string(i);
    write_file(lib(folder + "t" + std::to_string(i) + (i % 3 ? ".mp3" : ".jpg")),
               i % 7 == 0 ? std::string(200000 + i, char('a' + i % 26)) + content : content);
  }
  struct Row {
    int64_t media_id = 0;
    std::string path_key;
    int64_t size = 0;
    int64_t revision = 0;
    std::string sample;
    int64_t full = 0;
    bool operator==(const Row&) const = default;
  };
  // The sequential reference: the walk's order and one digest after another.
  std::vector<Row> expected;
  std::map<std::string, int> copies;
  DirWalk walk = start_folder_walk(lib());
  while (auto item = next_dir_entry(walk)) {
    auto* media = std::get_if<WalkMediaFile>(&*item);
    if (!media) continue;
    auto sample = sample_digest(media->path, ReadChecks{});
    ASSERT_TRUE(sample.ok());
    Row row;
    row.media_id = static_cast<int64_t>(expected.size()) + 1;
    row.path_key = encode_path_blob(media->path.substr(lib().size() + 1));
    row.size = sample->stamp.byte_size;
    row.revision = 1;
    row.sample = digest_bytes(sample->digest);
    ++copies[row.sample];
    expected.push_back(row);
  }
  for (Row& row : expected) row.full = copies[row.sample] > 1 ? 1 : 0;

  Scanner scanner = make();
  auto first = scan(scanner, lib());
  ASSERT_TRUE(first.ok()) << to_string(first.error());
  EXPECT_EQ(first->inserted, 300u);

  auto lease = storage::lease_read_connection(storage().read_pool(), "tests::dump");
  ASSERT_TRUE(lease.ok());
  auto dump = storage::Statement::prepare(
      lease->connection(),
      "SELECT f.media_id,f.path_key,f.byte_size,f.revision,p.digest,"
      "(SELECT count(*) FROM fingerprint b WHERE b.file_id=f.id AND b.file_revision=f.revision "
      "AND b.algorithm='blake3') FROM file_entry f JOIN fingerprint p ON p.file_id=f.id AND "
      "p.file_revision=f.revision AND p.algorithm='sample-xxh3-128-v1' ORDER BY f.media_id");
  ASSERT_TRUE(dump.ok());
  std::vector<Row> stored;
  while (*dump->step()) {
    stored.push_back(Row{dump->column_int64(0), dump->column_bytes(1), dump->column_int64(2),
                         dump->column_int64(3), dump->column_bytes(4), dump->column_int64(5)});
  }
  ASSERT_EQ(stored.size(), expected.size());
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_TRUE(stored[i] == expected[i]) << "row " << i;
}

// Every row the scan writes, table by table in key order, each value with
// its storage class.
std::vector<std::string> dump_scan_tables(const storage::Storage& storage) {
  std::vector<std::string> rows;
  auto lease = storage::lease_read_connection(storage.read_pool(), "tests::dump");
  EXPECT_TRUE(lease.ok());
  if (!lease.ok()) return rows;
  for (const char* sql :
       {"SELECT * FROM library_root ORDER BY id", "SELECT * FROM media_item ORDER BY id",
        "SELECT * FROM file_entry ORDER BY id",
        "SELECT * FROM fingerprint ORDER BY file_id,file_revision,algorithm",
        "SELECT * FROM job ORDER BY id"}) {
    auto st = storage::Statement::prepare(lease->connection(), sql);
    EXPECT_TRUE(st.ok());
    if (!st.ok()) continue;
    while (*st->step()) {
      std::string row = sql;
      for (int c = 0; c < sqlite3_column_count(st->get()); ++c)
        row +=
            "|" + std::to_string(st->column_type(c)) + ":" + to_hex(as_bytes(st->column_bytes(c)));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// A scan and a rescan (after an edit, a removal and a new twin) with many
// reader threads leave the catalogue row for row as one reader leaves it.
TEST_F(ScannerTest, ManyReadersWriteTheRowsOfOneReader) {
  for (int i = 0; i < 400; ++i) {
    const std::string folder = "RJ" + std::to_string(200 + i / 50) + "/";
    const std::string content = i % 30 == 0 ? "twin" : "content " + std::to_string(i);
    write_file(lib(folder + "f" + std::to_string(i) + (i % 4 ? ".mp3" : ".png")),
               i % 9 == 0 ? std::string(250000 + i, char('a' + i % 26)) + content : content);
  }

  testing::TempDir other_dir;
  storage::StorageConfig config;
  config.clock = std::make_shared<ManualClock>();
  auto other = storage::open_storage(other_dir / "catalog.sqlite", config);
  ASSERT_TRUE(other.ok());
  // The same steps on both catalogues, taken in turn over the same folder.
  const auto scanner_of = [](const storage::Storage& catalogue, size_t readers) {
    ScanOptions options;
    options.reader_threads = readers;
    auto scanner = new_scanner(catalogue, options);
    EXPECT_TRUE(scanner.ok());
    return std::move(scanner).value();
  };
  Scanner one_reader = scanner_of(storage(), 1);
  Scanner many_readers = scanner_of(*other, 16);
  for (const Scanner* scanner : {&one_reader, &many_readers}) {
    auto first = scan(*scanner, lib());
    EXPECT_TRUE(first.ok()) << to_string(first.error());
  }
  write_file(lib("RJ201/f60.mp3"), "edited");
  std::filesystem::remove(lib("RJ202/f101.mp3"));
  write_file(lib("RJ203/new.mp3"), "twin");
  for (const Scanner* scanner : {&one_reader, &many_readers}) {
    auto second = scan(*scanner, lib());
    EXPECT_TRUE(second.ok()) << to_string(second.error());
  }
  const std::vector<std::string> one = dump_scan_tables(storage());
  const std::vector<std::string> many = dump_scan_tables(*other);
  storage::close_storage(*other);

  EXPECT_GT(one.size(), 1600u);
  ASSERT_EQ(one.size(), many.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], many[i]) << "row " << i;
  // What the second catalogue's connections and the readers freed goes back
  // to the system: later tests measure the peak of forked children, which
  // start with this process's resident pages.
  malloc_trim(0);
}

TEST_F(ScannerTest, FailedEndStepsAreRecordedAndTheScanCompletes) {
  write_file(lib("a.mp3"), "a");
  ScanStages stages;
  stages.reconcile_folder_works =
      [](const storage::Storage&,
         std::optional<int64_t>) -> Result<FolderWorkCounts, storage::StorageError> {
    return Err{storage::StorageError{storage::Closed{}}};
  };
  Scanner scanner = make(stages);
  auto r = scan(scanner, lib());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().error_text, "storage has shut down");
  EXPECT_EQ(r.value().folder_works_changed, 0u);
}

}  // namespace
}  // namespace corvale::scan
