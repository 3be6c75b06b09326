#include "translation/stage/queue_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/await_task.h"
#include "translation/stage/config_digest.h"
#include "translation_catalogue.h"

namespace corvale::translation::stage {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;
using testing::kNow;
using testing::MediaSpec;

const std::string kRev = "r+prompt2";

struct JobSpec {
  std::string state = "queued";
  std::string target = "ko";
  std::string rev = kRev;
  int64_t attempts = 0;
  std::optional<std::string> error{};
  int64_t priority = 0;
  int64_t token = 0;
};

// One job row as read back.
struct JobRow {
  std::string state;
  int64_t priority = 0;
  int64_t attempts = 0;
  int64_t token = 0;
  int64_t next_attempt_ms = 0;
  std::string error;  // "NULL" when none
  std::string lease;  // owner:until, "NULL" when none
};

class QueueSteps : public testing::TranslationCatalogue {
 protected:
  // A translate job of `file` (or of no file); running jobs hold a lease.
  int64_t add_tj(std::optional<int64_t> file, const JobSpec& s = {}) {
    const std::string n = std::to_string(++jobs_);
    const bool running = s.state == "running";
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,state,attempts,"
        "lease_owner,lease_until_ms,fencing_token,next_attempt_ms,error_code,payload_json) "
        "VALUES(" +
        sql_text("translate:" + n + ":" + s.target + ":" + s.rev) + "," + testing::opt_sql(file) +
        ",1,'translate'," + std::to_string(s.priority) + "," + sql_text(s.state) + "," +
        std::to_string(s.attempts) + "," + (running ? "'owner'" : "NULL") + "," +
        (running ? std::to_string(kNow + 60'000) : "NULL") + "," + std::to_string(s.token) +
        ",77," + (s.error ? sql_text(*s.error) : "NULL") + "," +
        sql_text(R"({"config_digest":"d","target":")" + s.target + R"(","model_revision":")" +
                 s.rev + R"(","audio_job":)" + n + "}") +
        ")");
    return query("SELECT max(id) FROM job");
  }

  JobRow row(int64_t id) {
    const std::string where = " FROM job WHERE id=" + std::to_string(id);
    JobRow r;
    const std::vector<std::string> states = {"queued", "running", "paused",   "blocked",
                                             "done",   "failed",  "cancelled"};
    for (const auto& s : states) {
      if (query("SELECT state=" + sql_text(s) + where)) r.state = s;
    }
    r.priority = query("SELECT priority" + where);
    r.attempts = query("SELECT attempts" + where);
    r.token = query("SELECT fencing_token" + where);
    r.next_attempt_ms = query("SELECT next_attempt_ms" + where);
    r.error = query("SELECT error_code IS NULL" + where)               ? "NULL"
              : query("SELECT error_code='not_wanted'" + where)        ? "not_wanted"
              : query("SELECT error_code='attempt_budget'" + where)    ? "attempt_budget"
                                                                       : "other";
    r.lease = query("SELECT lease_owner IS NULL AND lease_until_ms IS NULL" + where) ? "NULL"
                                                                                    : "held";
    return r;
  }

  int64_t count(const std::string& where) {
    return query("SELECT count(*) FROM job WHERE " + where);
  }

  void set_wanted(int64_t media, int64_t wanted) {
    exec("UPDATE media_item SET subtitle_wanted=" + std::to_string(wanted) +
         " WHERE id=" + std::to_string(media));
  }

  uint64_t commits() const { return catalogue_token(storage()).commits; }

  template <class T>
  static T ok(Result<T, storage::StorageError> r) {
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? std::move(r).value() : T{};
  }

  uint64_t raise(int64_t media) {
    return ok(await_on_runtime(prioritize_media_translation(storage(), media)));
  }
  Result<uint64_t, storage::StorageError> sync() {
    return await_on_runtime(sync_wanted_translation_jobs(storage()));
  }
  uint64_t cancel_stale(std::optional<std::string> rev, std::vector<std::string> targets) {
    return ok(await_on_runtime(cancel_stale_translation_jobs(storage(), rev, targets)));
  }
  uint64_t retry(std::string rev, std::vector<std::string> targets) {
    return ok(await_on_runtime(retry_failed_translation_jobs(storage(), rev, targets)));
  }

  int64_t jobs_ = 0;
};

TEST_F(QueueSteps, RaiseTakesOnlyQueuedJobsOfTheMediaBelowTheTop) {
  const int64_t media = add_media();
  const int64_t f1 = add_file(media);
  const int64_t f2 = add_file(media);
  const int64_t other = add_file(add_media());
  const int64_t low = add_tj(f1);
  const int64_t second = add_tj(f2, {.priority = 5});
  const int64_t top = add_tj(f1, {.priority = 100});
  const int64_t running = add_tj(f1, {.state = "running"});
  const int64_t failed = add_tj(f2, {.state = "failed"});
  const int64_t elsewhere = add_tj(other);
  const int64_t audio = add_audio_job(f1, 1, "queued");

  EXPECT_EQ(raise(media), 2u);
  EXPECT_EQ(row(low).priority, 100);
  EXPECT_EQ(row(second).priority, 100);
  EXPECT_EQ(row(top).priority, 100);
  for (const int64_t id : {running, failed, elsewhere, audio}) EXPECT_EQ(row(id).priority, 0) << id;

  // Nothing left to raise; a media item without queued jobs raises nothing.
  EXPECT_EQ(raise(media), 0u);
  EXPECT_EQ(raise(add_media()), 0u);
}

TEST_F(QueueSteps, WantedSyncWorksThroughALargeLibraryInPassesOf256) {
  const int64_t media = add_media({.wanted = 0});
  const int64_t file = add_file(media);
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) SELECT "
      "'translate:bulk:'||i," +
      std::to_string(file) + ",1,'translate','{}' FROM n");
  const uint64_t before = commits();
  auto last = sync();
  ASSERT_TRUE(last.ok()) << storage::to_string(last.error());
  EXPECT_EQ(*last, 88u);
  EXPECT_EQ(commits() - before, 3u);  // 256, 256, 88
  EXPECT_EQ(count("state='cancelled' AND error_code='not_wanted'"), 600);
}

TEST_F(QueueSteps, WantedSyncPassCountsTheLargerStatementNotTheSum) {
  const int64_t gone = add_file(add_media({.wanted = 0}));
  const int64_t back_media = add_media();
  const int64_t back = add_file(back_media);
  for (int i = 0; i < 300; ++i) add_tj(gone);
  for (int i = 0; i < 10; ++i) add_tj(back, {.state = "cancelled", .error = "not_wanted"});
  const uint64_t before = commits();
  auto last = sync();
  ASSERT_TRUE(last.ok()) << storage::to_string(last.error());
  EXPECT_EQ(*last, 44u);
  EXPECT_EQ(commits() - before, 2u);
  EXPECT_EQ(count("state='cancelled' AND error_code='not_wanted'"), 300);
  EXPECT_EQ(count("state='queued'"), 10);
}

TEST_F(QueueSteps, WantedSyncGivesBackTheRunningAttemptAndRequeuesWhenWantedAgain) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  const int64_t run2 = add_tj(file, {.state = "running", .attempts = 2, .token = 4});
  const int64_t run0 = add_tj(file, {.state = "running", .attempts = 0, .token = 1});
  const int64_t queued = add_tj(file, {.attempts = 3});
  const int64_t stale = add_tj(file, {.state = "cancelled", .attempts = 1});
  const int64_t done = add_tj(file, {.state = "done"});
  const int64_t fileless = add_tj(std::nullopt);
  const int64_t fileless_cancelled =
      add_tj(std::nullopt, {.state = "cancelled", .error = "not_wanted"});

  set_wanted(media, 0);
  EXPECT_EQ(ok(sync()), 3u);
  // The holder keeps its lease columns and token; its next lease check
  // fails on the state.
  const JobRow r2 = row(run2);
  EXPECT_EQ(r2.state, "cancelled");
  EXPECT_EQ(r2.error, "not_wanted");
  EXPECT_EQ(r2.attempts, 1);
  EXPECT_EQ(r2.token, 4);
  EXPECT_EQ(r2.lease, "held");
  EXPECT_EQ(row(run0).attempts, 0);
  EXPECT_EQ(row(queued).attempts, 3);
  EXPECT_EQ(row(stale).error, "NULL");
  EXPECT_EQ(row(done).state, "done");
  EXPECT_EQ(row(fileless).state, "queued");

  set_wanted(media, 1);
  EXPECT_EQ(ok(sync()), 3u);
  const JobRow back = row(run2);
  EXPECT_EQ(back.state, "queued");
  EXPECT_EQ(back.error, "NULL");
  EXPECT_EQ(back.attempts, 1);
  EXPECT_EQ(back.token, 5);
  EXPECT_EQ(back.next_attempt_ms, 0);
  EXPECT_EQ(back.lease, "NULL");
  EXPECT_EQ(row(queued).state, "queued");
  EXPECT_EQ(row(queued).attempts, 3);
  // Cancelled by a configuration change: only the retry brings it back.
  EXPECT_EQ(row(stale).state, "cancelled");
  EXPECT_EQ(row(fileless_cancelled).state, "cancelled");
  EXPECT_EQ(ok(sync()), 0u);
}

// The clock stands still until the catalogue has committed `arm_at`
// transactions; from then on every reading is 60 ms after the last, so the
// next write transaction overruns its 50 ms budget.
class JumpAfterCommits final : public Clock {
 public:
  int64_t now_ms() const override { return kNow; }
  Monotonic monotonic() const override {
    const auto* c = commits.load();
    if (c == nullptr || c->load() < arm_at.load()) {
      return Monotonic(std::chrono::milliseconds(ms_.load()));
    }
    return Monotonic(std::chrono::milliseconds(ms_ += 60));
  }
  std::atomic<const std::atomic<uint64_t>*> commits{nullptr};
  std::atomic<uint64_t> arm_at{UINT64_MAX};

 private:
  mutable std::atomic<int64_t> ms_{1'000'000};
};

class QueueStepsBudget : public QueueSteps {
 protected:
  QueueStepsBudget() { clock_ = jumper_; }
  std::shared_ptr<JumpAfterCommits> jumper_ = std::make_shared<JumpAfterCommits>();
};

TEST_F(QueueStepsBudget, AnOverrunPassRollsBackAloneAndEndsTheSync) {
  const int64_t file = add_file(add_media({.wanted = 0}));
  for (int i = 0; i < 600; ++i) add_tj(file);
  jumper_->commits = storage().engine().commits.get();
  jumper_->arm_at = commits() + 1;  // the second pass overruns
  auto last = sync();
  jumper_->arm_at = UINT64_MAX;
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(storage::to_string(last.error()),
            "transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(count("state='cancelled'"), 256);
  EXPECT_EQ(count("state='queued'"), 344);
}

TEST_F(QueueSteps, CancelStaleChangesOnlyTheStateOfJobsOutsideTheConfiguration) {
  const int64_t file = add_file(add_media());
  const int64_t current = add_tj(file);
  const int64_t other_target = add_tj(file, {.target = "en"});
  const int64_t other_rev = add_tj(file, {.state = "running", .rev = "old+prompt2"});
  const int64_t done_old = add_tj(file, {.state = "done", .rev = "old+prompt2"});
  const int64_t failed_old = add_tj(file, {.state = "failed", .rev = "old+prompt2"});
  exec(
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) VALUES"
      "('translate:norev:ko'," +
      std::to_string(file) + ",1,'translate','{\"target\":\"ko\"}'),('translate:norev:en'," +
      std::to_string(file) + ",1,'translate','{\"target\":\"en\"}')");
  const int64_t no_rev_en = query("SELECT max(id) FROM job");
  const int64_t no_rev_ko = no_rev_en - 1;
  const int64_t audio = add_audio_job(file, 1, "queued");

  EXPECT_EQ(cancel_stale(kRev, {"ko"}), 3u);
  for (const int64_t id : {other_target, other_rev, no_rev_en}) EXPECT_EQ(row(id).state, "cancelled");
  for (const int64_t id : {current, no_rev_ko, audio}) EXPECT_EQ(row(id).state, "queued") << id;
  EXPECT_EQ(row(done_old).state, "done");
  EXPECT_EQ(row(failed_old).state, "failed");
  const JobRow held = row(other_rev);
  EXPECT_EQ(held.lease, "held");
  EXPECT_EQ(held.token, 0);
  EXPECT_EQ(held.next_attempt_ms, 77);
}

TEST_F(QueueSteps, CancelStaleWithoutRevisionOrTargetsCancelsEveryWaitingJob) {
  const int64_t file = add_file(add_media());
  struct Case {
    std::optional<std::string> rev;
    std::vector<std::string> targets;
  };
  for (const Case& c : {Case{std::nullopt, {"ko"}}, Case{kRev, {}}}) {
    exec("DELETE FROM job");
    const int64_t queued = add_tj(file, {.attempts = 2, .error = "worker_crash", .token = 3});
    const int64_t running = add_tj(file, {.state = "running", .attempts = 1, .token = 2});
    const int64_t blocked = add_tj(file, {.state = "blocked"});
    EXPECT_EQ(cancel_stale(c.rev, c.targets), 2u);
    const JobRow q = row(queued);
    EXPECT_EQ(q.state, "cancelled");
    EXPECT_EQ(q.error, "other");
    EXPECT_EQ(q.attempts, 2);
    EXPECT_EQ(q.token, 3);
    const JobRow r = row(running);
    EXPECT_EQ(r.state, "cancelled");
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.lease, "held");
    EXPECT_EQ(row(blocked).state, "blocked");
  }
}

TEST_F(QueueSteps, RetryRequeuesFailedJobsOfTheConfigurationWithAFreshBudget) {
  const int64_t file = add_file(add_media());
  const int64_t budget =
      add_tj(file, {.state = "failed", .attempts = 5, .error = "attempt_budget", .token = 6});
  const int64_t blocked = add_tj(file, {.state = "blocked", .target = "en"});
  const int64_t cancelled = add_tj(file, {.state = "cancelled", .attempts = 1});
  const int64_t not_wanted = add_tj(file, {.state = "cancelled", .error = "not_wanted"});
  const int64_t old_rev = add_tj(file, {.state = "failed", .rev = "old+prompt2", .error = "x"});
  const int64_t other_target = add_tj(file, {.state = "failed", .target = "zh", .error = "x"});
  const int64_t done = add_tj(file, {.state = "done"});

  EXPECT_EQ(retry(kRev, {"ko", "en"}), 3u);
  const JobRow r = row(budget);
  EXPECT_EQ(r.state, "queued");
  EXPECT_EQ(r.attempts, 0);
  EXPECT_EQ(r.token, 7);
  EXPECT_EQ(r.next_attempt_ms, 0);
  EXPECT_EQ(r.error, "NULL");
  EXPECT_EQ(r.lease, "NULL");
  EXPECT_EQ(row(blocked).state, "queued");
  EXPECT_EQ(row(cancelled).state, "queued");
  EXPECT_EQ(row(not_wanted).state, "cancelled");
  EXPECT_EQ(row(old_rev).state, "failed");
  EXPECT_EQ(row(other_target).state, "failed");
  EXPECT_EQ(row(done).state, "done");
  EXPECT_EQ(retry(kRev, {}), 0u);
}

TEST_F(QueueSteps, ReadyRuleGoesThroughTheSettingsStore) {
  const json::Value rule = translation_config_json(true, kRev, {"ko", "en"});
  auto stored = await_on_runtime(store_translation_ready_rule(storage(), rule));
  ASSERT_TRUE(stored.ok()) << storage::to_string(stored.error());
  EXPECT_EQ(query("SELECT value_json=" +
                  sql_text(R"({"revision":"r+prompt2","targets":["ko","en"]})") +
                  " FROM app_setting WHERE key='translation.ready_rule'"),
            1);

  json::Value::Array many;
  for (int i = 0; i < 4000; ++i) many.emplace_back("ko");
  auto refused = await_on_runtime(store_translation_ready_rule(storage(), json::Value(many)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), storage::Refusal{"INVALID_SETTING"});
}

class Enqueue : public QueueSteps {
 protected:
  // A wanted file with a done audio job, so every target makes one job.
  int64_t transcribed() {
    const int64_t file = add_file(add_media());
    return add_audio_job(file, 1, "done");
  }
  Result<uint64_t, storage::StorageError> enqueue(std::vector<int64_t> ids) {
    return await_on_runtime(enqueue_translation_for_jobs(
        storage(), std::move(ids), kRev, translation_target_digests(kRev, {"ko", "en"}), 0));
  }
};

TEST_F(Enqueue, EachJobQueuesItsOwnFileAndMissingJobsAreSkipped) {
  const int64_t a = transcribed();
  transcribed();  // never named
  const int64_t c = transcribed();
  const int64_t fileless = add_job("x:1", std::nullopt, 1, "audio", "done");
  auto added = enqueue({a, 999'999, fileless, c});
  ASSERT_TRUE(added.ok()) << storage::to_string(added.error());
  EXPECT_EQ(*added, 4u);
  EXPECT_EQ(translate_keys().size(), 4u);
  EXPECT_EQ(count("stage='translate' AND file_id=(SELECT file_id FROM job WHERE id=" +
                  std::to_string(a) + ")"),
            2);
  EXPECT_EQ(ok(enqueue({a, c})), 0u);  // the keys exist
}

TEST_F(Enqueue, AFailureInALaterJobRollsBackTheEarlierOnes) {
  const int64_t a = transcribed();
  const int64_t b = transcribed();
  const int64_t c = transcribed();
  exec("CREATE TRIGGER refuse_third BEFORE INSERT ON job WHEN NEW.file_id=(SELECT file_id FROM "
       "job WHERE id=" +
       std::to_string(c) + ") BEGIN SELECT RAISE(ABORT,'refused'); END");
  auto added = enqueue({a, b, c});
  ASSERT_FALSE(added.ok());
  EXPECT_NE(storage::to_string(added.error()).find("refused"), std::string::npos);
  EXPECT_TRUE(translate_keys().empty());
}

}  // namespace
}  // namespace corvale::translation::stage
