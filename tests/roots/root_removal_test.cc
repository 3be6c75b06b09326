// remove_root_db: batches, span sweeps, works kept and deleted, failures.
#include <gtest/gtest.h>

#include "commands/command_errors.h"
#include "commands/roots_test_support.h"
#include "roots/root_removal.h"

namespace corvale::commands {
namespace {

using namespace ::corvale::roots;
using testing::RootsFixture;

// Collects the steps a removal reports, in order. The mutex lets the recorder append on one thread
// while a test reads on another; of() copies the counts out under the same lock, so its result can
// be used without holding it.
struct Trace {
  std::mutex mu;
  std::vector<RemovalStep> steps;
  std::vector<int64_t> of(RemovalStep::Kind kind) {
    std::lock_guard lock(mu);
    std::vector<int64_t> out;
    for (auto& s : steps)
      if (s.kind == kind) out.push_back(s.count);
    return out;
  }
};

// The returned function keeps a bare pointer, so the Trace must outlive the removal. The tests
// meet this by waiting for the removal to end before their local Trace goes out of scope.
std::function<void(const RemovalStep&)> recorder(Trace* trace) {
  return [trace](const RemovalStep& step) {
    std::lock_guard lock(trace->mu);
    trace->steps.push_back(step);
  };
}

// Runs a removal to its end and gives "ok" or the error text. The inside hook receives the number
// of files in a batch, which lets a test use up the time budget in the middle of a transaction.
std::string remove(const storage::Storage& s, int64_t id, Trace* trace = nullptr,
                   std::function<void(int64_t)> inside = {}) {
  RootRemovalOptions options;
  if (trace) options.observe = recorder(trace);
  options.inside_batch = std::move(inside);
  auto r = testing::await_value(remove_root_db(s, id, options));
  return r ? "ok" : storage_error_code(r.error()).text();
}

// The default condition "1" is true for every row, so leaving it out counts the whole table.
int64_t count(const storage::Storage& s, const std::string& table, const std::string& where = "1") {
  return testing::query_int(s, "SELECT count(*) FROM " + table + " WHERE " + where);
}

// One finished run on `file` with `spans` speech spans; the processor row is
// made on first use.
void add_transcript(const storage::Storage& s, int64_t file, int spans) {
  testing::exec_write(
      s, "INSERT OR IGNORE INTO processor VALUES('p','native','m','r',NULL,'MIT','{}')");
  testing::exec_write(
      s,
      "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
      "precision,completed_ms,elapsed_ms) VALUES(" +
          std::to_string(file) + ",1,'audio','p','d','cpu','f32',1,0)");
  // The recursion yields the ordinals 0 to spans-1. Its first row comes before the limit is
  // tested, so spans must be at least 1. max(id) picks the run inserted just above, which is why
  // the two statements must stay in this order.
  testing::exec_write(
      s, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" +
             std::to_string(spans - 1) +
             ") INSERT INTO analysis_span(run_id,ordinal,kind) SELECT (SELECT max(id) FROM "
             "analysis_run),i,'speech' FROM n");
}

TEST(RootRemoval, InvalidAndMissingRoots) {
  RootsFixture f;
  EXPECT_EQ(remove(f.storage, 0), "INVALID_ROOT");
  EXPECT_EQ(remove(f.storage, -1), "INVALID_ROOT");
  // Ids of zero or below are refused as invalid, while 7 is a possible id that has no row. None of
  // the three calls may leave an exclusion behind.
  EXPECT_EQ(remove(f.storage, 7), "ROOT_MISSING");
  EXPECT_EQ(count(f.storage, "excluded_root"), 0);
}

TEST(RootRemoval, SeventyFilesInBatchesKeepingWhatLivesElsewhere) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/a");
  const int64_t other = testing::insert_root(f.storage, "/lib/b");
  const int64_t gone_work = testing::insert_work(f.storage, "only here");
  const int64_t kept_work = testing::insert_work(f.storage, "also elsewhere");
  const int64_t shared_media = testing::insert_media(f.storage, std::nullopt);
  // Each of the 68 files has its own media item, all belonging to gone_work. With "k" and "s"
  // below, the root holds 70 files.
  for (int i = 0; i < 68; ++i)
    testing::insert_file(f.storage, root, testing::insert_media(f.storage, gone_work),
                         "f" + std::to_string(i));
  testing::insert_file(f.storage, root, testing::insert_media(f.storage, kept_work), "k");
  testing::insert_file(f.storage, root, shared_media, "s");
  // A second file of the same media item under the other root. It is what keeps shared_media alive
  // when the first root's file goes.
  testing::insert_file(f.storage, other, shared_media, "s", "present", false);
  testing::insert_file(f.storage, other, testing::insert_media(f.storage, kept_work), "k2");
  testing::exec_write(
      f.storage, "INSERT INTO excluded_root VALUES(" + testing::blob_literal("/lib/a") + ",5)");

  Trace trace;
  EXPECT_EQ(remove(f.storage, root, &trace), "ok");
  // 70 files in batches of at most 32 give 32, 32 and 6.
  EXPECT_EQ(trace.of(RemovalStep::Kind::Batch), (std::vector<int64_t>{32, 32, 6}));
  EXPECT_EQ(trace.of(RemovalStep::Kind::SpanSweep),
            (std::vector<int64_t>{0, 0, 0}));  // one per batch
  EXPECT_EQ(count(f.storage, "library_root", "id=" + std::to_string(root)), 0);
  // What remains is "s" and "k2" in the other root. The media item behind "k" goes with its file,
  // but kept_work still has the one behind "k2".
  EXPECT_EQ(count(f.storage, "file_entry"), 2);
  EXPECT_EQ(count(f.storage, "media_item", "id=" + std::to_string(shared_media)), 1);
  EXPECT_EQ(count(f.storage, "work", "id=" + std::to_string(gone_work)), 0);
  EXPECT_EQ(count(f.storage, "work", "id=" + std::to_string(kept_work)), 1);
  EXPECT_EQ(count(f.storage, "excluded_root", "added_ms=5"), 1);  // the earlier row stays

  // Removing the root a second time is reported as an error, not as a silent success.
  EXPECT_EQ(remove(f.storage, root), "ROOT_MISSING");
}

TEST(RootRemoval, EmptyRootAndLongTranscripts) {
  RootsFixture f;
  const int64_t empty = testing::insert_root(f.storage, "/lib/empty");
  Trace trace;
  EXPECT_EQ(remove(f.storage, empty, &trace), "ok");
  // Without files there is no batch at all, yet the root row is still removed and its folder is
  // still recorded as excluded.
  EXPECT_TRUE(trace.of(RemovalStep::Kind::Batch).empty());
  EXPECT_EQ(count(f.storage, "excluded_root"), 1);

  const int64_t root = testing::insert_root(f.storage, "/lib/talk");
  const int64_t first =
      testing::insert_file(f.storage, root, testing::insert_media(f.storage, std::nullopt), "a");
  const int64_t second =
      testing::insert_file(f.storage, root, testing::insert_media(f.storage, std::nullopt), "b");
  for (int64_t file : {first, second}) add_transcript(f.storage, file, 1000);
  Trace talk;
  // 2000 spans in slices of 400 make five full slices, and a last slice that finds 0 ends the
  // sweep. After two slices the first file has 200 spans left, so a full third slice has to reach
  // into the second file.
  EXPECT_EQ(remove(f.storage, root, &talk), "ok");
  // Both files are swept before their batch, not only the first.
  EXPECT_EQ(talk.of(RemovalStep::Kind::SpanSweep),
            (std::vector<int64_t>{400, 400, 400, 400, 400, 0}));
  EXPECT_EQ(talk.of(RemovalStep::Kind::Batch), (std::vector<int64_t>{2}));
  EXPECT_EQ(count(f.storage, "analysis_span"), 0);
}

TEST(RootRemoval, BatchPastTheBudgetIsRetriedSmaller) {
  testing::TempDir dir;
  // The storage measures its budget on this clock, which moves only when a test advances it. The
  // outcome therefore does not depend on how fast the machine is.
  auto clock = std::make_shared<ManualClock>();
  const storage::Storage s = testing::open_test_storage(dir, clock);
  const int64_t root = testing::insert_root(s, "/lib/heavy");
  for (int i = 0; i < 20; ++i)
    testing::insert_file(s, root, testing::insert_media(s, std::nullopt), "f" + std::to_string(i));
  Trace trace;
  // Batches of more than 8 files run past the write budget.
  EXPECT_EQ(remove(s, root, &trace,
                   [clock](int64_t files) {
                     // 60 ms is more than the 50 ms budget, so the transaction is rolled back and
                     // the batch has to be tried again with fewer files.
                     if (files > 8) clock->advance(std::chrono::milliseconds(60));
                   }),
            "ok");
  // The first try takes all 20 files, since they fit the normal size of 32. It fails and the limit
  // drops to 16, which fails too, and then to 8, which passes.
  EXPECT_EQ(trace.of(RemovalStep::Kind::BatchRetry), (std::vector<int64_t>{16, 8}));
  // The smaller size is kept for the rest of this removal: 8, 8 and the last 4, with no new
  // attempt at 32.
  EXPECT_EQ(trace.of(RemovalStep::Kind::Batch), (std::vector<int64_t>{8, 8, 4}));
  EXPECT_EQ(count(s, "file_entry"), 0);

  const int64_t stuck = testing::insert_root(s, "/lib/stuck");
  testing::insert_file(s, stuck, testing::insert_media(s, std::nullopt), "x");
  // Here even a batch of one file is over the budget. There is nothing smaller to try, so the
  // removal ends with the storage error and the root row stays.
  EXPECT_EQ(remove(s, stuck, nullptr,
                   [clock](int64_t) { clock->advance(std::chrono::milliseconds(60)); }),
            "STORAGE_ERROR: transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(count(s, "library_root", "id=" + std::to_string(stuck)), 1);
}

TEST(RootRemoval, WorksInChunksOfThirtyTwo) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, "/lib/w");
  // Every file gets a media item and a work of its own, so all 40 works lose their last file.
  for (int i = 0; i < 40; ++i)
    testing::insert_file(f.storage, root,
                         testing::insert_media(f.storage, testing::insert_work(f.storage, "w")),
                         "f" + std::to_string(i));
  Trace trace;
  EXPECT_EQ(remove(f.storage, root, &trace), "ok");
  // Emptied works are deleted in chunks of their own: 40 works make 32 and 8.
  EXPECT_EQ(trace.of(RemovalStep::Kind::Works), (std::vector<int64_t>{32, 8}));
  EXPECT_EQ(count(f.storage, "work"), 0);
}

// Every deleted span looks for its subtitle edits through the edits' span
// index, so a library holding many edits is purged in full slices of 400
// spans, each well inside the budget: no slice is tried again smaller.
TEST(RootRemoval, SpansOfALibraryWithManySubtitleEditsGoInFullSlices) {
  // The real clock: the budget is what is under test.
  testing::TempDir dir;
  const storage::Storage s = testing::open_test_storage(dir);
  const int64_t root = testing::insert_root(s, "/lib/gone");
  add_transcript(s, testing::insert_file(s, root, testing::insert_media(s, std::nullopt), "a"),
                 200);
  const int64_t kept = testing::insert_root(s, "/lib/kept");
  const int64_t work = testing::insert_work(s, "edited");
  // These spans stay in the library. They make the tables large, so that the cost of deleting the
  // other root's 200 spans is measured against many rows.
  add_transcript(s, testing::insert_file(s, kept, testing::insert_media(s, work), "b"), 20000);
  testing::exec_write(s,
                      "INSERT INTO subtitle_project(id,work_id,target_lang,rights,created_ms,"
                      "updated_ms) VALUES(1," +
                          std::to_string(work) + ",'en','own_work',1,1)");
  // Gives every span of the kept root one edit. The join goes from span to run to file, because a
  // span has no root id of its own.
  testing::exec_write(s,
                      "INSERT INTO subtitle_edit(project_id,span_id,text,updated_ms) SELECT 1,s.id,"
                      "'t',1 FROM analysis_span s JOIN analysis_run r ON r.id=s.run_id JOIN "
                      "file_entry e ON e.id=r.file_id WHERE e.root_id=" +
                          std::to_string(kept));

  Trace trace;
  EXPECT_EQ(remove(s, root, &trace), "ok");
  EXPECT_TRUE(trace.of(RemovalStep::Kind::SweepRetry).empty());
  // 200 spans do not fill a slice, but the sweep still ends on an empty one and not on the first
  // short one.
  EXPECT_EQ(trace.of(RemovalStep::Kind::SpanSweep), (std::vector<int64_t>{200, 0}));
  EXPECT_EQ(count(s, "file_entry"), 1);
  EXPECT_EQ(count(s, "analysis_span"), 20000);
  EXPECT_EQ(count(s, "subtitle_edit"), 20000);
}

TEST(RootRemoval, SweepPastTheBudgetIsRetriedSmaller) {
  testing::TempDir dir;
  auto clock = std::make_shared<ManualClock>();
  const storage::Storage s = testing::open_test_storage(dir, clock);
  const int64_t root = testing::insert_root(s, "/lib/talk");
  add_transcript(s, testing::insert_file(s, root, testing::insert_media(s, std::nullopt), "a"),
                 1000);
  // The options are filled in by hand because remove() has no parameter for the sweep hook.
  RootRemovalOptions options;
  Trace trace;
  options.observe = recorder(&trace);
  // Slices of more than 100 spans run past the write budget.
  options.inside_sweep = [clock](int64_t limit) {
    // The hook receives the slice limit, not the number of spans found.
    if (limit > 100) clock->advance(std::chrono::milliseconds(60));
  };
  EXPECT_TRUE(testing::await_value(remove_root_db(s, root, options)));
  // The sweep starts at 400 and halves: 400 and 200 are over the budget, 100 is not.
  EXPECT_EQ(trace.of(RemovalStep::Kind::SweepRetry), (std::vector<int64_t>{200, 100}));
  // 1000 spans at 100 each make ten slices, followed by the empty one that ends the sweep.
  std::vector<int64_t> slices(10, 100);
  slices.push_back(0);
  EXPECT_EQ(trace.of(RemovalStep::Kind::SpanSweep), slices);
  EXPECT_EQ(count(s, "analysis_span"), 0);
  EXPECT_EQ(count(s, "library_root"), 0);

  // Not even one span fits: the purge stops with the budget's error, and the
  // root stays for a later try.
  const int64_t stuck = testing::insert_root(s, "/lib/stuck");
  add_transcript(s, testing::insert_file(s, stuck, testing::insert_media(s, std::nullopt), "x"), 3);
  Trace stuck_trace;
  // The same options object is used again, so both hooks are replaced; otherwise the steps would
  // go on being added to the first trace.
  options.observe = recorder(&stuck_trace);
  options.inside_sweep = [clock](int64_t) { clock->advance(std::chrono::milliseconds(60)); };
  auto failed = testing::await_value(remove_root_db(s, stuck, options));
  ASSERT_FALSE(failed);
  EXPECT_EQ(storage_error_code(failed.error()).text(),
            "STORAGE_ERROR: transaction exceeded its 50ms SQL budget; rolled back");
  // The limit starts from 400 again, so the 100 reached by the earlier removal was not carried
  // over. Halving rounds down, as in 25 to 12 and 3 to 1, and once 1 has failed the error is
  // returned.
  EXPECT_EQ(stuck_trace.of(RemovalStep::Kind::SweepRetry),
            (std::vector<int64_t>{200, 100, 50, 25, 12, 6, 3, 1}));
  // Every attempt was rolled back, so all three spans are still there.
  EXPECT_EQ(count(s, "analysis_span"), 3);
  EXPECT_EQ(count(s, "library_root", "id=" + std::to_string(stuck)), 1);
}

}  // namespace
}  // namespace corvale::commands
