/*
 * Checks the yes-or-no queries that tell which translation work is waiting, warming, held or
 * paused. Each test builds media, files and jobs in a catalogue, asks through the fixture's short
 * helpers, then changes one fact and asks again. The answers depend on file state and revision,
 * target, model revision, due time, the wanted level of the media and the pause setting. The last
 * test looks at the query plans, because a wrong index would still give correct answers.
 */
#include "translation/stage/lanes.h"

#include <gtest/gtest.h>

#include "translation_catalogue.h"

namespace corvale::translation::stage {
namespace {

using testing::kNow;
using testing::MediaSpec;

const std::string kRev = "r+prompt2";
const std::string kKo = R"(["ko"])";
const std::string kDigest(64, 'a');

class Lanes : public testing::TranslationCatalogue {
 protected:
  // Queues one translate job for a file and input revision. The defaults make a job that is due
  // and matches kRev and kKo, so a test names just the part it wants to differ.
  int64_t add_translate_job(int64_t file, int64_t revision = 1, int64_t next_attempt_ms = 0,
                            const std::string& target = "ko", const std::string& rev = kRev,
                            const std::string& state = "queued") {
    // The running number goes into the idempotency key, so a test can add several jobs for the
    // same file, revision and target without a key clash.
    const std::string n = std::to_string(++translate_jobs_);
    return add_job("translate:" + std::to_string(file) + ":" + std::to_string(revision) + ":" + n +
                       ":" + target + ":" + rev,
                   file, revision, "translate", state,
                   R"({"config_digest":"d","target":")" + target + R"(","model_revision":")" + rev +
                       R"(","audio_job":)" + n + "}",
                   next_attempt_ms);
  }

  // Reports a storage error as a test failure and answers false, so a failed read cannot pass for
  // a yes.
  static bool ok(const Result<bool, storage::StorageError>& r) {
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() && *r;
  }
  // held_file is the file whose jobs are skipped; the tests pass 0 to skip none.
  bool fast(int64_t held_file, const std::string& targets = kKo) {
    return ok(fast_waiting(storage(), kRev, targets, kNow, held_file));
  }
  bool focus(int64_t media, bool pending, const std::string& targets = kKo) {
    return ok(focus_waiting(storage(), kRev, targets, media, kNow, pending));
  }
  bool warming(int64_t media, const std::string& digest = kDigest) {
    return ok(focus_warming(storage(), digest, media, kNow));
  }
  bool is_held(const std::string& targets = kKo) { return ok(held(storage(), kRev, targets)); }
  bool is_paused() { return ok(paused(storage())); }

  int64_t translate_jobs_ = 0;
};

TEST_F(Lanes, JobsOfAnOldRevisionOrAMissingFileCountNowhere) {
  const int64_t media = add_media({.wanted = 2});
  const int64_t moved_on = add_file(media, 2);
  // The file is at revision 2 and the job was made for revision 1, so its input is outdated.
  add_translate_job(moved_on, 1);
  const int64_t missing = add_file(media, 1, "missing");
  add_translate_job(missing, 1);
  EXPECT_FALSE(fast(0));
  EXPECT_FALSE(focus(media, false));
  EXPECT_FALSE(is_held());

  // A present file at the job's own revision is enough to turn the three answers to yes, which
  // shows that the earlier jobs failed on file and revision alone.
  const int64_t present = add_file(media, 1);
  add_translate_job(present, 1);
  EXPECT_TRUE(fast(0));
  EXPECT_TRUE(focus(media, false));
  EXPECT_TRUE(is_held());
}

TEST_F(Lanes, TargetsAndModelRevisionSelectTheJobs) {
  const int64_t media = add_media({.wanted = 2});
  const int64_t file = add_file(media);
  add_translate_job(file, 1, 0, "en");
  add_translate_job(file, 1, 0, "ko", "old+prompt2");
  // The "en" job is outside these lists, and the "ko" job belongs to another model revision, so no
  // list finds a match.
  for (const std::string targets : {"[]", R"(["ko"])", R"(["zh"])"}) {
    EXPECT_FALSE(fast(0, targets)) << targets;
    EXPECT_FALSE(focus(media, false, targets)) << targets;
    EXPECT_FALSE(is_held(targets)) << targets;
  }
  EXPECT_TRUE(fast(0, R"(["ko","en"])"));
  EXPECT_TRUE(is_held(R"(["en"])"));

  // With no targets the audio part of focus_waiting still answers.
  add_audio_job(file, 1, "running", std::string(64, 'f'));
  EXPECT_FALSE(focus(media, false, "[]"));
  // The running audio job counts although its digest of 64 "f" belongs to no configuration in this
  // test; focus_waiting does not ask for a digest.
  EXPECT_TRUE(focus(media, true, "[]"));
}

TEST_F(Lanes, FastWaitingSkipsTheHeldFileButNotTheRestOfItsMedia) {
  const int64_t media = add_media({.wanted = 1});
  const int64_t held_file = add_file(media);
  add_translate_job(held_file);
  EXPECT_FALSE(fast(held_file));
  const int64_t sibling = add_file(media);
  add_translate_job(sibling, 1, kNow + 1);  // not due yet
  EXPECT_FALSE(fast(held_file));
  // A job due at exactly kNow is ready, while the one at kNow + 1 above was not. The sibling
  // belongs to the same media as the held file, so skipping works by file.
  add_translate_job(sibling, 1, kNow);
  EXPECT_TRUE(fast(held_file));
}

TEST_F(Lanes, FastWaitingAsksForTheFocusSet) {
  const int64_t work = add_work();
  const int64_t bulk = add_file(add_media({.work_id = work, .wanted = 1, .wanted_ms = 500}));
  add_translate_job(bulk);
  EXPECT_TRUE(fast(0));  // no "subtitles.bulk_ms": every wanted media is in the set

  // The media's wanted_ms equals this stamp, which marks it as part of the bulk request.
  set_setting("subtitles.bulk_ms", "500");
  EXPECT_FALSE(fast(0));  // a bulk request alone is outside
  // The new media has no job of its own. It changes the answer for the bulk job because both share
  // a work and its wanted level is 2.
  const int64_t focus_media = add_media({.work_id = work, .wanted = 2});
  EXPECT_TRUE(fast(0));  // its work now holds the focus
  // Without the shared work, the focus no longer reaches the bulk media.
  exec("UPDATE media_item SET work_id=NULL WHERE id=" + std::to_string(focus_media));
  EXPECT_FALSE(fast(0));
  exec(
      "UPDATE media_item SET subtitle_wanted=2 WHERE id=(SELECT media_id FROM file_entry WHERE "
      "id=" +
      std::to_string(bulk) + ")");
  EXPECT_TRUE(fast(0));  // the focus itself
}

TEST_F(Lanes, FocusWaitingReadyJobsOrRunningAudioWhileQueueingIsPending) {
  const int64_t media = add_media({.wanted = 2});
  const int64_t file = add_file(media);
  // Due one second later, so the translate job cannot be the reason for a yes further down.
  add_translate_job(file, 1, kNow + 1000);
  EXPECT_FALSE(focus(media, false));
  EXPECT_FALSE(focus(media, true));
  const int64_t audio = add_audio_job(file, 1, "queued", std::string(64, 'c'));
  EXPECT_FALSE(focus(media, true));
  // Queued audio did not count, but running audio does, and then only if the caller says that
  // queueing is pending.
  exec("UPDATE job SET state='running',lease_owner='o',lease_until_ms=1 WHERE id=" +
       std::to_string(audio));
  EXPECT_FALSE(focus(media, false));
  EXPECT_TRUE(focus(media, true));
  EXPECT_FALSE(focus(add_media({.wanted = 2}), true));  // another media
}

TEST_F(Lanes, FocusWarmingWantsTheDueAudioOfTheDigestUnpaused) {
  const int64_t media = add_media({.wanted = 2});
  const int64_t file = add_file(media);
  const int64_t audio = add_audio_job(file, 1, "queued", kDigest, kNow + 1);
  EXPECT_FALSE(warming(media));  // due later
  exec("UPDATE job SET next_attempt_ms=" + std::to_string(kNow) +
       " WHERE id=" + std::to_string(audio));
  EXPECT_TRUE(warming(media));
  EXPECT_FALSE(warming(media, std::string(64, 'b')));
  // A running job keeps the answer at yes although its next attempt now lies 5 ms ahead; the due
  // time matters just for queued audio.
  exec("UPDATE job SET state='running',lease_owner='o',lease_until_ms=1,next_attempt_ms=" +
       std::to_string(kNow + 5) + " WHERE id=" + std::to_string(audio));
  EXPECT_TRUE(warming(media));
  set_setting("subtitles.paused", "true");
  EXPECT_FALSE(warming(media));
  set_setting("subtitles.paused", "false");
  EXPECT_TRUE(warming(media));
  // Media that is no longer wanted is not warmed, even with its audio job still running.
  exec("UPDATE media_item SET subtitle_wanted=0 WHERE id=" + std::to_string(media));
  EXPECT_FALSE(warming(media));
}

TEST_F(Lanes, HeldCountsQueuedJobsOfWantedMediaDueOrNot) {
  const int64_t media = add_media({.wanted = 1});
  const int64_t file = add_file(media);
  // A failed job is not held work; it has to be queued.
  add_translate_job(file, 1, 0, "ko", kRev, "failed");
  EXPECT_FALSE(is_held());
  // Due a minute from now and still held: unlike fast_waiting, this query ignores the due time.
  add_translate_job(file, 1, kNow + 60'000);
  EXPECT_TRUE(is_held());
  set_setting("subtitles.paused", "1");
  EXPECT_FALSE(is_held());
  set_setting("subtitles.paused", "0");
  exec("UPDATE media_item SET subtitle_wanted=0 WHERE id=" + std::to_string(media));
  EXPECT_FALSE(is_held());
}

TEST_F(Lanes, PausedReadsJsonTrueOrOne) {
  // With no setting stored, the answer is not paused.
  EXPECT_FALSE(is_paused());
  const std::pair<std::string, bool> cases[] = {
      {"true", true},    {"1", true},     {"false", false},     {"0", false},
      {R"("1")", false}, {"null", false}, {R"("true")", false},
  };
  // The JSON strings "1" and "true" do not pause; the value must be a JSON true or the number 1.
  for (const auto& [value, want] : cases) {
    set_setting("subtitles.paused", value);
    EXPECT_EQ(is_paused(), want) << value;
  }
}

TEST_F(Lanes, PlansSeekQueuedTranslateJobsOrWalkFromTheFile) {
  auto plan_of = [&](const std::string& sql) {
    auto r = storage::write_transaction(
                 storage(),
                 [sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   // EXPLAIN QUERY PLAN describes the query without running it, so the parameters
                   // can stay unbound. Column 3 of each row holds the readable step.
                   auto st = TRY(storage::Statement::prepare(db, "EXPLAIN QUERY PLAN " + sql));
                   std::string plan;
                   while (TRY(st.step())) plan += TRY(st.text(3)) + "\n";
                   return plan;
                 })
                 .wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : std::string();
  };
  // Queued translate jobs come from the (stage, state) index: a walk of the
  // whole key range reads every translate job ever made.
  for (const auto* sql : {&fast_waiting_sql(), &held_sql()}) {
    const std::string plan = plan_of(*sql);
    EXPECT_NE(plan.find("SEARCH j USING INDEX job_stage_digest (stage=? AND state=?)"),
              std::string::npos)
        << plan;
  }
  // The focus media's ready jobs are found from its files.
  const std::string focus_plan = plan_of(focus_waiting_sql());
  EXPECT_NE(focus_plan.find("SEARCH j USING INDEX job_file_stage (file_id=? AND stage=? AND "
                            "state=?)"),
            std::string::npos)
      << focus_plan;
  for (const auto* sql : {&focus_waiting_sql(), &focus_warming_sql()}) {
    const std::string plan = plan_of(*sql);
    // The pattern stops after the stage column, so a plan that also uses the state column matches
    // too.
    EXPECT_NE(plan.find("SEARCH a USING INDEX job_file_stage (file_id=? AND stage=?"),
              std::string::npos)
        << plan;
    // The files must be the outer loop and the audio jobs the inner one. If the file search is
    // missing, find gives npos and the comparison fails as well.
    EXPECT_LT(plan.find("SEARCH f "), plan.find("SEARCH a ")) << plan;
  }
}

}  // namespace
}  // namespace corvale::translation::stage
