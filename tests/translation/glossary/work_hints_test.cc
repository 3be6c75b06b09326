/*
 * Exercises the hints loaded for a work before translation and their update after each batch. A
 * load gathers terms for the target language; for Korean it also settles a speech level, taking a
 * stored one first, then judging titles, then sampling translated lines. If the level stays open
 * while lines are still untranslated, the hints are strict, and later batches may sample again
 * until it is decided. The tests see database access through lease labels and through dropped
 * tables, which would make a forbidden read fail.
 */
#include "translation/glossary/work_hints.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/await_task.h"
#include "translation/glossary/hints_catalogue.h"

namespace corvale::translation {
namespace {

// These labels are compared as whole strings with the recorded leases, so they must equal the
// labels used by the code under test, character for character.
constexpr std::string_view kLoadLabel =
    "corvale::translation::glossary::WorkHints::load::{{closure}}::{{closure}}";
constexpr std::string_view kAfterBatchLabel =
    "corvale::translation::glossary::WorkHints::after_batch::{{closure}}::{{closure}}";

// Gives the awaited call a bool result for await_on_runtime to return. `hints` is taken by
// reference because the batch updates it in place, so the caller's object must outlive the
// coroutine.
asio::awaitable<bool> run_after_batch(WorkHints& hints, storage::Storage storage,
                                      std::vector<std::string> sources,
                                      std::vector<std::string> translations) {
  auto after = hints.after_batch(std::move(storage), std::move(sources), std::move(translations));
  co_await std::move(after);
  co_return true;
}

class WorkHintsTest : public testing::HintsCatalogue {
 protected:
  // leases() counts entries of the lease log, so the tests depend on each lease being recorded.
  WorkHintsTest() { log_every_lease_ = true; }

  std::optional<WorkHints> load(int64_t media, const std::string& target) {
    return corvale::testing::await_on_runtime(WorkHints::load(storage(), media, target));
  }

  void after_batch(WorkHints& hints, std::vector<std::string> sources,
                   std::vector<std::string> translations) {
    corvale::testing::await_on_runtime(
        run_after_batch(hints, storage(), std::move(sources), std::move(translations)));
  }

  size_t leases(std::string_view label) {
    const auto labels = lease_labels();
    return std::count(labels.begin(), labels.end(), label);
  }

  // The stored level's JSON, or "" without a row.
  std::string stored_tone(int64_t work) {
    // The SQL quotes are part of the string: work 7 gives 'tone.7', ready to append to the
    // queries.
    const std::string key = "'tone." + std::to_string(work) + "'";
    if (query("SELECT count(*) FROM app_setting WHERE key=" + key) == 0) return "";
    // The leading number is 1 when the level was stored by "title" and 0 for another origin, so a
    // title verdict reads "1 banmal".
    return std::to_string(query("SELECT json_extract(value_json,'$.by')='title' FROM app_setting "
                                "WHERE key=" +
                                key)) +
           (query("SELECT json_extract(value_json,'$.tone')='banmal' FROM app_setting WHERE key=" +
                  key) == 1
                ? " banmal"
                : " other");
  }

  // A media item of `work` with one present primary file and an active run.
  int64_t add_run_of(int64_t work, int64_t* media_out = nullptr) {
    const int64_t media = add_media({.work_id = work});
    if (media_out != nullptr) *media_out = media;
    return add_run(add_file(media), 1, true);
  }

  // `count` signal-free lines of `run` from span id `first`, each with a
  // plain Korean translation when `translated`.
  void add_lines(int64_t run, int64_t first, int count, bool translated) {
    // `first` is a span id, not a position in the run: first 6 and count 3 write spans 6 to 8.
    // Calls within one test therefore use separate id ranges.
    for (int64_t id = first; id < first + count; ++id) {
      add_span(id, run, id * 1000, "ありがとう");
      if (translated) add_translation(id, "ko", "r+p", "고마워.");
    }
  }
};

TEST_F(WorkHintsTest, NoWorkOrNoRowGivesNoneSilently) {
  const int64_t loose = add_media();
  // The first item exists without a work and the second id has no row. Each load still takes one
  // lease, since the lookup itself needs the database.
  const std::string err = testing::stderr_of([&] {
    EXPECT_EQ(load(loose, "ko"), std::nullopt);
    EXPECT_EQ(load(loose + 50, "ko"), std::nullopt);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(query("SELECT count(*) FROM app_setting WHERE key LIKE 'tone.%'"), 0);
  EXPECT_EQ(leases(kLoadLabel), 2u);
}

TEST_F(WorkHintsTest, OtherTargetsReadNoSpeechLevelFacts) {
  const int64_t work = add_work();
  const int64_t media = add_media({.work_id = work});
  exec("UPDATE media_item SET title='妹の添い寝' WHERE id=" + std::to_string(media));
  credit(work, "アリス", "character");
  glossary(work, "耳かき", "ear cleaning", "en");
  // A sample would fail without its table: the load must not reach it.
  exec("DROP TABLE transcript_translation; DROP TABLE analysis_span");

  const auto en = load(media, "en");
  ASSERT_TRUE(en);
  EXPECT_EQ(en->work_id, work);
  EXPECT_EQ(en->target_lang, "en");
  EXPECT_TRUE(en->english_target);
  EXPECT_FALSE(en->strict);
  EXPECT_EQ(en->tone, std::nullopt);
  ASSERT_EQ(en->terms.size(), 2u);
  EXPECT_EQ(en->terms[0].forms[0], "耳かき");  // glossary pairs lead the list

  const auto zh = load(media, "zh");
  ASSERT_TRUE(zh);
  EXPECT_FALSE(zh->english_target);
  EXPECT_EQ(zh->tone, std::nullopt);
  EXPECT_EQ(stored_tone(work), "");  // the 妹 title was not judged
}

TEST_F(WorkHintsTest, KoreanStoredLevelWinsOverTextsAndSample) {
  const int64_t work = add_work();
  const int64_t media = add_media({.work_id = work});
  exec("UPDATE media_item SET title='妹の添い寝' WHERE id=" + std::to_string(media));
  // The stored level contradicts the 妹 title, which alone would give banmal, so the result shows
  // which source wins.
  set_setting("tone." + std::to_string(work), R"({"by":"user","tone":"jondaetmal"})");
  exec("DROP TABLE transcript_translation; DROP TABLE analysis_span");

  const auto hints = load(media, "ko");
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->tone, SpeechLevel::Jondaetmal);
  EXPECT_FALSE(hints->strict);
  // The user's row is left as it was: its origin is not "title" and its level is not banmal.
  EXPECT_EQ(stored_tone(work), "0 other");
}

// No lines exist here, so the title is the only evidence. The verdict is written back with its
// origin, which lets a later load find it as a stored level.
TEST_F(WorkHintsTest, KoreanLevelFromTheTitlesIsStoredAndUsed) {
  const int64_t work = add_work();
  const int64_t media = add_media({.work_id = work});
  exec("UPDATE media_item SET title='妹の添い寝' WHERE id=" + std::to_string(media));
  const auto hints = load(media, "ko");
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->tone, SpeechLevel::Banmal);
  EXPECT_FALSE(hints->strict);
  EXPECT_EQ(stored_tone(work), "1 banmal");
}

TEST_F(WorkHintsTest, OpenLevelIsStrictAndDecidedByLaterBatches) {
  const int64_t work = add_work();
  const int64_t run = add_run_of(work);
  add_lines(run, 1, 5, true);
  add_lines(run, 6, 3, false);

  // The lines belong to another media item of the same work: the sample covers the whole work, not
  // just the item being loaded. Five translated lines are too few to decide, and the three pending
  // ones make the hints strict.
  auto hints = load(add_media({.work_id = work}), "ko");
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->tone, std::nullopt);
  EXPECT_TRUE(hints->strict);

  // Equal polite and plain endings and no source verdict: no sample.
  after_batch(*hints, {"ありがとう", "ありがとう"}, {"고마워요. 고마워.", ""});
  EXPECT_EQ(leases(kAfterBatchLabel), 0u);

  // One polite ending: the work is sampled again, still too few lines.
  after_batch(*hints, {"ありがとう"}, {"고마워요"});
  EXPECT_EQ(leases(kAfterBatchLabel), 1u);
  EXPECT_TRUE(hints->strict);
  EXPECT_EQ(hints->tone, std::nullopt);

  // The pending lines get translated and more lines arrive: 12 plain lines
  // decide banmal, stored with "lines".
  for (int64_t id = 6; id <= 8; ++id) add_translation(id, "ko", "r+p", "고마워.");
  add_lines(run, 9, 4, true);
  after_batch(*hints, {"行くよ！"}, {"가자"});
  EXPECT_EQ(leases(kAfterBatchLabel), 2u);
  EXPECT_EQ(hints->tone, SpeechLevel::Banmal);
  EXPECT_FALSE(hints->strict);
  // The leading 0 tells this level, decided from lines, apart from one judged by title.
  EXPECT_EQ(stored_tone(work), "0 banmal");

  // Decided: nothing more is read.
  after_batch(*hints, {"行くよ！"}, {"가자"});
  EXPECT_EQ(leases(kAfterBatchLabel), 2u);
}

TEST_F(WorkHintsTest, SampleWithoutPendingLinesClearsStrict) {
  const int64_t work = add_work();
  const int64_t run = add_run_of(work);
  add_lines(run, 1, 3, true);
  add_lines(run, 4, 1, false);
  auto hints = load(add_media({.work_id = work}), "ko");
  ASSERT_TRUE(hints && hints->strict);
  add_translation(4, "ko", "r+p", "고마워.");
  // One plain ending, with no polite one to balance it, is enough to start a new sample.
  after_batch(*hints, {"ありがとう"}, {"고마워."});
  EXPECT_FALSE(hints->strict);
  EXPECT_EQ(hints->tone, std::nullopt);
}

TEST_F(WorkHintsTest, AfterBatchIgnoresAFailedSampleAndOtherTargets) {
  const int64_t work = add_work();
  const int64_t run = add_run_of(work);
  add_lines(run, 1, 2, false);
  auto hints = load(add_media({.work_id = work}), "ko");
  ASSERT_TRUE(hints && hints->strict);

  // The copy is still strict and undecided, and its batch is one that makes Korean hints sample.
  // The target language is thus the only thing that can hold the lease count at 0.
  WorkHints english = *hints;
  english.target_lang = "en";
  after_batch(english, {"行くよ！"}, {"가자"});
  EXPECT_EQ(leases(kAfterBatchLabel), 0u);

  // The sample now fails after its lease is taken. The error is swallowed and the hints keep their
  // state, so the level stays open.
  exec("DROP TABLE transcript_translation");
  const std::string err = testing::stderr_of([&] { after_batch(*hints, {"行くよ！"}, {"가자"}); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(leases(kAfterBatchLabel), 1u);
  EXPECT_TRUE(hints->strict);
  EXPECT_EQ(hints->tone, std::nullopt);
}

TEST_F(WorkHintsTest, AFailedLoadIsReportedAndGivesNone) {
  const int64_t work = add_work();
  const int64_t media = add_media({.work_id = work});
  exec("DROP TABLE work_credit");
  // English needs no speech level, so the failure can come only from reading the names, which is
  // what the message reports.
  const std::string err = testing::stderr_of([&] { EXPECT_EQ(load(media, "en"), std::nullopt); });
  EXPECT_EQ(
      err.rfind("translation: reading the names of item " + std::to_string(media) + " failed: ", 0),
      0u)
      << err;
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace corvale::translation
