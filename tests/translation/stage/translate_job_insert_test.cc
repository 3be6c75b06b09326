#include "translation/stage/translate_job_insert.h"

#include <gtest/gtest.h>

#include "translation/stage/translate_jobs.h"
#include "translation_catalogue.h"

namespace corvale::translation::stage {
namespace {

using testing::MediaSpec;

const std::string kRev = "r+prompt2";

class TranslateJobInsert : public testing::TranslationCatalogue {
 protected:
  // Runs the insert over the files after < id <= upto.
  uint64_t insert(int64_t focus = 0, std::vector<std::string> targets = {"ko"}, int64_t after = 0,
                  int64_t upto = 1'000'000) {
    const auto digests = translation_target_digests(kRev, targets);
    auto r = storage::write_transaction(
                 storage(),
                 [&](sqlite3* db) {
                   return insert_translate_jobs(db, after, upto, kRev, digests, focus);
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : 0;
  }

  static std::string key(int64_t file, int64_t audio_job, const std::string& target = "ko",
                         const std::string& suffix = "") {
    return "translate:" + std::to_string(file) + ":1:" + std::to_string(audio_job) + ":" + target +
           ":" + kRev + suffix;
  }

  std::string text_of(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage(), [sql](sqlite3* db) { return storage::query_text(db, sql); },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    EXPECT_TRUE(r.ok()) << sql;
    return r.ok() ? *r : "";
  }

  // A file of a new media item with one audio job in `state`.
  std::pair<int64_t, int64_t> file_with_audio(const MediaSpec& m, const std::string& state,
                                              int receipts = 0) {
    const int64_t file = add_file(add_media(m));
    const int64_t audio = add_audio_job(file, 1, state);
    add_receipts(audio, file, receipts);
    return {file, audio};
  }
};

TEST_F(TranslateJobInsert, DoneAudioOfWantedMediaGivesTheFinalKeyOnce) {
  auto [file, audio] = file_with_audio({}, "done");
  auto [focus_file, focus_audio] = file_with_audio({.wanted = 2}, "done");
  EXPECT_EQ(insert(0, {"ko", "en"}), 4u);
  EXPECT_EQ(translate_keys(),
            (std::vector<std::string>{key(file, audio, "en"), key(file, audio, "ko"),
                                      key(focus_file, focus_audio, "en"),
                                      key(focus_file, focus_audio, "ko")}));
  EXPECT_EQ(insert(0, {"ko", "en"}), 0u);

  const std::string where =
      " FROM job WHERE idempotency_key=" + testing::sql_text(key(file, audio));
  EXPECT_EQ(text_of("SELECT payload_json" + where),
            "{\"config_digest\":\"" + translation_config_digest(kRev, "ko") +
                "\",\"target\":\"ko\",\"model_revision\":\"r+prompt2\",\"audio_job\":" +
                std::to_string(audio) + "}");
  EXPECT_EQ(text_of("SELECT state||' '||stage||' '||priority||' '||attempts||' '||fencing_token||"
                    "' '||next_attempt_ms||' '||file_id||' '||input_revision" +
                    where),
            "queued translate 0 0 0 0 " + std::to_string(file) + " 1");
  EXPECT_EQ(query("SELECT priority FROM job WHERE idempotency_key=" +
                  testing::sql_text(key(focus_file, focus_audio))),
            100);
}

TEST_F(TranslateJobInsert, RunningAudioOfTheFocusGivesOnePartialKeyPerReceiptCount) {
  auto [file, audio] = file_with_audio({.wanted = 2}, "running", 3);
  EXPECT_EQ(insert(), 1u);
  EXPECT_EQ(translate_keys(), std::vector<std::string>{key(file, audio, "ko", ":partial:3")});
  EXPECT_EQ(insert(), 0u);
  add_receipts(audio, file, 1);
  EXPECT_EQ(insert(), 1u);
  EXPECT_EQ(translate_keys(), (std::vector<std::string>{key(file, audio, "ko", ":partial:3"),
                                                        key(file, audio, "ko", ":partial:4")}));
}

TEST_F(TranslateJobInsert, BulkRequestsWaitForTheAudioJobUnlessAPartialJobExists) {
  set_setting("subtitles.bulk_ms", "500");
  auto [file, audio] = file_with_audio({.wanted = 1, .wanted_ms = 500}, "running", 2);
  EXPECT_EQ(insert(), 0u);

  // A partial job made earlier (while the media was in focus) lets the next
  // partial job in, and no other target's or revision's job does.
  add_job(key(file, audio, "en", ":partial:1"), file, 1, "translate", "done");
  EXPECT_EQ(insert(), 0u);
  add_job(key(file, audio, "ko", ":partial:1"), file, 1, "translate", "done");
  EXPECT_EQ(insert(), 1u);
  EXPECT_TRUE(query("SELECT count(*) FROM job WHERE idempotency_key=" +
                    testing::sql_text(key(file, audio, "ko", ":partial:2"))) == 1);

  auto [done_file, done_audio] = file_with_audio({.wanted = 1, .wanted_ms = 500}, "running", 1);
  EXPECT_EQ(insert(), 0u);
  exec("UPDATE job SET state='done',lease_owner=NULL,lease_until_ms=NULL WHERE id=" +
       std::to_string(done_audio));
  EXPECT_EQ(insert(), 1u);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE idempotency_key=" +
                  testing::sql_text(key(done_file, done_audio))),
            1);
}

TEST_F(TranslateJobInsert, AudioJobsMustHaveTranscribedSomething) {
  struct Case {
    std::string state;
    int receipts;
    std::string suffix;  // empty: no job
  };
  const Case cases[] = {
      {"failed", 2, ":partial:2"}, {"failed", 0, ""},  {"queued", 1, ":partial:1"},
      {"queued", 0, ""},           {"running", 0, ""}, {"cancelled", 1, ""},
      {"paused", 1, ""},
  };
  for (const auto& c : cases) {
    auto [file, audio] = file_with_audio({.wanted = 2}, c.state, c.receipts);
    insert();
    const int64_t made = query("SELECT count(*) FROM job WHERE stage='translate' AND file_id=" +
                               std::to_string(file));
    if (c.suffix.empty()) {
      EXPECT_EQ(made, 0) << c.state << " " << c.receipts;
    } else {
      EXPECT_EQ(query("SELECT count(*) FROM job WHERE idempotency_key=" +
                      testing::sql_text(key(file, audio, "ko", c.suffix))),
                1)
          << c.state << " " << c.receipts;
    }
  }
}

TEST_F(TranslateJobInsert, OnlyPresentAudioOrVideoOfWantedMediaAtTheFileRevision) {
  const int64_t missing = add_file(add_media(), 1, "missing");
  add_audio_job(missing, 1, "done");
  const int64_t image = add_file(add_media({.kind = "image"}));
  add_audio_job(image, 1, "done");
  const int64_t unwanted = add_file(add_media({.wanted = 0}));
  add_audio_job(unwanted, 1, "done");
  const int64_t moved_on = add_file(add_media(), 2);
  add_audio_job(moved_on, 1, "done");  // a job of the file's earlier revision
  EXPECT_EQ(insert(), 0u);

  auto [video, audio] = file_with_audio({.kind = "video"}, "done");
  EXPECT_EQ(insert(), 1u);
  EXPECT_EQ(translate_keys(), std::vector<std::string>{key(video, audio)});
}

TEST_F(TranslateJobInsert, ExplicitRequestsOfTheFocusWorkAreTakenWhileRunning) {
  set_setting("subtitles.bulk_ms", "500");
  const int64_t work = add_work();
  const int64_t focus = add_media({.work_id = work, .wanted = 2});
  auto [exp_file, exp_audio] = file_with_audio({.work_id = work, .wanted_ms = 100}, "running", 1);
  file_with_audio({.work_id = work, .wanted_ms = 500}, "running", 1);        // bulk request
  file_with_audio({.work_id = add_work(), .wanted_ms = 100}, "running", 1);  // another work
  EXPECT_EQ(insert(0), 0u);                                                  // no focus given
  EXPECT_EQ(insert(focus), 1u);
  EXPECT_EQ(translate_keys(),
            std::vector<std::string>{key(exp_file, exp_audio, "ko", ":partial:1")});
}

TEST_F(TranslateJobInsert, TheFileRangeExcludesAfterAndIncludesUpto) {
  auto [first, first_audio] = file_with_audio({}, "done");
  auto [second, second_audio] = file_with_audio({}, "done");
  EXPECT_EQ(insert(0, {"ko"}, first, second), 1u);
  EXPECT_EQ(translate_keys(), std::vector<std::string>{key(second, second_audio)});
  EXPECT_EQ(insert(0, {"ko"}, first - 1, first), 1u);
}

TEST_F(TranslateJobInsert, TheQueryPlanWalksTheKeyIndex) {
  auto r =
      storage::write_transaction(storage(),
                                 [](sqlite3* db) -> Result<std::string, storage::StorageError> {
                                   auto st = TRY(storage::Statement::prepare(
                                       db, "EXPLAIN QUERY PLAN " + translate_job_insert_sql()));
                                   std::string plan;
                                   while (TRY(st.step())) plan += TRY(st.text(3)) + "\n";
                                   return plan;
                                 })
          .wait();
  ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
  const std::string& plan = *r;
  // The audio-job range and the partial-job range both seek the key index.
  size_t seeks = 0;
  for (size_t at = plan.find("sqlite_autoindex_job_1 (idempotency_key>? AND idempotency_key<?)");
       at != std::string::npos;
       at = plan.find("sqlite_autoindex_job_1 (idempotency_key>? AND idempotency_key<?)", at + 1)) {
    ++seeks;
  }
  EXPECT_EQ(seeks, 2u) << plan;
  EXPECT_NE(plan.find("SEARCH f USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)"),
            std::string::npos)
      << plan;
}

TEST(TranslateJobConditions, AreTheSubtitleQueueTextsByteForByte) {
  EXPECT_EQ(explicit_request_condition,
            "(m.subtitle_wanted>0 AND coalesce(m.subtitle_wanted_ms<>(SELECT CAST(value_json AS "
            "INTEGER) FROM app_setting WHERE key='subtitles.bulk_ms'),1))");
  EXPECT_EQ(focus_set_condition,
            "(m.subtitle_wanted>0 AND (m.subtitle_wanted=2\n"
            "  OR coalesce(m.subtitle_wanted_ms<>(SELECT CAST(value_json AS INTEGER) FROM "
            "app_setting WHERE key='subtitles.bulk_ms'),1)\n"
            "  OR (m.work_id IS NOT NULL AND m.work_id IN (SELECT fq_w.work_id FROM media_item "
            "fq_w WHERE fq_w.subtitle_wanted=2 AND fq_w.work_id IS NOT NULL))))");
}

}  // namespace
}  // namespace corvale::translation::stage
