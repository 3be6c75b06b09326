/*
 * Checks which transcript lines still need a translation, what context goes with them and how
 * progress is counted. The context rule is tested alone first, then through pending_after on a
 * stored track. Lines come from the active run of a file revision, ordered by start time and then
 * id, and a cursor with a limit walks them in pages. Pending lines and progress must agree on what
 * counts as translated.
 */
#include "translation/stage/pending_lines.h"

#include <gtest/gtest.h>

#include "translation_catalogue.h"

namespace corvale::translation::stage {
namespace {

using Ctx = std::vector<std::string>;

TEST(LineContext, KeepsTheTwoNearestCleanLinesOldestFirst) {
  // One character repeated eight times, which the context rule treats as junk.
  const std::string junk = "ああああああああ";
  struct Case {
    // The four preceding lines, oldest first, so p[3] is the nearest. Positions without a line are
    // nullopt.
    std::optional<std::string> p[4];
    Ctx want;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}},
      {{std::nullopt, std::nullopt, std::nullopt, "はい"}, {"はい"}},
      {{"一", "二", "三", "四"}, {"三", "四"}},
      {{"一", "二", " ", "\u3000\t"}, {"一", "二"}},  // the two nearest are blank
      {{std::nullopt, std::nullopt, " 前の行 ", "次"}, {"前の行", "次"}},
      {{"一", "二", "三", junk}, {"二", "三"}},  // junk is skipped
      {{std::nullopt, "一", junk, ""}, {"一"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(line_context(c.p), c.want) << ::testing::PrintToString(c.want);
}

class PendingLines : public testing::TranslationCatalogue {
 protected:
  // The base set-up has to run first, because the file and its active run are stored in the
  // catalogue.
  void SetUp() override {
    TranslationCatalogue::SetUp();
    file_ = add_file(add_media());
    run_ = add_run(file_, 1, true);
  }

  std::vector<PendingLine> pending(int64_t limit = 48, std::optional<LineCursor> cursor = {},
                                   const std::string& rev = "r+prompt2") {
    auto r = pending_after(storage(), file_, 1, "ko", rev, limit, cursor);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : std::vector<PendingLine>{};
  }

  static std::vector<int64_t> ids(const std::vector<PendingLine>& lines) {
    std::vector<int64_t> out;
    for (const auto& l : lines) out.push_back(l.id);
    return out;
  }

  LineProgress progress(const std::string& rev = "r+prompt2") {
    auto r = progress_of(storage(), file_, 1, "ko", rev);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    // No expected value is negative, so a failed read cannot match by accident.
    return r.ok() ? *r : LineProgress{-1, -1};
  }

  int64_t file_ = 0;
  int64_t run_ = 0;
};

TEST_F(PendingLines, ContextComesFromTheSpokenDialogueAndTheLineKeepsItsBlanks) {
  add_span(1, run_, 1000, "一");
  add_span(2, run_, 2000, "  二  ");
  add_span(3, run_, 3000, "ああああああああ");
  add_span(4, run_, 4000, " 四 ");
  add_translation(1, "ko", "r+prompt2");  // translated lines still give context
  const auto lines = pending();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (PendingLine{2, "  二  ", 2000, {"一"}}));
  EXPECT_EQ(lines[1], (PendingLine{3, "ああああああああ", 3000, {"一", "二"}}));
  EXPECT_EQ(lines[2], (PendingLine{4, " 四 ", 4000, {"一", "二"}}));
}

TEST_F(PendingLines, SidecarTranslationsCountForEveryRevisionOthersOnlyForTheirOwn) {
  add_span(1, run_, 1000, "一");
  add_span(2, run_, 2000, "二");
  add_span(3, run_, 3000, "三");
  add_span(4, run_, 4000, "四");
  add_translation(1, "ko", "sidecar");
  add_translation(2, "ko", "old+prompt2");
  add_translation(3, "ko", "r+prompt2");
  add_translation(4, "en", "r+prompt2");
  EXPECT_EQ(ids(pending()), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(progress(), (LineProgress{4, 2}));
  EXPECT_EQ(ids(pending(48, {}, "old+prompt2")), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(progress("old+prompt2"), (LineProgress{4, 2}));
}

TEST_F(PendingLines, TheCursorAndTheLimitMoveThroughTheTrack) {
  add_span(40, run_, 5001, "a");
  add_span(41, run_, 5000, "b");
  add_span(42, run_, 5000, "c");
  add_span(43, run_, 5000, "d");
  add_span(44, run_, 4999, "e");
  add_span(50, run_, 6000, "f");
  // The order is 44, 41, 42, 43, 40, 50. The cursor names the last line seen, so after 42 at 5000
  // ms comes 43 at the same time. A cursor on time alone would skip 43 or repeat 41 and 42.
  EXPECT_EQ(ids(pending(48, LineCursor{5000, 42})), (std::vector<int64_t>{43, 40, 50}));
  EXPECT_EQ(ids(pending(2)), (std::vector<int64_t>{44, 41}));
  EXPECT_EQ(ids(pending(2, LineCursor{5000, 41})), (std::vector<int64_t>{42, 43}));
  EXPECT_TRUE(pending(48, LineCursor{6000, 50}).empty());
}

TEST_F(PendingLines, OnlyTheActiveRunOfTheRevisionCounts) {
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(progress(), (LineProgress{0, 0}));
  const int64_t inactive = add_run(file_, 1, false, "older");
  const int64_t other_revision = add_run(file_, 2, false, "newer");
  add_span(1, inactive, 1000, "古い");
  add_span(2, other_revision, 1000, "新しい");
  exec("INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) VALUES(3," +
       std::to_string(run_) + ",3,'acoustic',0,10,'x')");
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(progress(), (LineProgress{0, 0}));
  add_span(4, run_, 1000, "今");
  EXPECT_EQ(ids(pending()), (std::vector<int64_t>{4}));
  EXPECT_EQ(pending()[0].context, Ctx{});
  EXPECT_EQ(progress(), (LineProgress{1, 0}));
}

}  // namespace
}  // namespace corvale::translation::stage
