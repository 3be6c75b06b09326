// The sync pass and the vector outbox sync: which ids become merges and
// which deletions, the order of merge, delete and mark, the stored vectors,
// failures that mark nothing, the batch limit, the index step and the
// budget wait before the index lock.
#include "semantic_service/index/sync.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "runtime/runtime.h"
#include "semantic_service/index/index_fixture.h"
#include "semantic_service/index/outbox.h"
#include "semantic_service/index/table_calls.h"
#include "storage/query_helpers.h"
#include "support/await_task.h"

namespace corvale::semantic_service {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::writer_exec;
using corvale::testing::writer_query_int64;
using testing::blob_of;
using testing::vector_of;
namespace vs = semantic::vecstore;

// Tests the sync from its single pass up to the whole call, mostly by recording which table calls
// it makes and in what order. A pass reads one batch of pending outbox rows, merges the ids that
// are live in the catalogue, removes the others and only then marks the rows applied. A failure on
// the way therefore leaves the rows pending, and the next pass repeats the work. The whole call
// runs one pass and goes on to the index step only when that pass did not read a full batch. The
// last test turns the budget's timer by hand to hold a sync back before it takes the index lock.
std::string join(std::span<const int64_t> ids) {
  std::string out;
  for (int64_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

// Writes down every table call, with the number of outbox rows already
// marked applied when it came, and passes it on to the real table (or, for
// the index calls, answers from its own counts when told to).
class RecordingCalls final : public TableCalls {
 public:
  // With a null table, merge and remove are recorded and succeed without doing anything. The two
  // counting calls do not check for a table, so `rows` must be set in that case.
  RecordingCalls(vs::Table* table, const storage::Storage& storage)
      : real_(table ? std::make_unique<StoreCalls>(*table) : nullptr), storage_(storage) {}
  // run_sync owns the recorder and destroys it before the test can look at it, so the results are
  // copied out here. What `keep` and `keep_indices` point to must outlive the recorder. The copy
  // replaces the old content, so a log holds the calls of one sync only.
  ~RecordingCalls() override {
    if (keep) *keep = log;
    if (keep_indices) *keep_indices = indices;
  }

  Result<void, std::string> merge(std::span<const vs::VectorRow> rows) override {
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.embedding_id);
    note("merge " + join(ids));
    // The call is noted before it is refused, so a failed merge still shows in the log.
    if (fail_merge) return Err{std::string("merge refused")};
    return real_ ? real_->merge(rows) : Result<void, std::string>{};
  }
  Result<void, std::string> remove(std::span<const int64_t> ids) override {
    note("remove " + join(ids));
    return real_ ? real_->remove(ids) : Result<void, std::string>{};
  }
  Result<int64_t, std::string> count_rows() override {
    note("count");
    // A set `rows` wins even over a real table, which lets a table of one row pass for one of
    // 100'000.
    if (rows) return *rows;
    return real_->count_rows();
  }
  Result<size_t, std::string> index_count() override {
    note("list");
    if (rows) return indices;
    return real_->index_count();
  }
  // This never reaches the real table. It only raises the count, so that a later index_count finds
  // an index when `rows` is set. The options are logged as partitions/samples/iterations, for
  // example "create 128/64/20/replace".
  Result<void, std::string> create_index(const vs::IvfOptions& o) override {
    note("create " + std::to_string(o.partitions) + "/" + std::to_string(o.sample_per_partition) +
         "/" + std::to_string(o.iterations) + (o.replace ? "/replace" : ""));
    ++indices;
    return {};
  }

  std::vector<std::string> log;
  std::vector<std::string>* keep = nullptr;  // gets `log` at the end
  size_t* keep_indices = nullptr;            // gets `indices` at the end
  // Has one entry for each entry of `log`, taken before the real table is called.
  std::vector<int64_t> applied_at_call;
  bool fail_merge = false;
  std::optional<int64_t> rows;  // set: the index calls answer from here
  size_t indices = 0;

 private:
  void note(std::string what) {
    log.push_back(std::move(what));
    // Read on a lease, so that recording writes nothing to the catalogue.
    auto lease = MUST(storage::lease_read_connection(storage_.read_pool(), "test::recording"));
    applied_at_call.push_back(MUST(storage::query_int64(
        lease.connection(), "SELECT count(*) FROM vector_outbox WHERE applied_ms IS NOT NULL")));
  }
  std::unique_ptr<StoreCalls> real_;
  const storage::Storage& storage_;
};

class SyncTest : public testing::IndexFixture {
 protected:
  VectorTable open() {
    auto r = await_on_runtime(open_vector_table(service()));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return std::move(r).value();
  }
  Result<bool, std::string> pass(TableCalls& calls) {
    return await_on_runtime(run_sync_pass(service(), calls));
  }
  // Goes through sync_locked on the opened table, so nothing is recorded; for tests that look at
  // the stored rows or the error instead of the calls.
  Result<bool, std::string> pass(VectorTable& handle) {
    return await_on_runtime(sync_locked(service(), handle.table));
  }
  // sync over recorded calls; the index calls answer from `rows` and
  // `*indices` when `rows` is set (and the count of indices is kept).
  Result<void, std::string> sync_recorded(std::vector<std::string>& log,
                                          std::optional<int64_t> rows = std::nullopt,
                                          size_t* indices = nullptr) {
    // run_sync opens the table itself and asks this factory for the calls to use on it, so each
    // sync gets a new recorder.
    auto r = await_on_runtime(run_sync(service(), [&](vs::Table& table) {
      auto calls = std::make_unique<RecordingCalls>(&table, storage());
      calls->rows = rows;
      // The count is carried in from the test and back out at the end, so an index built by one
      // sync is there for the next.
      if (indices) calls->indices = *indices;
      calls->keep = &log;
      calls->keep_indices = indices;
      return std::unique_ptr<TableCalls>(std::move(calls));
    }));
    return r;
  }
  // Counts over all spaces, while pending() looks only at the service's own.
  int64_t applied() {
    return writer_query_int64(storage(),
                              "SELECT count(*) FROM vector_outbox WHERE applied_ms IS NOT NULL");
  }
  // `count` outbox rows naming embedding `id` (the triggers give one id at
  // most two rows; a replayed history can give it many).
  void add_outbox_rows(int64_t id, int count) {
    // The operation is 'upsert' even when the id is already deleted, so a removal in the log must
    // come from the catalogue's state and not from this column.
    writer_exec(storage(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                    std::to_string(count) +
                    ") INSERT INTO vector_outbox(embedding_id,space_id,operation) SELECT " +
                    std::to_string(id) + ",'" + space() + "','upsert' FROM n");
  }

};

// Both ends are included: 257 to 300 gives 44 ids.
std::string id_range(int64_t first, int64_t last) {
  std::vector<int64_t> ids;
  for (int64_t id = first; id <= last; ++id) ids.push_back(id);
  return join(ids);
}

TEST_F(SyncTest, NothingPendingCallsNoStoreAndWritesNothing) {
  VectorTable handle = open();
  RecordingCalls calls(&handle.table, storage());
  // Read after the table is open, so that only the pass lies between the two readings.
  const auto before = storage::catalogue_token(storage());
  auto more = pass(calls);
  ASSERT_TRUE(more.ok()) << more.error();
  EXPECT_FALSE(*more);
  EXPECT_TRUE(calls.log.empty());
  EXPECT_EQ(storage::catalogue_token(storage()), before);
}

// The answer depends on the number of outbox rows read, not on the number of ids: 256 rows of a
// single id are a full batch, 255 are not.
TEST_F(SyncTest, MoreIsTrueExactlyWhenAFullBatchWasRead) {
  const struct {
    const char* what;
    int rows;
    bool live;  // the embedding exists for an active run
    std::string call;
    bool more;
  } cases[] = {
      {"256 rows of one live id", 256, true, "merge", true},
      {"256 rows of one gone id", 256, false, "remove", true},
      {"255 rows of one live id", 255, true, "merge", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writer_exec(storage(), "DELETE FROM vector_outbox");
    const int64_t id = add_live_embedding(vector_of(1));
    if (!c.live) delete_embedding(id);
    // Adding and deleting the embedding has itself left trigger rows. They are cleared so that the
    // batch holds exactly `c.rows` rows.
    writer_exec(storage(), "DELETE FROM vector_outbox");
    add_outbox_rows(id, c.rows);
    VectorTable handle = open();
    RecordingCalls calls(&handle.table, storage());
    auto more = pass(calls);
    ASSERT_TRUE(more.ok()) << more.error();
    EXPECT_EQ(*more, c.more);
    // All rows of one id collapse into a single call naming it once, yet every one of those rows
    // is marked.
    EXPECT_EQ(calls.log, std::vector<std::string>{c.call + " " + std::to_string(id)});
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(applied(), c.rows);
  }
}

TEST_F(SyncTest, IdsAreMergedOrRemovedByTheCatalogueAndMarkedLast) {
  // Ids 1 to 9 are live; then 9 and 5 are deleted, in that order.
  std::vector<int64_t> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(add_live_embedding(vector_of(i)));
  ASSERT_EQ(ids.front(), 1);
  ASSERT_EQ(ids.back(), 9);
  // Deleting 9 before 5 makes the outbox order differ from the id order; the log below expects the
  // removed ids ascending.
  delete_embedding(9);
  delete_embedding(5);
  // A live embedding of an inactive run, and one of an older file revision.
  const int64_t inactive = add_embeddings(add_run(add_file(), 1, false), space(),
                                          blob_of(vector_of(20)))[0];
  const int64_t stale = add_embeddings(add_run(add_file(2), 1), space(), blob_of(vector_of(21)))[0];

  VectorTable handle = open();
  RecordingCalls calls(&handle.table, storage());
  auto more = pass(calls);
  ASSERT_TRUE(more.ok()) << more.error();
  EXPECT_FALSE(*more);
  EXPECT_EQ(calls.log, (std::vector<std::string>{
                           "merge 1,2,3,4,6,7,8",
                           "remove 5,9," + std::to_string(inactive) + "," + std::to_string(stale)}));
  // No row was marked yet when the merge came, nor when the remove came, so the marks follow both.
  EXPECT_EQ(calls.applied_at_call, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(MUST(handle.table.count_rows()), 7);
}

TEST_F(SyncTest, StoredVectorsAreScaledToUnitLength) {
  const std::vector<float> unit = vector_of(3);
  // The same direction as `unit` at twice its length, so only the scaling separates what the
  // catalogue holds from the query.
  const int64_t id = add_live_embedding(vector_of(3, 2.0f));
  VectorTable handle = open();
  ASSERT_TRUE(pass(handle).ok());
  const auto rows = table_rows(unit);
  ASSERT_EQ(rows.size(), 1u);
  // Column 0 of a row is the embedding id, column 2 the distance times 10'000, rounded.
  EXPECT_EQ(rows[0][0], id);
  EXPECT_EQ(rows[0][2], 0);  // the stored vector is the query: distance 0
}

TEST_F(SyncTest, ABadStoredVectorFailsThePassBeforeAnythingIsWritten) {
  std::vector<float> nan = vector_of(4);
  nan[7] = std::nanf("");
  const struct {
    const char* what;
    storage::Blob bytes;
    std::string dtype;
    std::string error;
  } cases[] = {
      {"16-bit floats", storage::Blob(1536, 0x3c), "f16", "invalid stored embedding length"},
      {"zeros", blob_of(std::vector<float>(768, 0.0f)), "f32", "empty embedding"},
      {"not a number", blob_of(nan), "f32", "invalid embedding dimension/value"},
  };
  VectorTable handle = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order matters: deleting embeddings makes the triggers write outbox rows, which the
    // second statement then clears.
    writer_exec(storage(), "DELETE FROM embedding; DELETE FROM vector_outbox");
    // A good vector comes before the bad one. The empty log shows that the whole batch is checked
    // before the first merge, and both rows stay pending.
    add_live_embedding(vector_of(1));
    add_embeddings(add_run(add_file()), space(), c.bytes, 1, c.dtype);
    RecordingCalls calls(&handle.table, storage());
    auto more = pass(calls);
    ASSERT_FALSE(more.ok());
    EXPECT_EQ(more.error(), c.error);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(pending(), 2);
  }
}

TEST_F(SyncTest, APassCutShortBeforeItsMarksIsRepeatedToTheSameTable) {
  for (int i = 0; i < 6; ++i) add_live_embedding(vector_of(i));
  delete_embedding(2);
  VectorTable handle = open();
  // The trigger aborts the marking update after the table has been written, the state a process
  // would leave if it stopped between the two.
  writer_exec(storage(),
              "CREATE TRIGGER refuse_mark BEFORE UPDATE OF applied_ms ON vector_outbox "
              "WHEN NEW.applied_ms IS NOT NULL BEGIN SELECT RAISE(ABORT, 'mark refused'); END");
  auto cut = pass(handle);
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().find("mark refused"), std::string::npos) << cut.error();
  // Six inserts and one delete make seven rows, all still pending although the table already holds
  // its five vectors.
  EXPECT_EQ(pending(), 7);
  const auto after_cut = table_rows();
  EXPECT_EQ(after_cut.size(), 5u);

  writer_exec(storage(), "DROP TRIGGER refuse_mark");
  auto again = pass(handle);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(pending(), 0);
  // The repeat merges ids that are already stored and removes one that is already absent, and the
  // rows must come out identical. This is what allows the marks to come last.
  EXPECT_EQ(table_rows(), after_cut);
}

TEST_F(SyncTest, AFailedMergeStopsThePassBeforeTheDeleteAndTheMarks) {
  add_live_embedding(vector_of(1));
  // This id is inserted and deleted at once, leaving two rows that call for a removal. With the
  // row of the live id that makes the three still pending at the end.
  delete_embedding(add_live_embedding(vector_of(2)));
  VectorTable handle = open();
  RecordingCalls calls(&handle.table, storage());
  calls.fail_merge = true;
  auto more = pass(calls);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error(), "merge refused");
  EXPECT_EQ(calls.log, std::vector<std::string>{"merge 1"});
  EXPECT_EQ(pending(), 3);
}

TEST_F(SyncTest, TheIndexIsBuiltOnceWhenATableReachesTheThreshold) {
  // The threshold is inclusive: 99'999 rows stop after the count, 100'000 go on to list the
  // indices. One existing index is enough to prevent a build, however far the table has grown.
  const struct {
    const char* what;
    int64_t rows;
    size_t indices;
    std::vector<std::string> log;
  } cases[] = {
      {"below the threshold", 99'999, 0, {"count"}},
      {"at the threshold", 100'000, 0, {"count", "list", "create 128/64/20/replace"}},
      {"any index already there", 250'000, 1, {"count", "list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // There is no real table here; the row and index counts come from the case.
    RecordingCalls calls(nullptr, storage());
    calls.rows = c.rows;
    calls.indices = c.indices;
    auto r = await_on_runtime(run_index_step(calls));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(calls.log, c.log);
    // A later call finds the index and builds none.
    calls.log.clear();
    ASSERT_TRUE(await_on_runtime(run_index_step(calls)).ok());
    // Below the threshold the indices are not even listed, so the second call ends at the count
    // again.
    const std::vector<std::string> later =
        c.rows < kIndexThreshold ? std::vector<std::string>{"count"}
                                 : std::vector<std::string>{"count", "list"};
    EXPECT_EQ(calls.log, later);
  }
}

TEST_F(SyncTest, ABacklogDrainsABatchACallAndOnlyThenIsTheIndexChecked) {
  add_embeddings(add_run(add_file()), space(), blob_of(vector_of(1)), 300);
  std::vector<std::string> log;

  // No row count is given, so the real table answers the count. It stays far below the threshold,
  // which is why no log here goes past "count".
  auto first = sync_recorded(log);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(applied(), 256);
  EXPECT_EQ(log, std::vector<std::string>{"merge " + id_range(1, 256)});  // no index step

  // 44 rows are left, less than a full batch, so this call reaches the index step.
  auto second = sync_recorded(log);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(applied(), 300);
  EXPECT_EQ(log, (std::vector<std::string>{"merge " + id_range(257, 300), "count"}));

  const auto before = storage::catalogue_token(storage());
  // With nothing pending the index step still runs, but it only counts.
  auto drained = sync_recorded(log);
  ASSERT_TRUE(drained.ok()) << drained.error();
  EXPECT_EQ(storage::catalogue_token(storage()), before);  // nothing written
  EXPECT_EQ(log, std::vector<std::string>{"count"});
}

TEST_F(SyncTest, SyncBuildsTheIndexOnceAndLaterOnlyCountsAndLists) {
  add_live_embedding(vector_of(1));
  std::vector<std::string> log;
  // Lives outside the recorders because each sync has its own; the first sync raises it from 0 to
  // 1.
  size_t indices = 0;
  ASSERT_TRUE(sync_recorded(log, kIndexThreshold, &indices).ok());
  EXPECT_EQ(log, (std::vector<std::string>{"merge 1", "count", "list", "create 128/64/20/replace"}));
  for (int call = 0; call < 2; ++call) {
    // More rows than before, to show that growth past the threshold does not build the index
    // again.
    ASSERT_TRUE(sync_recorded(log, kIndexThreshold + 500, &indices).ok());
    EXPECT_EQ(log, (std::vector<std::string>{"count", "list"}));
  }
}

TEST_F(SyncTest, SyncOverTheRealTableFillsItAndBuildsNoIndexBelowTheThreshold) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(add_live_embedding(vector_of(i)));
  // One of three is deleted before the first sync, so its insert and delete are handled in the
  // same pass and two rows remain.
  delete_embedding(ids[1]);
  auto r = await_on_runtime(sync(service()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(pending(), 0);
  const auto rows = table_rows();
  ASSERT_EQ(rows.size(), 2u);
  VectorTable handle = open();
  EXPECT_TRUE(MUST(handle.table.list_indices()).empty());
}

TEST_F(SyncTest, DuringAForegroundHoldSyncWaitsBeforeTakingTheIndexLock) {
  add_live_embedding(vector_of(1));
  budget_->hold_foreground("player", true);
  auto done = std::make_shared<std::promise<Result<void, std::string>>>();
  auto finished = done->get_future();
  // The lambda captures nothing and takes everything as parameters, which the coroutine keeps in
  // its own frame. The promise is shared so that it lives as long as the coroutine needs it.
  auto body = [](worker::SemanticService& s,
                 std::shared_ptr<std::promise<Result<void, std::string>>> p)
      -> asio::awaitable<void> {
    auto call = sync(s);
    p->set_value(co_await std::move(call));
  };
  // Runs detached on the runtime, leaving this thread free to watch the timer and later fire it.
  asio::co_spawn(runtime::task_executor(), body(service(), done), asio::detached);

  // Polls for up to 2500 times 2 ms, about five seconds, until the sync has asked the budget's
  // timer for another look.
  for (int i = 0; i < 2500 && timer_->waiting() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(timer_->waiting(), 1u);  // waiting for the hold to end
  // The lock is free meanwhile: a search could take it.
  EXPECT_TRUE(service().index_lock.try_acquire().has_value());
  timer_->run_all();  // still held: the budget looks again later
  EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_EQ(pending(), 1);

  // The hold must end before the timer runs, or the next look would find it still in place and the
  // wait would go on.
  budget_->hold_foreground("player", false);
  timer_->run_all();
  auto r = finished.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(pending(), 0);
}

}  // namespace
}  // namespace corvale::semantic_service
