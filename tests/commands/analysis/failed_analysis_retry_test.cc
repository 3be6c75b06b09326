// retry_failed_analysis: what it re-queues and how each row changes, the
// progress refresh and its conditions, the wakes, the argument, and the
// batched re-queue of a library-wide failure.
#include "commands/analysis/failed_analysis_retry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_test_support.h"
#include "commands/partial_analysis.h"
#include "jobs/media_queue/failed_job_requeue.h"
#include "services/analysis/image_analysis.h"
#include "services/analysis/media_analysis_loop.h"
#include "services/semantic/service_task.h"
#include "worker/media_supervisor/sidecar_road.h"

namespace corvale::commands {
namespace {

using testing::AnalysisFixture;
using testing::kDigestA;
using testing::kDigestB;
using testing::query_int;

// An absent id becomes an explicit JSON null, so the key is present. The tests that pass an empty
// object cover the other spelling, with no key at all; both must mean the whole library.
json::Value media_arg(std::optional<int64_t> id) {
  json::Value a = json::Value::object();
  a.set("mediaId", id ? json::Value(*id) : json::Value());
  return a;
}

// The condition is pasted into the SQL as it stands, so it may hold several terms joined by AND.
// The count comes straight from the job table and does not depend on what the command answered.
int64_t count_jobs(AnalysisFixture& f, const std::string& where) {
  return query_int(f.storage, "SELECT count(*) FROM job WHERE " + where);
}

// Recorded deliveries of the library progress.
struct Deliveries {
  // The vector is shared with the sink, which holds its own pointer to it. The sink stays valid
  // even if the fixture's state outlives this object.
  std::shared_ptr<std::vector<records::LibraryProgress>> seen =
      std::make_shared<std::vector<records::LibraryProgress>>();
  // Create this before the call under test: deliveries made earlier are not recorded.
  explicit Deliveries(AnalysisFixture& f) {
    set_progress_sink(f.state,
                      [seen = seen](const records::LibraryProgress& p) { seen->push_back(p); });
  }
};

// The guard returned by lock() is a temporary that lives to the end of the statement, so the
// assignment is made while the lock is held.
void set_analysis_error(AnalysisFixture& f, std::optional<std::string> code) {
  f.state.progress->lock()->analysis_error = std::move(code);
}

// The warnings are the codes their passes declare, and only those: a code
// that merely begins like one is a failure of its own.
TEST(PartialAnalysis, IsTheCodesThePassesDeclare) {
  // The list names the constants of the passes instead of repeating their text, so renaming a code
  // in one place only makes the comparison below fail. The order counts too, because vectors
  // compare element by element.
  const std::vector<std::string_view> declared = {
      services::kImagePartialError, services::kMediaPartialError,
      services::semantic::kSemanticPartialError, worker::kSidecarTranslationsLost};
  EXPECT_EQ(std::vector<std::string_view>(kPartialAnalysisCodes.begin(), kPartialAnalysisCodes.end()),
            declared);
  for (std::string_view code : declared) EXPECT_TRUE(is_partial_analysis(std::string(code))) << code;
  // Near misses: the bare prefix, the prefix with an undeclared ending, a code of another family,
  // and a trailing space. They hold the match to the whole string.
  for (const char* other : {"analysis_partial_", "analysis_partial_x", "analysis_media_blocked",
                            "analysis_partial_image "})
    EXPECT_FALSE(is_partial_analysis(std::string(other))) << other;
  // No error at all is not a partial result either.
  EXPECT_FALSE(is_partial_analysis(std::nullopt));
}

TEST(RetryFailedAnalysis, NothingFailedLibraryWidePublishesAndWakes) {
  // The two codes named here must survive the refresh, even analysis_partial, which begins like a
  // declared warning. The remaining round uses analysis_partial_media, a declared one, and expects
  // it to be cleared.
  for (const char* kept : {"", "analysis_media_blocked", "analysis_partial"}) {
    AnalysisFixture f;
    Deliveries delivered(f);
    const std::string code = *kept ? kept : "analysis_partial_media";
    set_analysis_error(f, code);
    // Both numbers are read before the call, since the checks below are about the change the call
    // makes.
    const uint64_t sequence = f.progress().sequence;
    const uint64_t generation = f.state.library_generation->load();

    EXPECT_EQ(f.call("retry_failed_analysis", json::Value::object()), "ok 0") << code;
    ASSERT_EQ(delivered.seen->size(), 1u) << code;
    const records::LibraryProgress& p = delivered.seen->back();
    // The refresh takes exactly one sequence number and leaves the library generation alone, both
    // in the record delivered and in the state.
    EXPECT_EQ(p.sequence, sequence + 1);
    EXPECT_EQ(p.generation, generation);
    EXPECT_EQ(f.state.library_generation->load(), generation);
    EXPECT_EQ(p.analysis_error, *kept ? std::optional<std::string>(code) : std::nullopt);
    // A zero wait only asks whether the wake has been given. That is enough here, because the
    // command has already answered by then.
    EXPECT_TRUE(f.media_wake->wait_for(std::chrono::nanoseconds(0)));
    EXPECT_TRUE(f.translation_wake->wait_for(std::chrono::nanoseconds(0)));
  }
}

TEST(RetryFailedAnalysis, AMediaItemWithoutFailuresPublishesNothingButWakes) {
  AnalysisFixture f;
  Deliveries delivered(f);
  set_analysis_error(f, "analysis_partial_media");
  const int64_t media = f.media();
  // Neither job qualifies: the first belongs to the item but is done, the second is failed but
  // belongs to another item.
  f.speech_job(f.file(media, "done"), "done", kDigestA);
  f.speech_job(f.file(f.media(), "other item"), "failed", kDigestA);
  const uint64_t sequence = f.progress().sequence;

  // 9999 is the id of no media item. It is treated like an item without failures and answers 0,
  // not an error.
  for (int64_t id : {media, int64_t{9999}}) {
    EXPECT_EQ(f.call("retry_failed_analysis", media_arg(id)), "ok 0");
    // A partial warning is set, yet nothing is delivered and the sequence stands still. With a
    // media id and nothing re-queued, the refresh is left out; the library-wide call above
    // publishes even at 0.
    EXPECT_TRUE(delivered.seen->empty());
    EXPECT_EQ(f.progress().sequence, sequence);
    EXPECT_TRUE(f.media_wake->wait_for(std::chrono::nanoseconds(0)));
    EXPECT_TRUE(f.translation_wake->wait_for(std::chrono::nanoseconds(0)));
  }
  EXPECT_EQ(count_jobs(f, "state='failed'"), 1);
}

TEST(RetryFailedAnalysis, RequeuesTheSelectionOfOneItemUnderTheCurrentDigest) {
  AnalysisFixture f;
  Deliveries delivered(f);
  // With a current digest set, a failed speech job is taken only if its payload carries that
  // digest. Translation jobs have the payload {} here and are taken without one.
  f.digest->replace(kDigestA);
  const int64_t media = f.media();
  const int64_t file = f.file(media, "track.flac");
  // Two failed jobs of one stage on the same file are possible because the fixture ends each key
  // with a running number. Both must be re-queued, not one per file.
  const int64_t en = f.translation_job(file, "failed");
  const int64_t ko = f.translation_job(file, "failed");
  const int64_t speech = f.speech_job(file, "failed", kDigestA);
  // Each of the next three jobs breaks one condition: an older digest, the state blocked instead
  // of failed, and a file of another item.
  const int64_t old_digest = f.speech_job(f.file(media, "second.flac"), "failed", kDigestB);
  const int64_t blocked = f.speech_job(f.file(media, "third.flac"), "blocked", kDigestA);
  const int64_t elsewhere = f.speech_job(f.file(f.media(), "other.flac"), "failed", kDigestA);

  // 3 is the two translation jobs and the one speech job under the current digest.
  EXPECT_EQ(f.call("retry_failed_analysis", media_arg(media)), "ok 3");
  const std::string requeued_ids =
      std::to_string(en) + "," + std::to_string(ko) + "," + std::to_string(speech);
  // The fixture inserts attempts 3, the error 'boom', next_attempt_ms 123 and fencing token 7. A
  // re-queue resets the first three, raises the token from 7 to 8 and keeps the payload.
  EXPECT_EQ(count_jobs(f, "id IN (" + requeued_ids +
                              ") AND state='queued' AND attempts=0 AND lease_owner IS NULL AND "
                              "lease_until_ms IS NULL AND error_code IS NULL AND "
                              "next_attempt_ms=0 AND fencing_token=8 AND payload_json<>''"),
            3);
  // Attempts still 3 and token still 7 show that these rows were not written at all, not merely
  // that they ended in the same state.
  for (int64_t id : {old_digest, elsewhere})
    EXPECT_EQ(count_jobs(f, "id=" + std::to_string(id) +
                                " AND state='failed' AND attempts=3 AND "
                                "fencing_token=7"),
              1);
  EXPECT_EQ(count_jobs(f, "id=" + std::to_string(blocked) + " AND state='blocked'"), 1);
  EXPECT_EQ(delivered.seen->size(), 1u);

  // A second retry finds nothing; without a digest the older one goes too.
  EXPECT_EQ(f.call("retry_failed_analysis", media_arg(media)), "ok 0");
  // A fresh fixture whose digest slot was never filled. One job names a digest and one has none in
  // its payload; they belong to different items, and the null id takes both, hence 2.
  AnalysisFixture g;
  const int64_t file_g = g.file(g.media(), "x");
  g.speech_job(file_g, "failed", kDigestB);
  g.speech_job(g.file(g.media(), "y"), "failed", std::nullopt);
  EXPECT_EQ(g.call("retry_failed_analysis", media_arg(std::nullopt)), "ok 2");
}

TEST(RetryFailedAnalysis, ABrokenProgressLockSkipsOnlyTheRefresh) {
  AnalysisFixture f;
  Deliveries delivered(f);
  f.speech_job(f.file(f.media(), "x"), "failed", kDigestA);
  // From here on the progress cannot be locked in the normal way. The job update and the wakes
  // must not depend on it, so the answer is still 1 and only the delivery is missing.
  f.state.progress->poison();
  EXPECT_EQ(f.call("retry_failed_analysis", json::Value::object()), "ok 1");
  EXPECT_TRUE(delivered.seen->empty());
  EXPECT_TRUE(f.media_wake->wait_for(std::chrono::nanoseconds(0)));
  EXPECT_TRUE(f.translation_wake->wait_for(std::chrono::nanoseconds(0)));
}

TEST(RetryFailedAnalysis, ABadMediaIdIsRefusedBeforeAnything) {
  AnalysisFixture f;
  f.speech_job(f.file(f.media(), "x"), "failed", kDigestA);
  // A string, a fraction and a boolean: each is refused as an argument, and none is converted to a
  // number.
  for (json::Value bad : {json::Value("7"), json::Value(1.5), json::Value(true)}) {
    json::Value args = json::Value::object();
    args.set("mediaId", std::move(bad));
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(
        f.call("retry_failed_analysis", std::move(args)).rfind("err invalid args `mediaId`", 0),
        0u);
  }
  // The job is still failed and no wake was given, so the refusal came before the write and the
  // signals.
  EXPECT_EQ(count_jobs(f, "state='failed'"), 1);
  EXPECT_FALSE(f.media_wake->wait_for(std::chrono::nanoseconds(0)));
}

TEST(RetryFailedAnalysis, AFailedWriteAnswersTheStorageErrorAndWakesNothing) {
  AnalysisFixture f;
  // Closing the storage first makes the command's own write fail, which takes the error path
  // without any special hook.
  storage::close_storage(f.storage);
  EXPECT_EQ(f.call("retry_failed_analysis", json::Value::object()).rfind("err STORAGE_ERROR: ", 0),
            0u);
  EXPECT_FALSE(f.media_wake->wait_for(std::chrono::nanoseconds(0)));
}

// The first batch commits, the second fails: the committed jobs stay
// queued and are announced, the answer is the failure.
TEST(RetryFailedAnalysis, ABatchThatFailsKeepsTheEarlierBatchesAndWakesForThem) {
  AnalysisFixture f;
  Deliveries delivered(f);
  const int64_t file = f.file(f.media(), "x");
  // 600 jobs need more than one batch of 500. They can share one file, since every key is
  // different.
  for (int i = 0; i < 600; ++i) f.translation_job(file, "failed");
  // The trigger runs before each row's update and counts the rows already queued. The 500th update
  // sees 499 and passes; the 501st sees 500 and aborts. If all 600 went in one transaction, the
  // abort would undo them all and leave 0 queued, not 500.
  testing::exec_write(f.storage,
                      "CREATE TRIGGER stop_second_batch BEFORE UPDATE ON job WHEN (SELECT "
                      "count(*) FROM job WHERE state='queued')>=500 BEGIN SELECT "
                      "RAISE(ABORT,'stopped'); END");
  EXPECT_EQ(f.call("retry_failed_analysis", json::Value::object()),
            "err STORAGE_ERROR: SQLite: stopped");
  EXPECT_EQ(count_jobs(f, "state='queued'"), 500);
  // The jobs of the committed batch are real work, so the refresh and both wakes happen although
  // the answer is an error.
  EXPECT_EQ(delivered.seen->size(), 1u);
  EXPECT_TRUE(f.media_wake->wait_for(std::chrono::nanoseconds(0)));
  EXPECT_TRUE(f.translation_wake->wait_for(std::chrono::nanoseconds(0)));
}

// A library-wide failure: far more jobs than one batch.
TEST(RetryFailedAnalysis, TwentyThousandFailedJobsAreAllRequeuedInBatches) {
  AnalysisFixture f;
  f.digest->replace(kDigestA);
  // 10000 items with one file each, and a speech and a translation job per file, make 20000 jobs.
  // Appending the id to paths and keys keeps them distinct. Plain SQL replaces the fixture's
  // helpers, which would need several statements per job.
  testing::exec_write(
      f.storage,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000)"
      " INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms)"
      " SELECT 'audio','t','t',1,1 FROM n;"
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id," +
          std::to_string(f.root) +
          ",CAST('f'||id AS BLOB),CAST('f'||id AS BLOB),'f',1,1 FROM media_item;"
          "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json)"
          " SELECT 'audio:'||id,id,1,'audio','failed',json_object('config_digest','" +
          kDigestA +
          "') FROM file_entry UNION ALL SELECT 'translate:'||id,id,1,'translate','failed','{}'"
          " FROM file_entry;");
  // This calls the database function directly, so the count and the error can be checked apart
  // from the command's answer.
  auto outcome = testing::await_value(jobs::requeue_failed_jobs_db(f.storage, kDigestA, std::nullopt));
  EXPECT_FALSE(outcome.error.has_value());
  EXPECT_EQ(outcome.requeued, 20000);
  // The insert names no fencing token. As every re-queue adds one, a token of 1 on all rows shows
  // that no job was taken by two batches.
  EXPECT_EQ(count_jobs(f, "state='queued' AND fencing_token=1"), 20000);
  EXPECT_EQ(f.call("analysis_failures"), "ok {\"count\":0,\"files\":[]}");
}

}  // namespace
}  // namespace corvale::commands
