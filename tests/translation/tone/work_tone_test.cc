/*
 * Runs the sampling, reading and storing of a work's speech level against a real SQLite catalogue.
 * Tests insert spans, runs and Korean translations, take a sample of one work, or resolve a level
 * that ends up in app_setting under the key tone. plus the work id. The first level committed for
 * a work is the one later calls return, while a store that fails hands back the level asked for.
 * Helpers of the fixture do their reads inside a storage transaction and block until it ends.
 */
#include "translation/tone/work_tone.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "storage/write_again.h"
#include "support/await_task.h"
#include "support/ticking_clock.h"
#include "translation/stage/translation_catalogue.h"

namespace corvale::translation {
namespace {

using stage::testing::MediaSpec;

class WorkTone : public stage::testing::TranslationCatalogue {
 protected:
  // Callers must name T, because it cannot be deduced from a lambda passed as std::function. A
  // failed transaction is recorded as a test failure and yields T{}, so T needs a default value
  // and the test runs on with it.
  template <class T>
  T read(std::function<T(sqlite3*)> fn) {
    auto r =
        storage::write_transaction(
            storage(), [fn](sqlite3* db) -> Result<T, storage::StorageError> { return fn(db); },
            corvale::testing::kFixtureWriteBudget)
            .wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : T{};
  }

  // Two failures can occur: the query's own error is reported inside the transaction, the
  // transaction's by read. Both give an empty sample.
  SpeechSample sample(int64_t work) {
    return read<SpeechSample>([work](sqlite3* db) {
      auto r = sample_work_translations(db, work);
      EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
      return r.ok() ? *r : SpeechSample{};
    });
  }

  // An empty answer covers a missing key as well as a value that names no level.
  std::optional<SpeechLevel> stored(int64_t work) {
    return read<std::optional<SpeechLevel>>(
        [work](sqlite3* db) { return read_tone_setting(db, work); });
  }

  // The revision decides whether a translation counts in the sample, and created_ms which of
  // several is the newest. Both strings pass through sql_text before they join the statement.
  void add_korean(int64_t span, const std::string& revision, const std::string& text,
                  int64_t created_ms) {
    exec(
        "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
        "VALUES(" +
        std::to_string(span) + ",'ko'," + stage::testing::sql_text(revision) + "," +
        stage::testing::sql_text(text) + "," + std::to_string(created_ms) + ")");
  }
};

TEST_F(WorkTone, SampleJudgesLinesThenTheirNewestKoreanTranslation) {
  const int64_t work = add_work();
  const int64_t file = add_file(add_media({.work_id = work}));
  const int64_t run = add_run(file, 1, true);
  add_span(1, run, 1000, "はい、そうです。");  // polite
  add_span(2, run, 2000, "うんうん、いいよ");  // plain
  add_span(3, run, 3000, "ありがとう");        // decided by its translation
  add_korean(3, "r+prompt2", "고마워.", 1);
  add_korean(3, "r+prompt2b", "감사합니다.", 2);  // the newest wins: polite
  add_span(4, run, 4000, "おいで");               // own translations do not count
  add_korean(4, "own", "와.", 5);
  add_korean(4, "own-off", "와.", 6);
  add_span(5, run, 5000, "  ");  // blank: never pending

  // Lines of other works, inactive runs and non-primary files stay out.
  const int64_t other = add_file(add_media({.work_id = add_work()}));
  add_span(10, add_run(other, 1, true), 0, "です");
  add_span(11, add_run(file, 1, false, "old"), 0, "です");

  // Span 2 is the one plain line; spans 1 and 3 are polite, the latter through its newest
  // translation. Using the older one would give 2 and 1. The flag is true because span 4 has no
  // translation that counts.
  EXPECT_EQ(sample(work), (SpeechSample{1, 2, true}));
  exec("DELETE FROM analysis_span WHERE id=4");
  // With span 4 gone the flag clears although blank span 5 is still there, so a blank line does
  // not hold it up.
  EXPECT_EQ(sample(work), (SpeechSample{1, 2, false}));
}

TEST_F(WorkTone, SampleReadsAtMostEightyLinesInTrackOrder) {
  const int64_t work = add_work();
  const int64_t first = add_file(add_media({.work_id = work}));
  const int64_t second = add_file(add_media({.work_id = work}));
  // The file added first gets the later track, so insertion order and track order disagree and
  // only sorting by track number gives the expected sample.
  exec("UPDATE media_item SET track_number=2 WHERE id=(SELECT media_id FROM file_entry WHERE id=" +
       std::to_string(first) +
       ");UPDATE media_item SET track_number=1 WHERE id=(SELECT media_id "
       "FROM file_entry WHERE id=" +
       std::to_string(second) + ")");
  const int64_t late = add_run(first, 1, true);
  const int64_t early = add_run(second, 1, true);
  for (int i = 0; i < 80; ++i) add_span(100 + i, early, i, "行くよ");
  add_span(500, late, 0, "そうです");
  // The 80 plain lines of track 1 use up the limit. Without a limit the polite line of track 2
  // would make this 80 and 1; reading the first-added file first would make it 79 and 1.
  EXPECT_EQ(sample(work), (SpeechSample{80, 0, false}));
}

TEST_F(WorkTone, TheStoredLevelReadsOnlyExactNames) {
  const std::pair<std::string, std::optional<SpeechLevel>> cases[] = {
      {R"({"by":"lines","tone":"banmal"})", SpeechLevel::Banmal},
      {R"("jondaetmal")", SpeechLevel::Jondaetmal},
      {R"({"tone":"jondaetmal"})", SpeechLevel::Jondaetmal},
      {R"("Banmal")", std::nullopt},
      {R"({"tone":"BANMAL"})", std::nullopt},
      {R"({"by":"banmal"})", std::nullopt},
      {"1", std::nullopt},
      {"[\"banmal\"]", std::nullopt},
  };
  // Each round overwrites the same key. A level is read from a bare string or from the tone member
  // of an object, with case respected; the by member has no say.
  for (const auto& [value, want] : cases) {
    set_setting("tone.7", value);
    EXPECT_EQ(stored(7), want) << value;
  }
  EXPECT_EQ(stored(8), std::nullopt);
}

TEST_F(WorkTone, TheFirstStoredLevelWins) {
  EXPECT_EQ(testing::await_on_runtime(
                resolve_work_speech_level(storage(), 42, SpeechLevel::Banmal, "lines")),
            SpeechLevel::Banmal);
  // Compares the raw JSON text, so the order of the members is fixed too: by comes before tone.
  EXPECT_EQ(read<std::string>([](sqlite3* db) {
              return *storage::query_text(db,
                                          "SELECT value_json FROM app_setting WHERE "
                                          "key='tone.42'");
            }),
            R"({"by":"lines","tone":"banmal"})");

  set_setting("tone.43", R"({"by":"title","tone":"jondaetmal"})");
  EXPECT_EQ(testing::await_on_runtime(
                resolve_work_speech_level(storage(), 43, SpeechLevel::Banmal, "lines")),
            SpeechLevel::Jondaetmal);
  // Matching on the old value as well as the key shows that the row was left as it was, not
  // rewritten with the level just asked for.
  EXPECT_EQ(query("SELECT count(*) FROM app_setting WHERE key='tone.43' AND "
                  "value_json='{\"by\":\"title\",\"tone\":\"jondaetmal\"}'"),
            1);
}

// Either thread may commit first, so the test does not expect a certain level, only that both
// callers and the stored row agree. A new work id each round gives the race an empty key again.
TEST_F(WorkTone, RacingStoresBothReturnTheFirstCommittedLevel) {
  for (int work = 100; work < 110; ++work) {
    auto a = std::async(std::launch::async, [&] {
      return testing::await_on_runtime(
          resolve_work_speech_level(storage(), work, SpeechLevel::Banmal, "lines"));
    });
    auto b = std::async(std::launch::async, [&] {
      return testing::await_on_runtime(
          resolve_work_speech_level(storage(), work, SpeechLevel::Jondaetmal, "title"));
    });
    // Both results are collected before the round ends, which the lambdas rely on because they
    // capture work by reference.
    const auto ra = a.get();
    const auto rb = b.get();
    EXPECT_EQ(ra, rb) << work;
    EXPECT_EQ(ra, stored(work)) << work;
  }
}

TEST_F(WorkTone, AFailedStoreIsReportedAndTheAskedLevelReturned) {
  // Closing the storage before the call makes the store fail.
  storage::close_storage(storage());
  ::testing::internal::CaptureStderr();
  const auto level = testing::await_on_runtime(
      resolve_work_speech_level(storage(), 5, SpeechLevel::Jondaetmal, "lines"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(level, SpeechLevel::Jondaetmal);
  // With a start position of 0, rfind can only match at the very beginning, so nothing may be
  // printed before this message. The error text after the prefix is left open.
  EXPECT_EQ(err.rfind("translation: storing the speech level of work 5 failed: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
}

// The clock moves 1 ms a read: a store kept busy by a trigger runs past its
// 50 ms budget on every try.
class WorkToneBudget : public WorkTone {
 protected:
  WorkToneBudget() { clock_ = std::make_shared<corvale::testing::FreezingClock>(); }
};

TEST_F(WorkToneBudget, AStoreThatOverrunsEveryTryIsReportedAndTheAskedLevelUsed) {
  // The trigger counts three million generated rows inside the inserting transaction. It fires
  // only for keys starting with tone., so other settings are written at normal speed.
  exec(
      "CREATE TRIGGER slow_tone AFTER INSERT ON app_setting WHEN NEW.key LIKE 'tone.%' BEGIN "
      "SELECT count(*) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE "
      "i<3000000) SELECT i FROM c); END");
  std::vector<std::string> reports;
  // The code arrives as a string_view and is copied, so the list does not depend on the caller's
  // buffer.
  auto report = [&reports](std::string_view code) { reports.emplace_back(code); };
  ::testing::internal::CaptureStderr();
  const auto level = testing::await_on_runtime(
      resolve_work_speech_level(storage(), 5, SpeechLevel::Banmal, "lines", report));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(level, SpeechLevel::Banmal);
  // One report for the whole call, however many tries it took.
  EXPECT_EQ(reports, std::vector<std::string>{std::string(kToneNotStored)});
  EXPECT_NE(err.find("translation: storing the speech level of work 5 failed: "),
            std::string::npos)
      << err;
  size_t rollbacks = 0;
  for (size_t at = err.find("ran past its"); at != std::string::npos;
       at = err.find("ran past its", at + 1))
    ++rollbacks;
  // Each overrun try leaves one message, so counting the phrase counts the tries.
  EXPECT_EQ(rollbacks, static_cast<size_t>(storage::kWriteAgainTries));
  EXPECT_EQ(stored(5), std::nullopt);

  // Without the trigger the store fits its budget: stored, nothing reported.
  exec("DROP TRIGGER slow_tone");
  // Work 5 still has no row, since every earlier try was undone, so this is a first store again.
  EXPECT_EQ(testing::await_on_runtime(
                resolve_work_speech_level(storage(), 5, SpeechLevel::Banmal, "lines", report)),
            SpeechLevel::Banmal);
  // The single entry is the one from the failed call above.
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(stored(5), SpeechLevel::Banmal);
}

}  // namespace
}  // namespace corvale::translation
