#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "catalogue_fixture.h"
#include "scan/batch_commit.h"
#include "scan/path_blob.h"
#include "scan/upsert.h"
#include "storage/storage.h"

namespace corvale::scan {
namespace {

using testing::write_file;

// Every reading is 13 ms after the last: 25 ms of work have passed during
// a call's second record.
struct SlowClock final : Clock {
  int64_t now_ms() const override { return 1; }
  Monotonic monotonic() const override {
    return Monotonic(std::chrono::milliseconds(13 * calls_++));
  }
  mutable int calls_ = 0;
};

class IngestTest : public testing::CatalogueTest {
 protected:
  Result<IngestWriteOutcome, storage::StorageError> upsert(std::vector<FingerprintedFile> recs) {
    return upsert_on(std::move(recs), clock_);
  }
  Result<IngestWriteOutcome, storage::StorageError> upsert_on(std::vector<FingerprintedFile> recs,
                                                              const Clock& clock) {
    auto shared = std::make_shared<std::vector<FingerprintedFile>>(std::move(recs));
    return storage::write_transaction(
               storage(),
               [shared, &clock](sqlite3* db) { return upsert_scanned_files(db, *shared, clock); })
        .wait();
  }
  // As if read before its twin was stored: no full digest, no same-content
  // file, so the call itself looks for the other holders of its sample.
  FingerprintedFile unread(const ScanContext& ctx, const std::string& rel) {
    FingerprintedFile rec = fingerprint(ctx, lib(rel));
    rec.full_digest.reset();
    rec.same_content.reset();
    return rec;
  }
  ManualClock clock_{1'700'000'000'000};
};

TEST_F(IngestTest, UpsertNewUnchangedAndChanged) {
  write_file(lib("RJ01/01 intro.mp3"), "first content");
  ScanContext ctx = context_for(lib());
  FingerprintedFile rec = fingerprint(ctx, lib("RJ01/01 intro.mp3"));

  auto first = upsert({rec});
  ASSERT_TRUE(first.ok()) << storage::to_string(first.error());
  EXPECT_EQ(*first, (IngestWriteOutcome{1, 1, 0, 0, 0, 0, false}));
  EXPECT_EQ(query("SELECT count(*) FROM media_item WHERE kind='audio' AND title='01 intro' AND "
                  "normalized_title=title AND created_ms=1700000000000 AND revision=1"),
            1);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE display_name='01 intro.mp3' AND "
                  "relative_path=path_key AND revision=1 AND is_primary=1 AND state='present' "
                  "AND filesystem_id IS NULL AND byte_size=13 AND scan_epoch=1"),
            1);
  const int64_t file_id = query("SELECT id FROM file_entry");
  EXPECT_EQ(
      query("SELECT count(*) FROM job WHERE idempotency_key='scan:" + std::to_string(file_id) +
            ":1' AND stage='scan' AND state='queued' AND "
            "payload_json='{\"next_stages\":[\"thumbnail\",\"analysis\"]}'"),
      1);
  EXPECT_EQ(query("SELECT length(digest) FROM fingerprint WHERE algorithm='sample-xxh3-128-v1'"),
            16);

  // Unchanged: only the epoch moves; no new job.
  ctx = context_for(lib());
  rec = fingerprint(ctx, lib("RJ01/01 intro.mp3"));
  EXPECT_EQ(*upsert({rec}), (IngestWriteOutcome{1, 0, 0, 1, 0, 0, false}));
  EXPECT_EQ(query("SELECT scan_epoch FROM file_entry"), 2);
  EXPECT_EQ(query("SELECT count(*) FROM job"), 1);

  // No sample row for the current revision: changed. Jobs of other revisions
  // are cancelled; jobs without a revision and finished jobs stay.
  exec("DELETE FROM fingerprint");
  exec(
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES"
      "('probe:a'," +
      std::to_string(file_id) +
      ",1,'probe','queued'),"
      "('probe:b'," +
      std::to_string(file_id) +
      ",NULL,'probe','queued'),"
      "('probe:c'," +
      std::to_string(file_id) + ",1,'probe','done')");
  exec(
      "UPDATE job SET state='running',lease_owner='w',lease_until_ms=1 WHERE "
      "idempotency_key='probe:a'");
  EXPECT_EQ(*upsert({rec}), (IngestWriteOutcome{1, 0, 1, 0, 0, 0, false}));
  EXPECT_EQ(query("SELECT revision FROM file_entry"), 2);
  EXPECT_EQ(query("SELECT revision FROM media_item"), 2);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='cancelled' AND lease_owner IS NULL AND "
                  "fencing_token=1 AND idempotency_key IN ('probe:a','scan:" +
                  std::to_string(file_id) + ":1')"),
            2);
  EXPECT_EQ(query("SELECT state='queued' FROM job WHERE idempotency_key='probe:b'"), 1);
  EXPECT_EQ(query("SELECT state='done' FROM job WHERE idempotency_key='probe:c'"), 1);
  EXPECT_EQ(query("SELECT state='queued' FROM job WHERE idempotency_key='scan:" +
                  std::to_string(file_id) + ":2'"),
            1);

  // A missing file that reappears unchanged is present again at its revision.
  exec("UPDATE file_entry SET state='missing'");
  EXPECT_EQ(upsert({rec})->unchanged, 1u);
  EXPECT_EQ(query("SELECT state='present' AND revision=2 FROM file_entry"), 1);
}

// A rescan stamps its epoch on the present files in bulk: every file of a
// call longer than one bulk statement gets it, a missing file is present
// again, and a call that stops early has stamped the files it counted.
TEST_F(IngestTest, ARescanStampsItsEpochOnEveryFileItCounts) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    write_file(lib("f" + std::to_string(i) + ".mp3"), "content " + std::to_string(i));
  ScanContext ctx = context_for(lib());
  const auto all = [&](const ScanContext& c) {
    std::vector<FingerprintedFile> recs;
    for (int i = 0; i < kFiles; ++i)
      recs.push_back(fingerprint(c, lib("f" + std::to_string(i) + ".mp3")));
    return recs;
  };
  ASSERT_TRUE(upsert(all(ctx)).ok());

  exec("UPDATE file_entry SET state='missing' WHERE display_name='f7.mp3'");
  write_file(lib("f200.mp3"), "new content");
  ctx = context_for(lib());
  std::vector<FingerprintedFile> again = all(ctx);
  const int64_t epoch = again.front().scan_epoch;
  auto out = upsert(again);
  ASSERT_TRUE(out.ok()) << storage::to_string(out.error());
  EXPECT_EQ(*out, (IngestWriteOutcome{kFiles, 0, 1, kFiles - 1, 0, 0, false}));
  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE scan_epoch=" + std::to_string(epoch) +
                  " AND state='present'"),
            kFiles);

  // 25 ms of work end the call after its second record: those two carry
  // the new epoch, the third does not.
  ctx = context_for(lib());
  const std::vector<FingerprintedFile> recs = {fingerprint(ctx, lib("f1.mp3")),
                                               fingerprint(ctx, lib("f2.mp3")),
                                               fingerprint(ctx, lib("f3.mp3"))};
  SlowClock slow;
  auto r = upsert_on(recs, slow);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->processed, 2u);
  const std::string stamped =
      "FROM file_entry WHERE scan_epoch=" + std::to_string(recs.front().scan_epoch);
  EXPECT_EQ(query("SELECT count(*) " + stamped), 2);
  EXPECT_EQ(query("SELECT count(*) " + stamped + " AND display_name IN ('f1.mp3','f2.mp3')"), 2);
}

TEST_F(IngestTest, RevisionOverflowRollsBack) {
  write_file(lib("a.mp3"), "one");
  ScanContext ctx = context_for(lib());
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("a.mp3"))}).ok());
  exec("UPDATE file_entry SET revision=9223372036854775807");
  write_file(lib("a.mp3"), "two!");
  write_file(lib("b.mp3"), "new");
  auto r = upsert({fingerprint(ctx, lib("b.mp3")), fingerprint(ctx, lib("a.mp3"))});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage::to_string(r.error()), "invalid storage configuration: file revision overflow");
  EXPECT_EQ(query("SELECT count(*) FROM file_entry"), 1);  // b.mp3 rolled back too
}

TEST_F(IngestTest, UpsertStopsAtAnUnseenTwinAndAfterTheSoftLimit) {
  write_file(lib("a.mp3"), "same");
  write_file(lib("b.mp3"), "same");
  write_file(lib("c.mp3"), "other");
  ScanContext ctx = context_for(lib());
  auto a = fingerprint(ctx, lib("a.mp3"));
  auto b = fingerprint(ctx, lib("b.mp3"));
  auto c = fingerprint(ctx, lib("c.mp3"));
  EXPECT_EQ(*upsert({a, b, c}), (IngestWriteOutcome{1, 1, 0, 0, 0, 0, true}));
  EXPECT_EQ(query("SELECT count(*) FROM file_entry"), 1);

  // 25 ms of work end the transaction after the record that passed them.
  write_file(lib("d.mp3"), "d");
  write_file(lib("e.mp3"), "ee");
  SlowClock slow;
  auto r = upsert_on({c, fingerprint(ctx, lib("d.mp3")), fingerprint(ctx, lib("e.mp3"))}, slow);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->processed, 2u);
  EXPECT_FALSE(r->refingerprint);
}

// The stored rows and digests a call reads in bulk go stale as the call
// writes: a file that an earlier record of the call moved to new content no
// longer holds its old sample, and a path written twice is read again.
TEST_F(IngestTest, BulkReadsFollowTheCallsOwnWrites) {
  write_file(lib("a.mp3"), "old");
  ScanContext ctx = context_for(lib());
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("a.mp3"))}).ok());

  write_file(lib("a.mp3"), "new content");
  write_file(lib("b.mp3"), "old");  // the sample a.mp3 held until now
  ctx = context_for(lib());
  std::vector<FingerprintedFile> recs;
  for (int i = 0; i < 70; ++i) {
    write_file(lib("fill/" + std::to_string(i) + ".mp3"), "fill " + std::to_string(i));
    recs.push_back(fingerprint(ctx, lib("fill/" + std::to_string(i) + ".mp3")));
  }
  const FingerprintedFile a = fingerprint(ctx, lib("a.mp3"));
  recs.insert(recs.begin() + 10, a);
  // As if b.mp3 had been read before a.mp3's row was found: no full digest,
  // so the call itself looks for other holders of its sample.
  FingerprintedFile b = fingerprint(ctx, lib("b.mp3"));
  b.full_digest.reset();
  b.same_content.reset();
  recs.insert(recs.begin() + 20, b);
  recs.insert(recs.begin() + 30, a);  // the same path again
  auto out = upsert(recs);
  ASSERT_TRUE(out.ok()) << storage::to_string(out.error());
  EXPECT_EQ(*out, (IngestWriteOutcome{73, 71, 1, 1, 0, 0, false}));
  EXPECT_EQ(query("SELECT revision FROM file_entry WHERE display_name='a.mp3'"), 2);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry WHERE state='present'"), 72);
  EXPECT_EQ(query("SELECT count(*) FROM fingerprint WHERE algorithm='sample-xxh3-128-v1'"), 73);
}

// A record read before its twin was stored carries no full digest, and the
// call itself must find the other present holders of its sample, whether
// the sample's rows are the file's own, another file's or both.
TEST_F(IngestTest, TheCallFindsTheOtherHoldersOfASample) {
  ScanContext ctx = context_for(lib());

  // A new file whose twin is stored and present: refingerprinted.
  write_file(lib("one/a.mp3"), "content one");
  write_file(lib("one/b.mp3"), "content one");
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("one/a.mp3"))}).ok());
  EXPECT_EQ(*upsert({unread(ctx, "one/b.mp3")}), (IngestWriteOutcome{0, 0, 0, 0, 0, 0, true}));

  // A new file whose twin is stored but missing: written, no full digest.
  write_file(lib("two/a.mp3"), "content two");
  write_file(lib("two/b.mp3"), "content two");
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("two/a.mp3"))}).ok());
  exec("UPDATE file_entry SET state='missing' WHERE id=(SELECT max(id) FROM file_entry)");
  EXPECT_EQ(*upsert({unread(ctx, "two/b.mp3")}), (IngestWriteOutcome{1, 1, 0, 0, 0, 0, false}));

  // An unchanged file that holds the sample alone: unchanged.
  write_file(lib("three/a.mp3"), "content three");
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("three/a.mp3"))}).ok());
  EXPECT_EQ(*upsert({unread(ctx, "three/a.mp3")}), (IngestWriteOutcome{1, 0, 0, 1, 0, 0, false}));

  // An unchanged file whose twin was stored since it was read: the sample
  // has two rows, the file's own and its twin's, so it is refingerprinted.
  write_file(lib("four/a.mp3"), "content four");
  write_file(lib("four/b.mp3"), "content four");
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("four/a.mp3"))}).ok());
  const FingerprintedFile again = unread(ctx, "four/a.mp3");
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("four/b.mp3"))}).ok());
  EXPECT_EQ(*upsert({again}), (IngestWriteOutcome{0, 0, 0, 0, 0, 0, true}));

  // A missing file's own row holds the sample of a new file before it in the
  // call: the new file is written; the missing one, seen again after it,
  // then has a present twin.
  write_file(lib("five/a.mp3"), "content five");
  write_file(lib("five/b.mp3"), "content five");
  ASSERT_TRUE(upsert({fingerprint(ctx, lib("five/a.mp3"))}).ok());
  exec("UPDATE file_entry SET state='missing' WHERE id=(SELECT max(id) FROM file_entry)");
  EXPECT_EQ(*upsert({unread(ctx, "five/b.mp3"), unread(ctx, "five/a.mp3")}),
            (IngestWriteOutcome{1, 1, 0, 0, 0, 0, true}));
}

TEST_F(IngestTest, TwoIdenticalFilesInOneBatchGetFullDigests) {
  write_file(lib("x/a.mp3"), std::string(1000, 'q'));
  write_file(lib("y/b.mp3"), std::string(1000, 'q'));
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> batch = {fingerprint(ctx, lib("x/a.mp3")),
                                          fingerprint(ctx, lib("y/b.mp3"))};
  ScanProgress progress;
  ASSERT_TRUE(ingest_batch(ctx, batch, progress).ok());
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(progress.inserted, 2u);
  EXPECT_EQ(progress.indexed, 2u);
  EXPECT_EQ(progress.full_digests_offered, 1u);
  EXPECT_EQ(progress.full_digest_rows, 2u);
  EXPECT_EQ(progress.write_transactions, 2u);
  EXPECT_EQ(query("SELECT count(DISTINCT file_id) FROM fingerprint WHERE algorithm='blake3' AND "
                  "is_full_file=1 AND digest=(SELECT digest FROM fingerprint WHERE "
                  "algorithm='blake3' LIMIT 1)"),
            2);

  // A third copy in a later scan finds a twin with a full digest already.
  write_file(lib("z/c.mp3"), std::string(1000, 'q'));
  auto c = fingerprint(ctx, lib("z/c.mp3"));
  ASSERT_TRUE(c.same_content);
  EXPECT_TRUE(c.same_content->full_digest);
  EXPECT_EQ(c.full_digest, c.same_content->full_digest);
}

// A batch commit leaves its last write in flight while the next batch is
// checked, and takes its answer (here a stop at a twin that the same write
// stored, so the twin is fingerprinted again and written in a later pass)
// before the next write goes out; finish() and settle() take every answer.
TEST_F(IngestTest, TheLastWriteStaysInFlightUntilTheNextBatchOrTheEnd) {
  write_file(lib("a.mp3"), "twin content");
  write_file(lib("b.mp3"), "twin content");
  write_file(lib("c.mp3"), "other");
  write_file(lib("d.mp3"), "another");
  ScanContext ctx = context_for(lib());
  ScanProgress progress;
  ChunkSizer sizer;
  BatchCommit commit(ctx, progress, IngestTuning{}, sizer);

  std::vector<FingerprintedFile> batch = {unread(ctx, "a.mp3"), unread(ctx, "b.mp3")};
  ASSERT_TRUE(commit.write(batch).ok());
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(commit.in_flight(), 1u);
  EXPECT_EQ(progress.indexed, 0u);  // not answered yet

  batch = {fingerprint(ctx, lib("c.mp3"))};
  ASSERT_TRUE(commit.write(batch).ok());
  EXPECT_EQ(commit.in_flight(), 1u);
  EXPECT_EQ(progress.indexed, 2u);  // a, then c; b went out again after its pass
  ASSERT_TRUE(commit.finish().ok());
  EXPECT_EQ(commit.in_flight(), 0u);
  EXPECT_EQ(progress.indexed, 3u);
  EXPECT_EQ(progress.inserted, 3u);
  EXPECT_EQ(query("SELECT count(DISTINCT file_id) FROM fingerprint WHERE algorithm='blake3'"), 2);

  batch = {fingerprint(ctx, lib("d.mp3"))};
  ASSERT_TRUE(commit.write(batch).ok());
  commit.settle();
  EXPECT_EQ(commit.in_flight(), 0u);
  EXPECT_EQ(progress.indexed, 4u);
  EXPECT_EQ(progress.write_transactions, 4u);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry"), 4);
}

TEST_F(IngestTest, BudgetOverrunHalvesTheChunk) {
  // Each read of this clock moves it by 1 ms: the writer's budget check (every
  // 1000 SQLite steps) sees time pass in proportion to the work done.
  storage::StorageConfig config;
  config.clock = std::make_shared<testing::TickingClock>();
  open(config);
  for (int i = 0; i < 300; ++i)
    write_file(lib("f" + std::to_string(i) + ".mp3"), std::to_string(i));
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> batch;
  for (int i = 0; i < 300; ++i)
    batch.push_back(fingerprint(ctx, lib("f" + std::to_string(i) + ".mp3")));
  IngestTuning tuning;
  tuning.clock = system_clock();
  ScanProgress progress;
  auto r = ingest_batch(ctx, batch, progress, tuning);
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(progress.inserted, 300u);
  EXPECT_EQ(progress.file_errors, 0u);
  EXPECT_LT(progress.largest_transaction, 256u);
  EXPECT_GT(progress.write_transactions, 2u);
  EXPECT_EQ(query("SELECT count(*) FROM file_entry"), 300);
}

TEST_F(IngestTest, RecordThatAloneOverrunsTheBudgetIsAFileError) {
  // A clock that moves on every read: the 1 ns budget is always overrun.
  storage::StorageConfig config;
  config.clock = std::make_shared<testing::TickingClock>();
  open(config);
  write_file(lib("a.mp3"), "a");
  write_file(lib("b.mp3"), "b");
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> batch = {fingerprint(ctx, lib("a.mp3")),
                                          fingerprint(ctx, lib("b.mp3"))};
  IngestTuning tuning;
  tuning.write_budget = std::chrono::nanoseconds(1);
  ScanProgress progress;
  ASSERT_TRUE(ingest_batch(ctx, batch, progress, tuning).ok());
  EXPECT_EQ(progress.file_errors, 2u);
  EXPECT_EQ(progress.error_text, "transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(query("SELECT count(*) FROM file_entry"), 0);
}

// A busy trigger on file_entry keeps a record's write past its budget; the
// writer's clock moves 1 ms a read until it freezes, so the write overruns
// until then. A record alone that overran was rolled back whole and is sent
// again; only when every try overruns is it the file's error.
TEST_F(IngestTest, RecordThatAloneOverranIsSentAgainAndOnlyGivenUpWhenEveryTryIs) {
  struct Case {
    const char* folder;
    int64_t moving_reads;  // clock reads before time stands still; -1: never
    bool stored;
    size_t rollbacks;
  };
  for (const Case& c : {Case{"once", 100, true, 1}, Case{"always", -1, false, 3}}) {
    SCOPED_TRACE(c.folder);
    auto clock = std::make_shared<corvale::testing::FreezingClock>();
    storage::StorageConfig config;
    config.clock = clock;
    open(config);
    const std::string rel = std::string(c.folder) + "/a.mp3";
    write_file(lib(rel), c.folder);
    ScanContext ctx = context_for(lib());
    std::vector<FingerprintedFile> batch = {fingerprint(ctx, lib(rel))};
    const int64_t entries_before = query("SELECT count(*) FROM file_entry");
    exec(
        "CREATE TRIGGER slow_entry AFTER INSERT ON file_entry BEGIN SELECT count(*) "
        "FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<3000000) "
        "SELECT i FROM c); END");
    IngestTuning tuning;
    tuning.clock = system_clock();
    ScanProgress progress;
    if (c.moving_reads >= 0) clock->freeze_after(c.moving_reads);
    ::testing::internal::CaptureStderr();
    auto r = ingest_batch(ctx, batch, progress, tuning);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << to_string(r.error());
    size_t rollbacks = 0;
    for (size_t at = log.find("rolled back"); at != std::string::npos;
         at = log.find("rolled back", at + 1))
      ++rollbacks;
    EXPECT_EQ(rollbacks, c.rollbacks);
    EXPECT_EQ(progress.file_errors, c.stored ? 0u : 1u);
    EXPECT_EQ(progress.inserted, c.stored ? 1u : 0u);
    EXPECT_EQ(progress.error_text,
              c.stored ? std::nullopt
                       : std::optional<std::string>(
                             "transaction exceeded its 50ms SQL budget; rolled back"));
    // An overrun changed nothing; the try that fit stored the file.
    EXPECT_EQ(query("SELECT count(*) FROM file_entry") - entries_before, c.stored ? 1 : 0);
    exec("DROP TRIGGER slow_entry");
  }
}

TEST_F(IngestTest, FilesGoneOrChangedBeforeCommit) {
  write_file(lib("gone1.mp3"), "1");
  write_file(lib("gone2.mp3"), "2");
  write_file(lib("moving.mp3"), "3");
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> batch = {fingerprint(ctx, lib("gone1.mp3")),
                                          fingerprint(ctx, lib("gone2.mp3")),
                                          fingerprint(ctx, lib("moving.mp3"))};
  unlink(lib("gone1.mp3").c_str());
  unlink(lib("gone2.mp3").c_str());
  write_file(lib("moving.mp3"), "changed once");
  std::vector<std::chrono::milliseconds> slept;
  IngestTuning tuning;
  tuning.sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  ScanProgress progress;
  ASSERT_TRUE(ingest_batch(ctx, batch, progress, tuning).ok());
  EXPECT_EQ(progress.file_errors, 2u);
  EXPECT_EQ(progress.change_retries, 1u);
  EXPECT_EQ(slept.size(), 5u);  // 50 ms in 10 ms slices
  EXPECT_EQ(progress.inserted, 1u);
  EXPECT_EQ(query("SELECT byte_size FROM file_entry"), 12);
  EXPECT_EQ(progress.notice_text, progress.error_text);
  EXPECT_NE(progress.error_text->find("filesystem error at " + lib("gone2.mp3")),
            std::string::npos);

  // With no retries allowed, a change at commit time is given up at once.
  write_file(lib("moving.mp3"), "fresh");
  ScanOptions none;
  none.max_change_retries = 0;
  ScanContext strict = context_for(lib(), none);
  batch = {fingerprint(strict, lib("moving.mp3"))};
  write_file(lib("moving.mp3"), "changed again");
  ScanProgress p2;
  ASSERT_TRUE(ingest_batch(strict, batch, p2, tuning).ok());
  EXPECT_EQ(p2.file_errors, 1u);
  EXPECT_EQ(p2.error_text,
            "file changed while fingerprinting or waiting for commit: " + lib("moving.mp3"));
}

TEST_F(IngestTest, CancelDuringBackOff) {
  write_file(lib("m.mp3"), "1");
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> batch = {fingerprint(ctx, lib("m.mp3"))};
  write_file(lib("m.mp3"), "22");
  int slices = 0;
  IngestTuning tuning;
  tuning.sleep = [&](std::chrono::milliseconds) {
    if (++slices == 2) ctx.cancel->store(true);
  };
  ScanProgress progress;
  auto r = ingest_batch(ctx, batch, progress, tuning);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<Cancelled>());
  EXPECT_EQ(slices, 2);
}

TEST_F(IngestTest, SameContentFileThatVanishedLosesItsDigestOnly) {
  write_file(lib("a.mp3"), "twin");
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> batch = {fingerprint(ctx, lib("a.mp3"))};
  ScanProgress progress;
  ASSERT_TRUE(ingest_batch(ctx, batch, progress).ok());
  write_file(lib("b.mp3"), "twin");
  auto b = fingerprint(ctx, lib("b.mp3"));
  ASSERT_TRUE(b.same_content && b.same_content->full_digest && b.full_digest);
  unlink(lib("a.mp3").c_str());
  batch = {b};
  ASSERT_TRUE(ingest_batch(ctx, batch, progress).ok());
  EXPECT_EQ(query("SELECT count(*) FROM fingerprint WHERE algorithm='blake3'"), 1);
}

}  // namespace
}  // namespace corvale::scan

namespace corvale::scan {
namespace {

using FingerprintStepTest = testing::CatalogueTest;

TEST_F(FingerprintStepTest, CommitRequestMakesAnUncommittedTwinVisible) {
  testing::write_file(lib("a.mp3"), "twins");
  testing::write_file(lib("b.mp3"), "twins");
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> pending = {fingerprint(ctx, lib("a.mp3"))};
  std::deque<SampleDigest> recent = {pending[0].sample_digest};
  int requests = 0;
  CommitRequest commit = [&]() -> Result<void, ScanError> {
    ++requests;
    ScanProgress progress;
    return ingest_batch(ctx, pending, progress);
  };
  auto b = fingerprint_file(ctx, lib("b.mp3"), MediaKind::Audio, 0, &commit, &recent);
  ASSERT_TRUE(b.ok()) << to_string(b.error());
  EXPECT_EQ(requests, 1);
  ASSERT_TRUE(b->same_content);
  EXPECT_EQ(b->same_content->path, lib("a.mp3"));
  EXPECT_TRUE(b->full_digest);
  EXPECT_EQ(b->same_content->full_digest, b->full_digest);

  // A commit request that gets no answer stops the walk.
  testing::write_file(lib("c.mp3"), "third");
  auto c0 = fingerprint(ctx, lib("c.mp3"));
  recent = {c0.sample_digest};
  CommitRequest gone = []() -> Result<void, ScanError> { return err(ScanError{WorkerStopped{}}); };
  testing::write_file(lib("d.mp3"), "third");
  EXPECT_EQ(
      to_string(fingerprint_file(ctx, lib("d.mp3"), MediaKind::Audio, 0, &gone, &recent).error()),
      "scan worker stopped unexpectedly");
}

// Several files fingerprinted together (one read lease for their lookups)
// give, in their order, what each gives alone: a twin found with its full
// digests, a missing file's error and a path outside the root's in place.
TEST_F(FingerprintStepTest, FilesTogetherGiveWhatEachGivesAlone) {
  testing::write_file(lib("a.mp3"), "twin content");
  testing::write_file(lib("b.mp3"), "twin content");
  testing::write_file(lib("c.mp3"), "solo");
  ScanContext ctx = context_for(lib());
  std::vector<FingerprintedFile> stored = {fingerprint(ctx, lib("a.mp3"))};
  ScanProgress progress;
  ASSERT_TRUE(ingest_batch(ctx, stored, progress).ok());

  const std::vector<FileToFingerprint> files = {{lib("b.mp3"), MediaKind::Audio},
                                                {lib("gone.mp3"), MediaKind::Audio},
                                                {lib("c.mp3"), MediaKind::Image},
                                                {"/elsewhere/x.mp3", MediaKind::Audio},
                                                {lib("a.mp3"), MediaKind::Video}};
  const auto together = fingerprint_files(ctx, files);
  ASSERT_EQ(together.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].path);
    auto alone = fingerprint_file(ctx, files[i].path, files[i].kind, 0, nullptr, nullptr);
    ASSERT_EQ(together[i].ok(), alone.ok());
    if (!alone.ok()) {
      EXPECT_EQ(to_string(together[i].error()), to_string(alone.error()));
      continue;
    }
    const FingerprintedFile& t = *together[i];
    EXPECT_EQ(t.path, alone->path);
    EXPECT_EQ(t.root_id, alone->root_id);
    EXPECT_EQ(t.scan_epoch, alone->scan_epoch);
    EXPECT_EQ(t.path_key, alone->path_key);
    EXPECT_TRUE(t.stamp == alone->stamp);
    EXPECT_EQ(t.sample_digest, alone->sample_digest);
    EXPECT_EQ(t.full_digest, alone->full_digest);
    EXPECT_EQ(t.media_kind, files[i].kind);
    ASSERT_EQ(t.same_content.has_value(), alone->same_content.has_value());
    if (t.same_content) {
      EXPECT_EQ(t.same_content->file_id, alone->same_content->file_id);
      EXPECT_EQ(t.same_content->full_digest, alone->same_content->full_digest);
    }
  }
  ASSERT_TRUE(together[0].ok());
  ASSERT_TRUE(together[0]->same_content);
  EXPECT_EQ(together[0]->same_content->path, lib("a.mp3"));
  EXPECT_TRUE(together[0]->full_digest);

  // Without a read connection every file that was read gets the storage
  // error; the one that could not be read keeps its own.
  storage::close_storage(storage());
  const auto closed = fingerprint_files(
      ctx, {{lib("c.mp3"), MediaKind::Audio}, {lib("gone.mp3"), MediaKind::Audio}});
  ASSERT_EQ(closed.size(), 2u);
  ASSERT_FALSE(closed[0].ok());
  EXPECT_TRUE(closed[0].error().is<StorageFailure>()) << to_string(closed[0].error());
  ASSERT_FALSE(closed[1].ok());
  EXPECT_FALSE(closed[1].error().is<StorageFailure>());
}

TEST_F(FingerprintStepTest, NestedRootsAndOwnRow) {
  testing::write_file(lib("A/B/C/x.mp3"), "x");
  ASSERT_TRUE(register_scan_root(storage(), lib("A/B")).ok());
  ScanContext ctx = context_for(lib("A"));
  auto rec = fingerprint(ctx, lib("A/B/C/x.mp3"));
  EXPECT_EQ(rec.root_path, lib("A/B"));
  EXPECT_EQ(rec.path_key, encode_path_blob("C/x.mp3"));
  EXPECT_EQ(rec.scan_epoch, 2);
  std::vector<FingerprintedFile> batch = {rec};
  ScanProgress progress;
  ASSERT_TRUE(ingest_batch(ctx, batch, progress).ok());
  // Its own row never matches; the same relative path under another root does.
  auto again = fingerprint(ctx, lib("A/B/C/x.mp3"));
  EXPECT_FALSE(again.same_content);
  testing::write_file(lib("Z/C/x.mp3"), "x");
  ScanContext other = context_for(lib("Z"));
  auto twin = fingerprint(other, lib("Z/C/x.mp3"));
  ASSERT_TRUE(twin.same_content);
  EXPECT_EQ(twin.path_key, rec.path_key);
  EXPECT_EQ(twin.same_content->path, lib("A/B/C/x.mp3"));
}

// The transaction size follows what the writes cost: towards as many files
// as fit in two fifths of the budget, never past the bounds, and halved
// (to at most half the overrunning write) after an overrun.
TEST(ChunkSizerTest, SizeFollowsTheMeasuredCost) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    microseconds per_file;
    size_t settles_at;
  };
  const Case cases[] = {
      {"cheap writes grow to the largest size", microseconds(1), ChunkSizer::kMaxChunk},
      {"100 us a file: 20 ms of the 50 ms budget", microseconds(100), 200},
      {"slow writes shrink to the smallest size", microseconds(20000), ChunkSizer::kMinChunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkSizer sizer(milliseconds(50));
    EXPECT_EQ(sizer.files(), kIngestChunk);
    for (int i = 0; i < 40; ++i) sizer.measured(sizer.files(), c.per_file * sizer.files());
    EXPECT_NEAR(static_cast<double>(sizer.files()), static_cast<double>(c.settles_at), 2.0);
    EXPECT_GE(sizer.files(), ChunkSizer::kMinChunk);
    EXPECT_LE(sizer.files(), ChunkSizer::kMaxChunk);
  }
  ChunkSizer sizer(milliseconds(50));
  sizer.measured(0, milliseconds(0));  // nothing written: no change
  EXPECT_EQ(sizer.files(), kIngestChunk);
  sizer.overran(256);
  EXPECT_EQ(sizer.files(), 128u);
  sizer.overran(10);  // a short tail chunk overran
  EXPECT_EQ(sizer.files(), 5u);
  sizer.overran(1);
  sizer.overran(1);
  EXPECT_EQ(sizer.files(), 1u);
}

}  // namespace
}  // namespace corvale::scan
