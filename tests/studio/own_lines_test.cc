// The user's own lines: the counts, parking and showing, removal and
// applying a project, over a track's current speech spans only.
#include "studio/own_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "storage/statement.h"
#include "storage/writer_thread.h"
#include "studio_fixture.h"
#include "support/writer_sql.h"

namespace corvale::studio {
namespace {

using testing::StudioCatalogue;
using testing::await_value;

// A clock that moves one millisecond each time it is read.
class TickingClock final : public Clock {
 public:
  int64_t now_ms() const override { return ms_++; }
  Monotonic monotonic() const override { return Monotonic{}; }

 private:
  mutable std::atomic<int64_t> ms_{1000};
};

// The single text `sql` selects, read on the writer.
std::string text_of_query(const storage::Storage& storage, const std::string& sql) {
  auto r = storage::write_transaction(
               storage,
               [sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                 auto st = TRY(storage::Statement::prepare(db, sql));
                 TRY(st.step());
                 return TRY(st.text(0));
               },
               corvale::testing::kFixtureWriteBudget)
               .wait();
  EXPECT_TRUE(r.ok()) << sql;
  return r.ok() ? *r : std::string();
}

std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// One transcribed track with three current spans, plus spans that are not
// current: of an inactive run, of an older revision, of a second file of
// the item that is not primary, of another kind, and without a start (the file is at revision 1).
struct Track {
  StudioCatalogue c;
  int64_t work = c.work("W");
  testing::Track t = c.track(work, "t");
  int64_t run = c.run(t.file);
  int64_t s1 = c.span(run, 0), s2 = c.span(run, 1000), s3 = c.span(run, 2000);
  int64_t inactive = c.span(c.run(t.file, "asr/chunk-000001", /*active=*/false), 3000);
  int64_t stale = c.span(c.run(t.file, "asr/chunk-000002", true, /*revision=*/2), 4000);
  int64_t music = c.span(run, 5000, "m", "acoustic");
  int64_t unstarted = c.span(run, std::nullopt);
  int64_t other_file = [this] {
    const int64_t file = c.exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,is_primary,state) VALUES(" +
        std::to_string(t.media) + ",1,X'6100',X'6100','a',1,1,0,'present')");
    return c.span(c.run(file), 6000);
  }();

  // Every span that is not current, with an own and a parked row in "ko".
  void own_rows_outside() {
    for (int64_t s : {inactive, stale, music, unstarted, other_file}) {
      c.translation(s, "ko", "own");
      c.translation(s, "ko", "own-off");
    }
  }
  int64_t rows(const std::string& where) {
    return c.value("SELECT count(*) FROM transcript_translation WHERE " + where);
  }
  OwnSubtitleState state(int64_t media, const std::string& lang) {
    return await_value(own_subtitle_state(c.storage, media, lang)).value();
  }
  int64_t show(const std::string& lang, bool mine) {
    return await_value(show_own_lines(c.storage, t.media, lang, mine)).value();
  }
  int64_t remove(const std::string& lang) {
    return await_value(remove_own_lines(c.storage, t.media, lang)).value();
  }
};

TEST(OwnSubtitleState, CountsOwnAndParkedRowsAndMachineSpans) {
  Track f;
  f.own_rows_outside();
  // s1: own and three machine rows (two revisions and a sidecar line);
  // s2: parked; s3: a sidecar line only; an English own line on s2.
  f.c.translation(f.s1, "ko", "own");
  f.c.translation(f.s1, "ko", "m1");
  f.c.translation(f.s1, "ko", "m2");
  f.c.translation(f.s1, "ko", "sidecar");
  f.c.translation(f.s2, "ko", "own-off");
  f.c.translation(f.s3, "ko", "sidecar");
  f.c.translation(f.s2, "en", "own");
  for (int64_t s : {f.inactive, f.stale, f.other_file}) f.c.translation(s, "ko", "m1");

  EXPECT_EQ(f.state(f.t.media, "ko"), (OwnSubtitleState{1, 1, 2}));
  EXPECT_EQ(f.state(f.t.media, "en"), (OwnSubtitleState{1, 0, 0}));
  const testing::Track untranscribed = f.c.track(f.work, "u");
  for (const auto& [media, lang] : std::vector<std::pair<int64_t, std::string>>{
           {f.t.media, "KO"}, {f.t.media, " ko"}, {f.t.media, "fr"}, {untranscribed.media, "ko"},
           {987654, "ko"}})
    EXPECT_EQ(f.state(media, lang), (OwnSubtitleState{0, 0, 0})) << media << " '" << lang << "'";
}

TEST(OwnSubtitleState, AMissingPrimaryFileHasNoLines) {
  StudioCatalogue c;
  const testing::Track t = c.track(c.work("W"), "t", std::nullopt, std::nullopt, "audio",
                                   "missing");
  c.translation(c.span(c.run(t.file), 0), "ko", "own");
  EXPECT_EQ(await_value(own_subtitle_state(c.storage, t.media, "ko")).value(),
            (OwnSubtitleState{0, 0, 0}));
}

TEST(ShowOwnLines, ParksAndShowsOnlyCurrentSpansOfTheLanguage) {
  Track f;
  f.own_rows_outside();
  f.c.translation(f.s1, "ko", "own", "first");
  f.c.translation(f.s2, "ko", "own", "second", 42);
  f.c.translation(f.s1, "en", "own");
  f.c.translation(f.s3, "ko", "m1");

  EXPECT_EQ(f.show("ko", true), 0);  // nothing parked
  EXPECT_EQ(f.show("KO", false), 0);
  EXPECT_EQ(f.show(" ko", false), 0);
  EXPECT_EQ(f.show("ko", false), 2);
  EXPECT_EQ(f.rows("model_revision='own-off' AND target_lang='ko' AND span_id IN (" +
                   std::to_string(f.s1) + "," + std::to_string(f.s2) + ")"),
            2);
  EXPECT_EQ(f.c.value("SELECT text='second' AND created_ms=42 FROM transcript_translation WHERE "
                      "model_revision='own-off' AND span_id=" +
                      std::to_string(f.s2)),
            1);
  EXPECT_EQ(f.rows("target_lang='en' AND model_revision='own'"), 1);
  EXPECT_EQ(f.rows("model_revision='m1'"), 1);
  EXPECT_EQ(f.rows("model_revision='own'"), 6);  // 5 outside and the English one
  EXPECT_EQ(f.show("ko", true), 2);
  EXPECT_EQ(f.state(f.t.media, "ko"), (OwnSubtitleState{2, 0, 1}));
}

TEST(ShowOwnLines, ParkingOverAParkedRowKeepsTheFormerOwnText) {
  Track f;
  f.c.translation(f.s1, "ko", "own", "in use");
  f.c.translation(f.s1, "ko", "own-off", "parked before");
  EXPECT_EQ(f.show("ko", false), 1);
  EXPECT_EQ(f.rows("span_id=" + std::to_string(f.s1)), 1);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM transcript_translation WHERE model_revision='own-off' "
                      "AND text='in use'"),
            1);
}

TEST(RemoveOwnLines, DeletesOnlyOwnAndParkedRowsOfTheLanguageOnCurrentSpans) {
  Track f;
  f.own_rows_outside();
  f.c.translation(f.s1, "ko", "own");
  f.c.translation(f.s2, "ko", "own-off");
  f.c.translation(f.s3, "ko", "own");
  f.c.translation(f.s3, "ko", "own-off");
  f.c.translation(f.s1, "ko", "m1");
  f.c.translation(f.s2, "ko", "sidecar");
  f.c.translation(f.s1, "en", "own");
  EXPECT_EQ(f.remove("Ko"), 0);
  EXPECT_EQ(f.remove("ko"), 4);
  EXPECT_EQ(f.rows("1"), 10 + 3);  // outside, the machine and sidecar rows, English
  EXPECT_EQ(f.remove("ko"), 0);
}

// A project on the track's work in Korean.
struct Applying : Track {
  int64_t project = c.project(work, "ko");
  std::shared_ptr<TickingClock> ticking = std::make_shared<TickingClock>();
  uint64_t commits() { return storage::catalogue_token(c.storage).commits; }
  Result<int64_t, storage::StorageError> apply(int64_t id) {
    return await_value(apply_project_to_player(c.storage, id, ticking));
  }
  std::string text_of(int64_t span, const std::string& revision = "own") {
    return text_of_query(c.storage, "SELECT text FROM transcript_translation WHERE target_lang='ko' AND "
                  "model_revision='" + revision + "' AND span_id=" + std::to_string(span));
  }
};

TEST(ApplyProjectToPlayer, BlankOrMissingEditsWriteNothing) {
  Applying f;
  f.c.translation(f.s1, "ko", "own", "kept");
  f.c.edit(f.project, f.s1, " \t\n\u3000");
  f.c.edit(f.project, f.s2, "");
  const uint64_t before = f.commits();
  EXPECT_EQ(f.apply(f.project).value(), 0);
  EXPECT_EQ(f.commits(), before);
  EXPECT_EQ(f.text_of(f.s1), "kept");
}

TEST(ApplyProjectToPlayer, ReplacesOwnAndParkedRowsOfEditedLinesOnly) {
  Applying f;
  f.c.translation(f.s1, "ko", "own-off", "parked, edited");
  f.c.translation(f.s2, "ko", "own-off", "parked, not edited");
  f.c.translation(f.s3, "ko", "own", "own, not edited");
  f.c.translation(f.s1, "ko", "m1", "machine");
  f.c.edit(f.project, f.s1, "  new text ", /*locked=*/true);
  f.c.exec("UPDATE subtitle_edit SET note='a note'");
  EXPECT_EQ(f.apply(f.project).value(), 1);
  EXPECT_EQ(f.text_of(f.s1), "  new text ");  // stored untrimmed
  EXPECT_EQ(f.rows("span_id=" + std::to_string(f.s1) + " AND model_revision='own-off'"), 0);
  EXPECT_EQ(f.text_of(f.s1, "m1"), "machine");
  EXPECT_EQ(f.text_of(f.s2, "own-off"), "parked, not edited");
  EXPECT_EQ(f.text_of(f.s3), "own, not edited");
  // A second apply writes the same line again.
  EXPECT_EQ(f.apply(f.project).value(), 1);
  EXPECT_EQ(f.rows("span_id=" + std::to_string(f.s1)), 2);
}

TEST(ApplyProjectToPlayer, CutsTextsAt4000CharactersNotBytes) {
  Applying f;
  // The longest edit the catalogue keeps is 4096 characters.
  f.c.edit(f.project, f.s1, repeat("a", 4096));
  f.c.edit(f.project, f.s2, repeat("\xF0\x9F\x98\x80", 4000));
  EXPECT_EQ(f.apply(f.project).value(), 2);
  EXPECT_TRUE(f.text_of(f.s1) == repeat("a", 4000));
  EXPECT_TRUE(f.text_of(f.s2) == repeat("\xF0\x9F\x98\x80", 4000));
}

TEST(ApplyProjectToPlayer, WritesBatchesOf200EachWithOneTime) {
  Applying f;
  f.c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<447) "
           "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) SELECT " +
           std::to_string(f.run) + ",1000+i,'speech',10000+i,10001+i,'s' FROM n");
  f.c.exec("INSERT INTO subtitle_edit(project_id,span_id,text,locked,updated_ms) SELECT " +
           std::to_string(f.project) + ",id,'e'||id,id%2,1 FROM analysis_span WHERE run_id=" +
           std::to_string(f.run) + " AND kind='speech' AND start_ms IS NOT NULL");
  const uint64_t before = f.commits();
  EXPECT_EQ(f.apply(f.project).value(), 450);
  EXPECT_EQ(f.commits(), before + 3);
  EXPECT_EQ(text_of_query(f.c.storage, "SELECT group_concat(n) FROM (SELECT count(*) AS n FROM "
                     "transcript_translation GROUP BY created_ms ORDER BY created_ms)"),
            "200,200,50");
}

TEST(ApplyProjectToPlayer, AFailedBatchEndsTheCallAndKeepsEarlierBatches) {
  Applying f;
  f.c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<297) "
           "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) SELECT " +
           std::to_string(f.run) + ",1000+i,'speech',10000+i,10001+i,'s' FROM n");
  f.c.exec("INSERT INTO subtitle_edit(project_id,span_id,text,locked,updated_ms) SELECT " +
           std::to_string(f.project) + ",id,'e',0,1 FROM analysis_span WHERE run_id=" +
           std::to_string(f.run) + " AND kind='speech' AND start_ms IS NOT NULL");
  const int64_t in_second = f.c.value("SELECT max(id) FROM analysis_span WHERE run_id=" +
                                      std::to_string(f.run) + " AND start_ms=10297");
  f.c.exec("CREATE TRIGGER fail BEFORE INSERT ON transcript_translation WHEN NEW.span_id=" +
           std::to_string(in_second) + " BEGIN SELECT RAISE(ABORT,'injected'); END");
  auto failed = f.apply(f.project);
  ASSERT_FALSE(failed);
  EXPECT_NE(storage::to_string(failed.error()).find("injected"), std::string::npos);
  EXPECT_EQ(f.rows("1"), 200);
}

TEST(ApplyProjectToPlayer, AnUnknownProjectIsProjectMissing) {
  Applying f;
  auto missing = f.apply(f.project + 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(storage::to_string(missing.error()),
            "invalid storage configuration: PROJECT_MISSING");
}

TEST(WriteOwnLines, ASpanThatIsGoneFailsTheBatch) {
  Applying f;
  auto written = storage::write_transaction(
                     f.c.storage,
                     [](sqlite3* db) { return write_own_lines(db, "ko", {{99999, "x"}}, 1); },
                     corvale::testing::kFixtureWriteBudget)
                     .wait();
  ASSERT_FALSE(written.ok());
  EXPECT_NE(storage::to_string(written.error()).find("FOREIGN KEY"), std::string::npos)
      << storage::to_string(written.error());
}

}  // namespace
}  // namespace corvale::studio
