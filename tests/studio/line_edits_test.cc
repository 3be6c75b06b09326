// Filling edits from machine text: which lines, chunks of 300, what a
// concurrent edit and a failed chunk leave behind.
#include "studio/line_edits.h"

#include <gtest/gtest.h>

#include <string>

#include "studio_fixture.h"

namespace corvale::studio {
namespace {

using testing::StudioCatalogue;

// A project on a work of `lines` lines, each with a machine text.
struct Filled {
  StudioCatalogue c;
  int64_t work = c.work("W");
  int64_t run = c.run(c.track(work, "t").file);
  int64_t project = c.project(work, "en", 77);

  void lines(int n, bool machine = true) {
    c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
           std::to_string(n) +
           ") INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) SELECT " +
           std::to_string(run) + ",100000+i,'speech',i*10,i*10+5,'s'||i FROM n");
    if (machine)
      c.exec(
          "INSERT INTO transcript_translation SELECT id,'en','m1','t'||id,1 FROM analysis_span "
          "WHERE id NOT IN (SELECT span_id FROM transcript_translation)");
  }
  uint64_t commits() { return storage::catalogue_token(c.storage).commits; }
  Result<int64_t, storage::StorageError> fill(FillOptions options = {}) {
    return testing::await_value(fill_from_machine(c.storage, project, c.clock, std::move(options)));
  }
};

TEST(FillFromMachine, NothingToFillOpensNoWrite) {
  Filled f;
  const uint64_t before = f.commits();
  EXPECT_EQ(f.fill().value(), 0);  // no lines
  f.lines(2, /*machine=*/false);
  const int64_t with_machine = f.c.span(f.run, 5);
  f.c.translation(with_machine, "en", "m1");
  f.c.edit(f.project, with_machine, "mine");
  f.c.translation(f.c.span(f.run, 6), "en", "own");
  const uint64_t fixture = f.commits();
  EXPECT_EQ(f.fill().value(), 0);  // edited, no machine text, own only
  EXPECT_EQ(f.commits(), fixture);
  EXPECT_GT(fixture, before);
}

TEST(FillFromMachine, ChunksOf300InLineOrderAndASecondRunAddsNothing) {
  Filled f;
  f.lines(301);
  const int64_t edited = f.c.value("SELECT min(id) FROM analysis_span");
  f.c.edit(f.project, edited, "", /*locked=*/true);         // an empty edit is an edit
  f.c.translation(f.c.span(f.run, 99999), "en", "m1", "");  // empty machine text is taken
  f.c.clock->set_ms(4242);
  const uint64_t before = f.commits();
  EXPECT_EQ(f.fill().value(), 301);
  EXPECT_EQ(f.commits(), before + 2);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit WHERE note='' AND locked=0 AND "
                      "updated_ms=4242 AND text=(SELECT text FROM transcript_translation t WHERE "
                      "t.span_id=subtitle_edit.span_id)"),
            301);
  EXPECT_EQ(f.c.value("SELECT text='' AND locked=1 FROM subtitle_edit WHERE span_id=" +
                      std::to_string(edited)),
            1);
  EXPECT_EQ(f.c.value("SELECT updated_ms FROM subtitle_project"), 77);
  const uint64_t settled = f.commits();  // the reads above run on the writer too
  EXPECT_EQ(f.fill().value(), 0);
  EXPECT_EQ(f.commits(), settled);
}

TEST(FillFromMachine, AnEditSavedAfterTheReadSurvivesAndIsNotCounted) {
  Filled f;
  f.lines(3);
  const int64_t first = f.c.value("SELECT min(id) FROM analysis_span");
  FillOptions options;
  options.after_read = [&] { f.c.edit(f.project, first, "typed meanwhile"); };
  EXPECT_EQ(f.fill(std::move(options)).value(), 2);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit WHERE text='typed meanwhile'"), 1);
}

TEST(FillFromMachine, AFailedChunkKeepsTheEarlierChunksAndARerunFillsTheRest) {
  Filled f;
  f.lines(450);
  const int64_t in_second_chunk = f.c.value("SELECT min(id)+320 FROM analysis_span");
  f.c.exec("CREATE TRIGGER fail_once BEFORE INSERT ON subtitle_edit WHEN NEW.span_id=" +
           std::to_string(in_second_chunk) + " BEGIN SELECT RAISE(ABORT,'injected'); END");
  auto failed = f.fill();
  ASSERT_FALSE(failed);
  EXPECT_NE(storage::to_string(failed.error()).find("injected"), std::string::npos);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit"), 300);

  f.c.exec("DROP TRIGGER fail_once");
  EXPECT_EQ(f.fill().value(), 150);
  EXPECT_EQ(f.c.value("SELECT count(*) FROM subtitle_edit"), 450);
}

}  // namespace
}  // namespace corvale::studio
