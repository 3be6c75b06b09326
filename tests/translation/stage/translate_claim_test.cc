#include "translation/stage/translate_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "storage/statement.h"
#include "translation/stage/translate_commit.h"
#include "translation/stage/translate_pick.h"
#include "translation_catalogue.h"

namespace corvale::translation::stage {
namespace {

using corvale::testing::sql_text;
using testing::ArmedClock;
using testing::kNow;
using testing::MediaSpec;

const std::string kRev = "r+prompt2";
const std::string kDigest(64, 'd');

class Claim : public testing::TranslationCatalogue {
 protected:
  // A translate job of `file` at revision 1.
  int64_t add_tj(int64_t file, const std::string& state = "queued", int64_t priority = 0,
                 int64_t next_attempt_ms = 0, const std::string& target = "ko") {
    const std::string n = std::to_string(++jobs_);
    const bool running = state == "running";
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,state,lease_owner,"
        "lease_until_ms,next_attempt_ms,payload_json) VALUES(" +
        sql_text("translate:" + std::to_string(file) + ":1:" + n + ":" + target + ":" + kRev) +
        "," + std::to_string(file) + ",1,'translate'," + std::to_string(priority) + "," +
        sql_text(state) + "," + (running ? "'old-owner'" : "NULL") + "," +
        (running ? std::to_string(kNow) : "NULL") + "," + std::to_string(next_attempt_ms) + "," +
        sql_text(R"({"config_digest":")" + kDigest + R"(","target":")" + target +
                 R"(","model_revision":")" + kRev + R"(","audio_job":)" + n + "}") +
        ")");
    return query("SELECT max(id) FROM job");
  }

  // An audio media item with one present file.
  int64_t track(std::optional<int64_t> work, std::optional<int64_t> number, int64_t wanted = 1,
                std::optional<int64_t> wanted_ms = std::nullopt) {
    const int64_t media = add_media({.work_id = work, .wanted = wanted, .wanted_ms = wanted_ms});
    if (number) {
      exec("UPDATE media_item SET track_number=" + std::to_string(*number) +
           " WHERE id=" + std::to_string(media));
    }
    return add_file(media);
  }

  TranslateClaimRequest request(int64_t focus = 0) const {
    TranslateClaimRequest r;
    r.model_revision = kRev;
    r.targets_json = R"(["ko"])";
    r.lease_owner = "translate:1:1";
    r.now_ms = kNow;
    r.lease_until_ms = kNow + kTranslateLeaseMs;
    r.focus_media_id = focus;
    return r;
  }

  Result<std::optional<ClaimedTranslateJob>, storage::StorageError> try_claim(
      const TranslateClaimRequest& r) {
    return storage::write_transaction(storage(), [r](sqlite3* db) {
             return claim_translate_job(db, r);
           }).wait();
  }

  std::optional<ClaimedTranslateJob> claim(const TranslateClaimRequest& r) {
    auto got = try_claim(r);
    EXPECT_TRUE(got.ok()) << storage::to_string(got.error());
    return got.ok() ? *got : std::nullopt;
  }

  // The files of the jobs claimed one after another until none is left.
  std::vector<int64_t> claim_order(const TranslateClaimRequest& r) {
    std::vector<int64_t> files;
    while (auto job = claim(r)) files.push_back(job->file_id);
    return files;
  }

  std::string job_text(int64_t id, const std::string& column) {
    auto r = storage::write_transaction(
                 storage(),
                 [id, column](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   auto st = TRY(storage::Statement::prepare(
                       db, "SELECT coalesce(CAST(" + column + " AS TEXT),'NULL') FROM job WHERE id=" +
                               std::to_string(id)));
                   if (!TRY(st.step())) return std::string("no row");
                   return st.text(0);
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    return r.ok() ? *r : storage::to_string(r.error());
  }

  std::string job_row(int64_t id) {
    std::string out;
    for (const char* c : {"state", "lease_owner", "lease_until_ms", "fencing_token", "attempts",
                          "error_code", "progress_total", "progress_done"}) {
      out += job_text(id, c) + "|";
    }
    return out;
  }

  int64_t jobs_ = 0;
};

TEST_F(Claim, PausedTargetsAndDueTimeDecideWhetherAJobIsReady) {
  const int64_t file = track(std::nullopt, std::nullopt);
  const int64_t later = add_tj(file, "queued", 0, kNow + 1);
  const int64_t due = add_tj(file, "queued", 0, kNow);

  set_setting("subtitles.paused", "true");
  const std::string before = job_row(due);
  EXPECT_EQ(claim(request()), std::nullopt);
  EXPECT_EQ(job_row(due), before);
  set_setting("subtitles.paused", "false");

  auto none = request();
  none.targets_json = "[]";
  EXPECT_EQ(claim(none), std::nullopt);

  auto job = claim(request());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job_id, due);
  EXPECT_EQ(claim(request()), std::nullopt);  // `later` is one millisecond away
  auto next = request();
  next.now_ms = kNow + 1;
  ASSERT_TRUE(claim(next));
  EXPECT_EQ(job_text(later, "state"), "running");
}

TEST_F(Claim, AClaimLeasesTheJobAndReturnsItsRecord) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  const int64_t id = add_tj(file);
  exec("UPDATE job SET attempts=3,fencing_token=7,error_code='worker_crash' WHERE id=" +
       std::to_string(id));
  auto job = claim(request());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->stage, "translate");
  EXPECT_EQ(job->job_id, id);
  EXPECT_EQ(job->fencing_token, 8);
  EXPECT_EQ(job->attempts, 4);  // no limit here; the runner refuses it
  EXPECT_EQ(job->lease_owner, "translate:1:1");
  EXPECT_EQ(job->lease_until_ms, kNow + kTranslateLeaseMs);
  EXPECT_EQ(job->file_id, file);
  EXPECT_EQ(job->input_revision, 1);
  EXPECT_EQ(job->target, "ko");
  EXPECT_EQ(job->config_digest, kDigest);
  EXPECT_EQ(job->model_revision, kRev);
  EXPECT_EQ(job->media_id, media);
  EXPECT_TRUE(job->wanted);
  EXPECT_EQ(job->path, (dir_ / "library") + "/m" + std::to_string(media) + "-1.bin");
  EXPECT_EQ(job_row(id), "running|translate:1:1|" + std::to_string(kNow + kTranslateLeaseMs) +
                             "|8|4|NULL|NULL|0|");
}

TEST_F(Claim, ARunningJobWhoseLeaseEndsNowIsTakenOver) {
  const int64_t file = track(std::nullopt, std::nullopt);
  const int64_t id = add_tj(file, "running");
  exec("UPDATE job SET attempts=1,fencing_token=2,error_code='x' WHERE id=" + std::to_string(id));
  auto job = claim(request());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->job_id, id);
  EXPECT_EQ(job_text(id, "lease_owner"), "translate:1:1");
  EXPECT_EQ(job->fencing_token, 3);
  EXPECT_EQ(job->attempts, 2);
  EXPECT_EQ(job_text(id, "error_code"), "NULL");
  // Its own lease runs till later: nothing more to take.
  EXPECT_EQ(claim(request()), std::nullopt);
}

TEST_F(Claim, JobsOfAnOldRevisionOrAnAbsentFileAreNeverClaimed) {
  const int64_t moved = track(std::nullopt, std::nullopt);
  add_tj(moved);
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(moved));
  const int64_t gone = track(std::nullopt, std::nullopt);
  add_tj(gone);
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(gone));
  EXPECT_EQ(claim(request()), std::nullopt);
}

TEST_F(Claim, TheFocusWorkRunsFromTheFocusTrackOnThenTheRest) {
  const int64_t work = add_work();
  std::vector<int64_t> tracks;
  for (int64_t n = 1; n <= 5; ++n) tracks.push_back(track(work, n));
  const int64_t loose = track(work, std::nullopt);
  const int64_t other = track(std::nullopt, std::nullopt, 1, 1);
  for (const int64_t f : {other, loose, tracks[4], tracks[3], tracks[2], tracks[1], tracks[0]}) {
    add_tj(f);
  }
  const int64_t focus_media = query("SELECT media_id FROM file_entry WHERE id=" +
                                    std::to_string(tracks[2]));
  exec("UPDATE media_item SET subtitle_wanted=2 WHERE id=" + std::to_string(focus_media));
  EXPECT_EQ(claim_order(request(focus_media)),
            (std::vector<int64_t>{tracks[2], tracks[3], tracks[4], tracks[0], tracks[1], loose,
                                  other}));
}

TEST_F(Claim, WithoutFocusRequestsComeInRequestOrderThenBulkByWork) {
  set_setting("subtitles.bulk_ms", "500");
  const int64_t w1 = add_work();
  const int64_t w2 = add_work();
  const int64_t bulk_low = track(w1, 1, 1, 500);
  const int64_t bulk_high = track(w2, 1, 1, 500);
  const int64_t late = track(std::nullopt, std::nullopt, 1, 100);
  const int64_t early = track(std::nullopt, std::nullopt, 1, 50);
  for (const int64_t f : {bulk_low, bulk_high, late, early}) add_tj(f);
  EXPECT_EQ(claim_order(request()), (std::vector<int64_t>{early, late, bulk_high, bulk_low}));
}

TEST_F(Claim, EqualRankGoesByPriorityThenJobId) {
  const int64_t file = track(std::nullopt, std::nullopt);
  const int64_t first = add_tj(file);
  const int64_t second = add_tj(file);
  const int64_t raised = add_tj(file, "queued", 100);
  std::vector<int64_t> ids;
  while (auto job = claim(request())) ids.push_back(job->job_id);
  EXPECT_EQ(ids, (std::vector<int64_t>{raised, first, second}));
}

TEST_F(Claim, TheFlagsAndTheMediaNarrowTheChoice) {
  const int64_t focus_file = track(std::nullopt, std::nullopt, 2);
  const int64_t wanted_file = track(std::nullopt, std::nullopt, 1, 10);
  add_tj(wanted_file);
  const int64_t focus_media =
      query("SELECT media_id FROM file_entry WHERE id=" + std::to_string(focus_file));
  const int64_t wanted_media =
      query("SELECT media_id FROM file_entry WHERE id=" + std::to_string(wanted_file));

  auto narrow = request(focus_media);
  narrow.allow_any = false;
  narrow.allow_wanted = false;
  EXPECT_EQ(claim(narrow), std::nullopt);
  auto no_focus = narrow;
  no_focus.focus_media_id = 0;
  EXPECT_EQ(claim(no_focus), std::nullopt);

  auto other_media = request();
  other_media.media_id = focus_media;
  EXPECT_EQ(claim(other_media), std::nullopt);
  auto only = request();
  only.media_id = wanted_media;
  auto job = claim(only);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->file_id, wanted_file);

  add_tj(focus_file);
  auto taken = claim(narrow);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->file_id, focus_file);
}

TEST_F(Claim, AnUndecodablePathFailsTheClaimAndLeavesTheJobQueued) {
  const int64_t file = track(std::nullopt, std::nullopt);
  const int64_t id = add_tj(file);
  exec("UPDATE file_entry SET relative_path=X'616263' WHERE id=" + std::to_string(file));
  auto got = try_claim(request());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(storage::to_string(got.error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
  EXPECT_EQ(job_text(id, "state"), "queued");
  EXPECT_EQ(job_text(id, "fencing_token"), "0");
}

TEST_F(Claim, TheSelectionFindsWaitingJobsByState) {
  auto plan = storage::write_transaction(
                  storage(),
                  [](sqlite3* db) -> Result<std::string, storage::StorageError> {
                    auto st = TRY(
                        storage::Statement::prepare(db, "EXPLAIN QUERY PLAN " + translate_claim_sql()));
                    std::string out;
                    while (TRY(st.step())) out += TRY(st.text(3)) + "\n";
                    return out;
                  },
                  corvale::testing::kFixtureWriteBudget)
                  .wait();
  ASSERT_TRUE(plan.ok());
  // Waiting jobs are found by state; the key range stays a condition. Never
  // a walk over every job, nor over every translate job ever made.
  EXPECT_NE(plan->find("SEARCH j USING INDEX job_ready (state=?)"), std::string::npos) << *plan;
  EXPECT_EQ(plan->find("SCAN j\n"), std::string::npos) << *plan;
  EXPECT_EQ(plan->find("job_stage_digest"), std::string::npos) << *plan;
}

// At 100,000 jobs, nine in ten of them finished, the claim's statements
// still reach the job table only through its waiting jobs: the scan by
// state through job_ready, a group's walk by file, stage and state through
// job_file_stage. Neither reads a finished job or scans the table.
TEST_F(Claim, AtAHundredThousandJobsTheStatementsReadOnlyWaitingJobs) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000) "
      "INSERT INTO media_item(id,kind,title,normalized_title,subtitle_wanted,created_ms,"
      "updated_ms) SELECT i,'audio','t','t',1,0,0 FROM n;"
      "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id,id,1,CAST(id AS BLOB),CAST(id AS BLOB),'f',1,1 FROM media_item;"
      "WITH RECURSIVE k(s) AS (SELECT 0 UNION ALL SELECT s+1 FROM k WHERE s<9) "
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
      "SELECT CASE WHEN k.s<5 THEN 'translate:' ELSE 'audio:' END||f.id||':1:'||k.s,f.id,1,"
      "CASE WHEN k.s<5 THEN 'translate' ELSE 'audio' END,"
      "CASE WHEN (f.id+k.s)%10=0 THEN 'queued' ELSE 'done' END,"
      "'{\"target\":\"ko\",\"model_revision\":\"" +
      kRev + "\"}' FROM file_entry f, k");
  ASSERT_EQ(query("SELECT count(*) FROM job"), 100000);
  auto plan = [&](const std::string& sql) {
    return corvale::testing::writer_query_plan(storage(), sql);
  };
  // The scanned steps other than the JSON list of targets.
  auto table_scans = [](const std::string& p) {
    std::string out;
    std::istringstream lines(p);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("SCAN ", 0) == 0 && line.rfind("SCAN json_each ", 0) != 0) out += line;
    return out;
  };
  const std::string scan = plan(translate_claim_sql());
  EXPECT_NE(scan.find("SEARCH j USING INDEX job_ready (state=?)"), std::string::npos) << scan;
  EXPECT_EQ(table_scans(scan), "") << scan;
  const std::string walk =
      plan(translate_walk_sql("SELECT g.id FROM media_item g WHERE g.id=?7"));
  EXPECT_NE(walk.find("SEARCH j USING INDEX job_file_stage (file_id=? AND stage=? AND state=?)"),
            std::string::npos)
      << walk;
  EXPECT_EQ(table_scans(walk), "") << walk;
}

TEST(SubtitleQueueOrder, OnlyNumberedParametersAreTakenIn) {
  const auto order = subtitle_queue_order("?6");
  ASSERT_TRUE(order);
  EXPECT_TRUE(order->starts_with("m.id=?6 DESC,"));
  EXPECT_NE(order->find("m.track_number END NULLS LAST"), std::string::npos);
  for (const char* bad : {"", "?", "6", "?6;", ":focus", "?1 OR 1", "?12345"}) {
    EXPECT_EQ(subtitle_queue_order(bad), std::nullopt) << bad;
  }
}

class ClaimBudget : public Claim {
 protected:
  ClaimBudget() { clock_ = clock; }
  std::shared_ptr<ArmedClock> clock = std::make_shared<ArmedClock>();
};

TEST_F(ClaimBudget, AClaimPastItsBudgetLeavesNoTrace) {
  const int64_t file = track(std::nullopt, std::nullopt);
  const int64_t id = add_tj(file);
  const std::string before = job_row(id);
  clock->armed = true;
  auto got = try_claim(request());
  clock->armed = false;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(storage::to_string(got.error()),
            "transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(job_row(id), before);
}

class Commit : public Claim {
 protected:
  void SetUp() override {
    Claim::SetUp();
    file_ = track(std::nullopt, std::nullopt);
    run_ = add_run(file_, 1, true);
    for (int64_t span = 1; span <= 3; ++span) add_span(span, run_, span * 100, "l");
    id_ = add_tj(file_);
    job_ = *claim(request());
  }

  Result<void, storage::StorageError> store(int64_t now, int64_t total, int64_t done,
                                            std::vector<TranslatedLine> rows) {
    return storage::write_transaction(
               storage(),
               [&](sqlite3* db) {
                 return store_translated_lines(db, job_, now, "ko", kRev, total, done, rows);
               },
               storage::kLongWriteBudget)
        .wait();
  }
  Result<void, storage::StorageError> done(int64_t now = kNow) {
    return storage::write_transaction(
               storage(), [&](sqlite3* db) { return commit_translate_done(db, job_, now); },
               storage::kLongWriteBudget)
        .wait();
  }
  std::string text_of(int64_t span, const std::string& rev = kRev) {
    auto r = storage::write_transaction(
                 storage(),
                 [&](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   auto st = TRY(storage::Statement::prepare(
                       db,
                       "SELECT text FROM transcript_translation WHERE span_id=?1 AND "
                       "target_lang='ko' AND model_revision=?2"));
                   st.bind(1, span).bind(2, rev);
                   if (!TRY(st.step())) return std::string("none");
                   return st.text(0);
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    return r.ok() ? *r : "error";
  }
  static void expect_lost(const Result<void, storage::StorageError>& r) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage::to_string(r.error()),
              "job lease is expired, superseded, or its file revision changed");
  }

  int64_t file_ = 0;
  int64_t run_ = 0;
  int64_t id_ = 0;
  ClaimedTranslateJob job_;
};

TEST_F(Commit, LinesAreStoredOnlyUnderTheLease) {
  expect_lost(store(job_.lease_until_ms, 3, 1, {{1, "a"}}));
  EXPECT_EQ(text_of(1), "none");
  EXPECT_EQ(job_text(id_, "progress_total"), "NULL");

  add_translation(2, "ko", kRev, "earlier");
  add_translation(3, "ko", "sidecar", "mine");
  exec("DELETE FROM analysis_span WHERE id=1");
  ASSERT_TRUE(store(kNow, 3, 3, {{1, "gone"}, {2, "new"}, {3, "machine"}}).ok());
  EXPECT_EQ(text_of(1), "none");
  EXPECT_EQ(text_of(2), "earlier");
  EXPECT_EQ(text_of(3), "machine");
  EXPECT_EQ(text_of(3, "sidecar"), "mine");
  EXPECT_EQ(job_text(id_, "progress_total") + "/" + job_text(id_, "progress_done"), "3/3");
}

TEST_F(Commit, ProgressIsClampedAndAnOversizedTextFailsTheBatch) {
  struct Case {
    int64_t total, done;
    std::string stored;
  };
  for (const Case& c : {Case{10, 12, "10/10"}, Case{-4, -1, "0/0"}, Case{5, -2, "5/0"}}) {
    ASSERT_TRUE(store(kNow, c.total, c.done, {}).ok());
    EXPECT_EQ(job_text(id_, "progress_total") + "/" + job_text(id_, "progress_done"), c.stored);
  }
  auto r = store(kNow, 3, 2, {{2, "fine"}, {3, std::string(16385, 'x')}});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(storage::to_string(r.error()).starts_with("SQLite: ")) << storage::to_string(r.error());
  EXPECT_EQ(text_of(2), "none");
  EXPECT_EQ(job_text(id_, "progress_total"), "5");
}

TEST_F(Commit, DoneNeedsTheLeaseAndTheSameFileRevision) {
  exec("UPDATE job SET state='cancelled' WHERE id=" + std::to_string(id_));
  std::string before = job_row(id_);
  expect_lost(done());
  EXPECT_EQ(job_row(id_), before);

  exec("UPDATE job SET state='running' WHERE id=" + std::to_string(id_));
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file_));
  before = job_row(id_);
  expect_lost(done());
  EXPECT_EQ(job_row(id_), before);
}

TEST_F(Commit, DoneFillsTheProgressOnceAndOnlyOnce) {
  exec("UPDATE job SET progress_done=2 WHERE id=" + std::to_string(id_));
  ASSERT_TRUE(done().ok());
  // No stored total: the done count stays.
  EXPECT_EQ(job_row(id_), "done|NULL|NULL|1|1|NULL|NULL|2|");
  expect_lost(done());
  EXPECT_EQ(job_text(id_, "state"), "done");

  const int64_t second = add_tj(file_);
  job_ = *claim(request());
  ASSERT_EQ(job_.job_id, second);
  ASSERT_TRUE(store(kNow, 7, 4, {}).ok());
  ASSERT_TRUE(done().ok());
  EXPECT_EQ(job_text(second, "progress_done"), "7");
}

}  // namespace
}  // namespace corvale::translation::stage
