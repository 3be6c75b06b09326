// The pending-outbox read, the applied mark and the space reset on a
// catalogue whose outbox rows come from its embedding triggers.
#include "semantic_service/index/outbox.h"

#include <gtest/gtest.h>

#include "semantic_service/index/index_fixture.h"
#include "support/await_task.h"

namespace corvale::semantic_service {
namespace {

using corvale::testing::writer_exec;
using corvale::testing::writer_query_int64;
using testing::blob_of;
using testing::vector_of;

// Checks reading, marking and resetting the outbox directly, with no vector table involved. The
// fixture writes embeddings and deletes some again, and the catalogue's triggers turn each of
// those steps into outbox rows. The tests then read the rows back in seq order, mark them by seq,
// or reset a whole space so that its rows are pending again. A row is pending while its applied_ms
// is null, so mark and reset undo each other, and the tests count rows in SQL to see which ones
// moved.
class OutboxTest : public testing::IndexFixture {
 protected:
  std::vector<PendingOutboxRow> read(const std::string& space_id,
                                     int64_t limit = kOutboxBatchLimit) {
    return MUST(read_pending_outbox(storage().read_pool(), space_id, limit));
  }
  // All seqs go into one write transaction, so a batch is marked as a whole or not at all. The
  // clock is a parameter so that a test can choose the time that is stored.
  void mark(std::vector<int64_t> seqs, const Clock& clock) {
    auto r = storage::write_transaction(
                 storage(), [&](sqlite3* db) { return mark_outbox_applied(db, seqs, clock); },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
  }
  // The reset of `space_id` in stretches of `rows`; the number of stretches.
  int reset(const std::string& space_id, int64_t rows = kResetStretchRows) {
    int stretches = 0;
    // `after` is the cursor between stretches: each call gets the seq the last one returned and
    // must return a greater one. An empty result means no row is left, so that final call is not
    // counted as a stretch.
    for (int64_t after = 0;;) {
      auto r = storage::write_transaction(
                   storage(),
                   [&](sqlite3* db) { return reset_outbox_space(db, space_id, after, rows); },
                   corvale::testing::kFixtureWriteBudget)
                   .wait();
      EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
      // An error ends the loop as well; the expectation above has already failed the test by then.
      if (!r.ok() || !*r) return stretches;
      EXPECT_GT(**r, after);
      after = **r;
      ++stretches;
    }
  }
  static std::vector<int64_t> seqs_of(const std::vector<PendingOutboxRow>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r.seq);
    return out;
  }
};

TEST_F(OutboxTest, EachRowIsResolvedAgainstTheCatalogueAsItIsNow) {
  const storage::Blob bytes = blob_of(vector_of(1));
  // Live: an active run of the file's current revision.
  const int64_t live_file = add_file();
  const int64_t live = add_embeddings(add_run(live_file), space(), bytes)[0];
  // Gone: inserted, then deleted; both its rows name nothing.
  const int64_t gone = add_live_embedding(vector_of(2));
  // The insert and the delete each leave an outbox row, which is why five rows come from four
  // embeddings.
  delete_embedding(gone);
  // Inactive run.
  const int64_t inactive = add_embeddings(add_run(add_file(), 1, false), space(), bytes)[0];
  // An active run of revision 1 of a file now at revision 2 (a revision
  // change deletes the embeddings it finds, so this one came in later).
  const int64_t stale = add_embeddings(add_run(add_file(2), 1), space(), bytes)[0];

  const auto rows = read(space());
  ASSERT_EQ(rows.size(), 5u);
  // A media id is expected only for an active run at the file's current revision. The last two
  // rows keep their vector but have no media id, which sets them apart from a deleted embedding,
  // where both are missing.
  const struct {
    int64_t id;
    bool vector;
    std::optional<int64_t> media;
  } want[] = {{live, true, media_of(live_file)},
              {gone, false, std::nullopt},
              {gone, false, std::nullopt},
              {inactive, true, std::nullopt},
              {stale, true, std::nullopt}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].embedding_id, want[i].id);
    EXPECT_EQ(rows[i].vector.has_value(), want[i].vector);
    // Both sides are checked before the dereference, so a missing vector fails the line above
    // instead of reading an empty optional.
    if (want[i].vector && rows[i].vector) {
      EXPECT_EQ(*rows[i].vector, bytes);
    }
    EXPECT_EQ(rows[i].media_id, want[i].media);
    if (i > 0) {
      EXPECT_LT(rows[i - 1].seq, rows[i].seq);
    }
  }
}

TEST_F(OutboxTest, ABacklogComesInBatchesAndABatchSharesOneAppliedTime) {
  add_embeddings(add_run(add_file()), space(), blob_of(vector_of(1)), 300);
  const auto first = read(space());
  ASSERT_EQ(first.size(), 256u);
  // The first seq is read from the table rather than assumed. No other rows are written in
  // between, so the batch of 256 must end exactly 255 later.
  const int64_t first_seq =
      writer_query_int64(storage(), "SELECT min(seq) FROM vector_outbox");
  EXPECT_EQ(first.front().seq, first_seq);
  EXPECT_EQ(first.back().seq, first_seq + 255);

  mark(seqs_of(first), *clock_);
  // The count reaches 256 only if every row of the batch carries the same time, and the one clock_
  // still shows.
  EXPECT_EQ(writer_query_int64(storage(),
                               "SELECT count(*) FROM vector_outbox WHERE applied_ms=" +
                                   std::to_string(clock_->now_ms())),
            256);
  const auto rest = read(space());
  ASSERT_EQ(rest.size(), 44u);
  EXPECT_EQ(rest.front().seq, first_seq + 256);
  mark(seqs_of(rest), *clock_);
  EXPECT_TRUE(read(space()).empty());
}

TEST_F(OutboxTest, AClockBefore1970MarksWithZero) {
  class Before1970 final : public Clock {
   public:
    // A negative time must be stored as 0, here -5 as 0. Zero is not null, so the row still counts
    // as applied.
    int64_t now_ms() const override { return -5; }
    Monotonic monotonic() const override { return Monotonic{}; }
  };
  add_live_embedding(vector_of(1));
  mark(seqs_of(read(space())), Before1970{});
  EXPECT_EQ(writer_query_int64(storage(), "SELECT applied_ms FROM vector_outbox"), 0);
}

TEST_F(OutboxTest, AResetMakesItsWholeSpacePendingAndLeavesOtherSpaces) {
  const std::string other(64, 'a');
  const int64_t run = add_run(add_file());
  // Rows of the other space are written before and after the 500, so the reset space lies between
  // foreign rows and cannot be picked out by a seq bound alone.
  add_embeddings(run, other, blob_of(vector_of(2)), 3);
  const auto ids = add_embeddings(run, space(), blob_of(vector_of(1)), 500);
  add_embeddings(run, other, blob_of(vector_of(2)), 3);
  // Every second embedding goes, adding 250 delete rows to the 500 inserts: 750 in all.
  for (size_t i = 0; i < ids.size(); i += 2) delete_embedding(ids[i]);
  ASSERT_EQ(outbox_rows(), 750);
  EXPECT_EQ(read(other).size(), 6u);  // the other space's rows, and only them

  const struct {
    const char* what;
    int64_t rows;
    int stretches;
  } cases[] = {{"one stretch", kResetStretchRows, 1}, {"stretches of 100", 100, 8}};
  // At 100 rows a stretch, 750 rows take seven full stretches and one of 50, so eight. Both cases
  // must leave the same state behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This marks the other space too, so its empty read after the reset shows that the reset did
    // not touch it.
    mark_everything_applied();
    EXPECT_EQ(reset(space(), c.rows), c.stretches);
    EXPECT_EQ(pending(), 750);
    EXPECT_EQ(writer_query_int64(storage(), "SELECT count(*) FROM vector_outbox WHERE "
                                            "applied_ms IS NULL AND operation='delete'"),
              250);
    EXPECT_TRUE(read(other).empty());
    // The limit is above 750 because the default one would cut the read at 256.
    EXPECT_EQ(read(space(), 1000).size(), 750u);
  }
}

}  // namespace
}  // namespace corvale::semantic_service
