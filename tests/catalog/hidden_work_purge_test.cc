// Exclusions and the catalogue purge of hidden works: batch sizes, sweeps,
// pair slices, what survives, failures part-way, and smaller retries after
// an overrun.
#include "catalog/hidden_work_purge.h"

#include <gtest/gtest.h>

#include "commands/command_errors.h"
#include "commands/works/works_test_support.h"
#include "scan/path_blob.h"

namespace corvale::commands {
using catalog::exclude_paths_db;
using catalog::FilePair;
using catalog::purge_works_db;
using catalog::PurgeOptions;
using catalog::PurgeStep;

namespace {

using Kind = PurgeStep::Kind;
using testing::count_rows;
using testing::PurgeTrace;
using testing::RootsFixture;

// Turns the outcome into text, "ok" or the error, so a test can compare success and failure in the
// same way. Options are taken by value, so the caller can use its own copy again.
std::string exclude(const storage::Storage& s, std::vector<std::string> paths,
                    PurgeOptions options = {}) {
  std::vector<std::string> blobs;
  for (const std::string& p : paths) blobs.push_back(scan::encode_path_blob(p));
  auto r = testing::await_value(exclude_paths_db(s, std::move(blobs), std::move(options)));
  return r ? "ok" : storage_error_code(r.error()).text();
}

// The file count, or the error text.
std::string purge(const storage::Storage& s, const std::vector<FilePair>& files,
                  std::vector<int64_t> works, PurgeOptions options = {}) {
  // Waits for the purge to finish, so the tests can look at the rows straight afterwards.
  auto r = testing::await_value(purge_works_db(s, files, std::move(works), std::move(options)));
  return r ? std::to_string(*r) : storage_error_code(r.error()).text();
}

// `n` files of one work in one root, each its own media item.
std::vector<FilePair> work_files(RootsFixture& f, int64_t root, int64_t work, int n,
                                 const std::string& stem = "f") {
  // Pairs come back in creation order, so files[35] is the fourth file of the second chunk when
  // chunks hold 32.
  std::vector<FilePair> pairs;
  for (int i = 0; i < n; ++i) {
    const int64_t media = testing::insert_media(f.storage, work);
    pairs.push_back(
        {testing::insert_file(f.storage, root, media, stem + std::to_string(i)), media});
  }
  return pairs;
}

// 1001 paths are one more than two full batches, which leaves a last batch of a single path. All
// three must write the same time.
TEST(ExcludePaths, BatchesOfFiveHundredShareOneTime) {
  RootsFixture f;
  // One of the paths is excluded beforehand with time 5, to show that a repeat neither adds a
  // second row nor changes the first. That is why 1001 rows are expected but just 1000 with the
  // new time.
  testing::insert_exclusion(f.storage, "/lib/p7", 5);
  std::vector<std::string> paths;
  for (int i = 0; i < 1001; ++i) paths.push_back("/lib/p" + std::to_string(i));
  PurgeTrace trace;
  PurgeOptions options;
  trace.attach(options);
  auto clock = std::make_shared<ManualClock>(1'700'000'000'123);
  options.clock = clock;
  EXPECT_EQ(exclude(f.storage, paths, options), "ok");
  EXPECT_EQ(trace.of(Kind::Exclude), (std::vector<int64_t>{500, 500, 1}));
  EXPECT_EQ(count_rows(f.storage, "excluded_root"), 1001);
  EXPECT_EQ(count_rows(f.storage, "excluded_root", "added_ms=1700000000123"), 1000);
  // The path already excluded keeps its time.
  EXPECT_EQ(count_rows(f.storage, "excluded_root",
                       "added_ms=5 AND native_path=" + testing::blob_literal("/lib/p7")),
            1);

  PurgeTrace none;
  // Attaching again sends the steps of later calls to the new trace. An empty list must leave it
  // empty, meaning that no transaction was opened.
  none.attach(options);
  EXPECT_EQ(exclude(f.storage, {}, options), "ok");
  EXPECT_TRUE(none.steps.empty());

  // A clock before 1970 gives a negative time, here -5000, which is stored as 0.
  options.clock = std::make_shared<ManualClock>(-5'000);  // before 1970
  EXPECT_EQ(exclude(f.storage, {"/lib/old"}, options), "ok");
  EXPECT_EQ(count_rows(f.storage, "excluded_root",
                       "added_ms=0 AND native_path=" + testing::blob_literal("/lib/old")),
            1);
}

// The limit of 400 counts spans over the files of a chunk together. With 600 and 400 spans the
// sweeps take 400, 400 and 200; counted per file they would be 400, 200 and 400. The sweep ends
// when it finds nothing, hence the final 0.
TEST(PurgeWorks, SpansAreSweptBeforeTheFilesInSlicesOfFourHundred) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/a");
  const int64_t work = testing::insert_work(f.storage, "Talk");
  const auto files = work_files(f, root, work, 2);
  testing::insert_transcript(f.storage, files[0].file_id, 600);
  testing::insert_transcript(f.storage, files[1].file_id, 400);
  PurgeTrace trace;
  PurgeOptions options;
  trace.attach(options);
  EXPECT_EQ(purge(f.storage, files, {work}, options), "2");
  EXPECT_EQ(trace.of(Kind::SpanSweep), (std::vector<int64_t>{400, 400, 200, 0}));
  EXPECT_EQ(trace.of(Kind::Pairs), (std::vector<int64_t>{2}));
  // The spans went before the pair transaction.
  EXPECT_EQ(trace.steps[3].kind, Kind::SpanSweep);
  // Four sweeps fill indexes 0 to 3, so the pair transaction is the fifth step.
  EXPECT_EQ(trace.steps[4].kind, Kind::Pairs);
  EXPECT_EQ(count_rows(f.storage, "analysis_span"), 0);
  EXPECT_EQ(count_rows(f.storage, "transcript_translation"), 0);
  EXPECT_EQ(count_rows(f.storage, "work"), 0);
}

// Each chunk sweeps its spans before deleting its pairs, and a chunk without spans still makes one
// sweep that finds 0. The work goes last, in a transaction of its own, once no media item belongs
// to it.
TEST(PurgeWorks, FortyFilesInChunksOfThirtyTwoAndEight) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/a");
  const int64_t work = testing::insert_work(f.storage, "Forty");
  const auto files = work_files(f, root, work, 40);
  PurgeTrace trace;
  PurgeOptions options;
  trace.attach(options);
  EXPECT_EQ(purge(f.storage, files, {work}, options), "40");
  EXPECT_EQ(trace.of(Kind::SpanSweep), (std::vector<int64_t>{0, 0}));  // one per chunk
  EXPECT_EQ(trace.of(Kind::Pairs), (std::vector<int64_t>{32, 8}));
  EXPECT_EQ(trace.of(Kind::Works), (std::vector<int64_t>{1}));
  EXPECT_EQ(count_rows(f.storage, "file_entry"), 0);
  EXPECT_EQ(count_rows(f.storage, "media_item"), 0);
  EXPECT_EQ(count_rows(f.storage, "work"), 0);

  // Nothing to do: no transaction at all.
  PurgeTrace none;
  none.attach(options);
  EXPECT_EQ(purge(f.storage, {}, {}, options), "0");
  EXPECT_TRUE(none.steps.empty());
}

// A media item goes when no file refers to it any more, and a work when it has no media items
// left.
TEST(PurgeWorks, WhatOtherFilesKeepSurvives) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/a");
  const int64_t work = testing::insert_work(f.storage, "Kept");
  // Two files share this item and one of them isn't in the purge list. That file keeps the item,
  // and the item keeps the work.
  const int64_t shared = testing::insert_media(f.storage, work);
  const int64_t listed = testing::insert_file(f.storage, root, shared, "listed.mp3");
  const int64_t outside =
      testing::insert_file(f.storage, root, shared, "outside.mp3", "present", false);
  // Both files of this item are listed, so the item has to go, though not before the second file
  // has gone.
  const int64_t twice = testing::insert_media(f.storage, work);
  const int64_t t1 = testing::insert_file(f.storage, root, twice, "t1.mp3");
  const int64_t t2 = testing::insert_file(f.storage, root, twice, "t2.mp3", "present", false);
  // Has no file at all. It is listed below with file id 999, which was never inserted, so the
  // count is 3 for four pairs.
  const int64_t orphan = testing::insert_media(f.storage, work);

  // A listed file that is already gone counts 0; its media item still goes.
  EXPECT_EQ(purge(f.storage, {{listed, shared}, {t1, twice}, {t2, twice}, {999, orphan}}, {work}),
            "3");
  EXPECT_EQ(count_rows(f.storage, "file_entry"), 1);
  EXPECT_EQ(count_rows(f.storage, "file_entry", "id=" + std::to_string(outside)), 1);
  EXPECT_EQ(count_rows(f.storage, "media_item"), 1);
  EXPECT_EQ(count_rows(f.storage, "media_item", "id=" + std::to_string(shared)), 1);
  EXPECT_EQ(count_rows(f.storage, "work", "id=" + std::to_string(work)), 1);
}

// Each read moves the monotonic time 2.5 ms on.
class StepClock final : public Clock {
 public:
  int64_t now_ms() const override { return 1'700'000'000'000; }
  // fetch_add returns the count before adding, so the first read gives 0, the second 2.5 ms and
  // the eleventh 25 ms.
  Monotonic monotonic() const override {
    return Monotonic(std::chrono::microseconds(2500) * reads_.fetch_add(1));
  }

 private:
  // Mutable because the clock is read through const methods, and atomic so that reads from
  // different threads each get their own step.
  mutable std::atomic<int64_t> reads_{0};
};

// A pair transaction stops taking pairs when its time slice is used up, and the remaining pairs go
// into the next one. Ten pairs fit into 25 ms, so 32 pairs become 10, 10, 10 and 2, and none is
// dropped.
TEST(PurgeWorks, NoPairStartsAfterTheSlice) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/a");
  const int64_t work = testing::insert_work(f.storage, "Slow");
  const auto files = work_files(f, root, work, 32);
  PurgeTrace trace;
  PurgeOptions options;
  trace.attach(options);
  // 25 ms have passed when the eleventh pair would start.
  options.clock = std::make_shared<StepClock>();
  EXPECT_EQ(purge(f.storage, files, {work}, options), "32");
  EXPECT_EQ(trace.of(Kind::Pairs), (std::vector<int64_t>{10, 10, 10, 2}));
  EXPECT_EQ(count_rows(f.storage, "file_entry"), 0);
}

// Committed chunks stay deleted when a later one fails, and the caller gets the error instead of a
// count.
TEST(PurgeWorks, AFailureKeepsWhatWasCommitted) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/a");
  const int64_t work = testing::insert_work(f.storage, "Broken");
  const auto files = work_files(f, root, work, 40);
  // File 35 is in the second chunk. The first 32 files have no spans, so the trigger below doesn't
  // fire for them and their chunk goes through. The second chunk fails in its sweep, before any of
  // its 8 files is deleted.
  testing::insert_transcript(f.storage, files[35].file_id, 3);
  testing::exec_write(f.storage,
                      "CREATE TRIGGER refuse_span BEFORE DELETE ON analysis_span BEGIN "
                      "SELECT RAISE(ABORT,'span locked'); END");
  EXPECT_EQ(exclude(f.storage, {"/lib/a/f0", "/lib/a/f1"}), "ok");
  const std::string error = purge(f.storage, files, {work});
  EXPECT_EQ(error, "STORAGE_ERROR: SQLite: span locked");
  EXPECT_EQ(count_rows(f.storage, "file_entry"), 8);  // the first chunk went
  EXPECT_EQ(count_rows(f.storage, "analysis_span"), 3);
  EXPECT_EQ(count_rows(f.storage, "excluded_root"), 2);
  EXPECT_EQ(count_rows(f.storage, "work"), 1);
}

// A catalogue whose write budget the test runs out by moving its clock.
struct BudgetScene {
  // Members are initialised in the order they are declared, and open() reads both dir and clock,
  // so storage has to come after them. Destruction runs the other way, so the database closes
  // before its directory goes.
  testing::TempDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  storage::Storage storage = open();
  storage::Storage open() {
    storage::StorageConfig config;
    config.read_connections = 2;
    // The storage measures its write budget on this clock, so moving it on makes a transaction
    // overrun without any real waiting.
    config.clock = clock;
    return storage::open_storage((dir.path() / "catalog.sqlite").string(), config).value();
  }
  // Makes the transactions of `kind` larger than `above` overrun.
  std::function<void(Kind, int64_t)> overrun(Kind kind, int64_t above) {
    // The lambda holds its own reference to the clock. 60 ms is more than the 50 ms budget, so one
    // call is enough for an overrun.
    return [clock = clock, kind, above](Kind k, int64_t size) {
      if (k == kind && size > above) clock->advance(std::chrono::milliseconds(60));
    };
  }
};

// After an overrun the same work is tried again with half the limit, and the lower limit then
// stays for the rest of that purge.
TEST(PurgeWorks, OverrunsAreRetriedWithHalfTheLimit) {
  BudgetScene b;
  const int64_t root = testing::insert_root(b.storage, "/lib/heavy");
  const int64_t work = testing::insert_work(b.storage, "Heavy");
  std::vector<FilePair> files;
  for (int i = 0; i < 32; ++i) {
    const int64_t media = testing::insert_media(b.storage, work);
    files.push_back({testing::insert_file(b.storage, root, media, "f" + std::to_string(i)), media});
  }
  testing::insert_transcript(b.storage, files[0].file_id, 300);
  std::vector<int64_t> works{work};
  for (int i = 0; i < 39; ++i) works.push_back(testing::insert_work(b.storage, "w"));

  // Transactions of `kind` larger than `above` overrun. Limits lists the values tried after each
  // halving, and steps the sizes that went through; the attempts that overran aren't among them.
  struct Case {
    Kind kind;
    int64_t above;
    Kind limit;
    std::vector<int64_t> limits;
    std::vector<int64_t> steps;
  };
  const std::vector<Case> cases = {
      {Kind::SpanSweep, 100, Kind::SpanLimit, {200, 100}, {100, 100, 100, 0}},
      {Kind::Pairs, 4, Kind::PairLimit, {16, 8, 4}, {4, 4, 4, 4, 4, 4, 4, 4}},
      {Kind::Works, 8, Kind::WorkLimit, {16, 8}, {8, 8, 8, 8, 8}},
  };
  for (const Case& c : cases) {
    // Each case purges the same rows again; the first one removes them.
    PurgeTrace trace;
    PurgeOptions options;
    trace.attach(options);
    // A separate clock for the purge itself. The 60 ms jumps then count against the storage budget
    // but don't use up the time slice for pairs.
    options.clock = std::make_shared<ManualClock>();
    options.inside = b.overrun(c.kind, c.above);
    if (c.kind == Kind::SpanSweep) {
      EXPECT_EQ(purge(b.storage, files, works, options), "32");
    } else {
      // The files went in the first case, so none is counted now. The listed pairs and works still
      // pass through transactions, so the sizes can be checked: 32 pairs in eights of 4, and 40
      // works in fives of 8.
      EXPECT_EQ(purge(b.storage, files, works, options), "0");
    }
    EXPECT_EQ(trace.of(c.limit), c.limits);
    EXPECT_EQ(trace.of(c.kind), c.steps);
  }
  EXPECT_EQ(count_rows(b.storage, "work"), 0);

  // One row alone past the budget fails with the budget error.
  const int64_t last = testing::insert_work(b.storage, "Last");
  PurgeOptions options;
  // Above 0 means that even a transaction with one work overruns. A single row can't be halved, so
  // the purge gives up with the budget error and the rollback leaves the work in place.
  options.inside = b.overrun(Kind::Works, 0);
  EXPECT_EQ(purge(b.storage, {}, {last}, options),
            "STORAGE_ERROR: transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(count_rows(b.storage, "work"), 1);
}

}  // namespace
}  // namespace corvale::commands
