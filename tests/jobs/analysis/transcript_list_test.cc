/*
 * Checks the transcript listing from request to JSON. Raw arguments are checked and turned into a
 * query, the query reads one page of lines from a real SQLite catalogue, a cue builder shapes each
 * line, and the page is written out as text. The pure parts, display timing and argument limits,
 * are tested without a database; the rest shares a fixture with one media item and one active run.
 * Translation ranking is checked three ways, through the page, through the single-line SQL and
 * through the in-memory comparison, because the three must agree.
 */
#include "jobs/analysis/transcript_list.h"

#include <gtest/gtest.h>

#include "commands/browse/browse_lists_fixture.h"
#include "support/storage_errors.h"
#include "transcript/translation_rank.h"

namespace corvale::commands {
using jobs::BuiltCue;
using jobs::CueSource;
using jobs::list_transcript_page;
using jobs::normalize_translation_targets;
using jobs::prepare_transcript_query;
using jobs::transcript_display_end;
using jobs::TranscriptArgs;
using jobs::TranscriptCueBuilder;
using jobs::TranscriptLine;
using jobs::TranscriptPage;
using jobs::TranscriptQuery;
using jobs::whole_line_cue;
using jobs::write_transcript_page;

namespace {

using corvale::testing::storage_error_text;

using testing::BrowseDb;
using transcript::current_machine_translation_revision;
using transcript::preferred_translation_sql;
using transcript::translation_counts;
using transcript::translation_preferred;

TEST(TranscriptDisplayWindow, ExampleLines) {
  struct Case {
    int64_t start, end;
    std::optional<int64_t> next;
    int64_t want;
  } cases[] = {
      {0, 100, 3000, 833},   {0, 100, 600, 517},
      {0, 1000, 1200, 1117}, {0, 20000, std::nullopt, 7000},
      {500, 600, 510, 542},  {0, 2000, std::nullopt, 2000},
  };
  for (const Case& c : cases) {
    // The -1 appears only in the failure message, for a line that has no next one.
    EXPECT_EQ(transcript_display_end(c.start, c.end, c.next), c.want)
        << c.start << "-" << c.end << " next " << c.next.value_or(-1);
  }
}

TEST(TranscriptQueryCheck, LimitsAndTargets) {
  auto args = [](uint32_t limit, std::optional<std::string> q, size_t targets) {
    TranscriptArgs a;
    a.limit = limit;
    a.query = std::move(q);
    // Repeats one language, so nine equal targets are still refused: the limit of 8 applies to the
    // list as given, before duplicates are removed.
    a.targets.assign(targets, "ja");
    return a;
  };
  // Each entry breaks one limit by the smallest step: 0 and 129 lines, 1025 bytes of search text,
  // 9 targets. The last has only 342 characters, but at three bytes each they make 1026, over the
  // limit of 1024 bytes.
  for (const TranscriptArgs& bad :
       {args(0, {}, 0), args(129, {}, 0), args(10, std::string(1025, 'a'), 0), args(10, {}, 9),
        args(
            10,
            [] {
              std::string s;
              for (int i = 0; i < 342; ++i) s += "あ";
              return s;
            }(),
            0)}) {
    auto r = prepare_transcript_query(bad, "r");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage_error_text(r.error()), "INVALID_LIMIT");
  }
  // The same limits from the inside: 1 and 128 lines, 1024 bytes, 8 targets, and 341 three-byte
  // characters making 1023 bytes. An empty search text is valid as well.
  for (const TranscriptArgs& good :
       {args(1, {}, 0), args(128, std::string(1024, 'a'), 8), args(5, std::string(), 0),
        args(
            10,
            [] {
              std::string s;
              for (int i = 0; i < 341; ++i) s += "あ";
              return s;
            }(),
            0)}) {
    EXPECT_TRUE(prepare_transcript_query(good, "r").ok());
  }
  // Codes must match exactly, so "EN" and "zh-Hant" are dropped like the unsupported "ja", without
  // an error. Repeats go too, and the rest keep the order of their first appearance.
  EXPECT_EQ(normalize_translation_targets({"EN", "ja", "zh-Hant", "en", "en"}),
            std::vector<std::string>{"en"});
  EXPECT_EQ(normalize_translation_targets({"zh-hant", "ko", "zh", "ko", "en"}),
            (std::vector<std::string>{"zh-hant", "ko", "zh", "en"}));
  // The prompt version is part of the revision, so text stored under the bare model name does not
  // count as current.
  EXPECT_EQ(current_machine_translation_revision("nllb-1"), "nllb-1+prompt2");
}

class TranscriptListTest : public ::testing::Test {
 protected:
  TranscriptListTest() {
    media_ = db_.add_media({});
    run_ = db_.add_run(db_.primary_file(media_));
  }
  // Builds its query through the same check that real arguments pass, so tests must stay within
  // the limits or value() has nothing to return. The fixed "mt-2+prompt2" is the revision that the
  // ranking below treats as current.
  TranscriptQuery query(uint32_t limit = 64, std::vector<std::string> targets = {},
                        std::optional<std::string> search = std::nullopt,
                        std::optional<int64_t> cursor = std::nullopt) {
    TranscriptArgs a;
    a.media_id = media_;
    a.limit = limit;
    a.targets = std::move(targets);
    a.query = std::move(search);
    a.cursor = cursor;
    return prepare_transcript_query(a, "mt-2+prompt2").value();
  }
  TranscriptPage page(const TranscriptQuery& q) {
    // whole_line_cue makes one cue per line, which keeps cue shaping out of the tests that use
    // this helper.
    auto r = list_transcript_page(db_.db(), q, whole_line_cue);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    // After an error the test is already marked as failed; the empty page merely lets it run on
    // without reading a missing value.
    return r.ok() ? std::move(r).value() : TranscriptPage{};
  }
  static std::vector<int64_t> ids(const TranscriptPage& p) {
    std::vector<int64_t> out;
    for (const auto& l : p.items) out.push_back(l.id);
    return out;
  }

  BrowseDb db_;
  int64_t media_ = 0;
  int64_t run_ = 0;
};

TEST_F(TranscriptListTest, PagingByIdWithNextStartsInTimeOrder) {
  // Stored out of time order: ids keep page order, next starts follow time.
  const int64_t a = db_.add_span(run_, 5000, 5100, "late");
  const int64_t b = db_.add_span(run_, 0, 100, "early");
  const int64_t c = db_.add_span(run_, 600, 700, "middle");
  // Starts at 10, right after "early". The end of 517 expected for that line also shows that this
  // span is left out when the next start is looked up.
  db_.add_span(run_, 10, 20, "acoustic", "acoustic");  // not a spoken line

  TranscriptPage all = page(query());
  ASSERT_EQ(ids(all), (std::vector<int64_t>{a, b, c}));
  EXPECT_FALSE(all.next_cursor);
  // 5000 + 833: no line starts later, although two lines follow this one in the list.
  EXPECT_EQ(all.items[0].display_end_ms, 5833);  // last line by time
  // 600 - 83.
  EXPECT_EQ(all.items[1].display_end_ms, 517);   // next (600) within reach
  // 600 + 833; the next start, 5000, is too far away to shorten the hold.
  EXPECT_EQ(all.items[2].display_end_ms, 1433);
  EXPECT_EQ(all.items[1].display_start_ms, 0);

  TranscriptPage first = page(query(2));
  EXPECT_EQ(ids(first), (std::vector<int64_t>{a, b}));
  // The cursor is the id of the last line handed out, and the next page starts after it, so no
  // line is repeated or skipped.
  ASSERT_EQ(first.next_cursor, b);
  TranscriptPage rest = page(query(2, {}, {}, first.next_cursor));
  EXPECT_EQ(ids(rest), (std::vector<int64_t>{c}));
  EXPECT_FALSE(rest.next_cursor);
  // Exactly `limit` lines left: no cursor.
  EXPECT_FALSE(page(query(3)).next_cursor);
}

TEST_F(TranscriptListTest, OnlyActiveRunsOfTheCurrentRevision) {
  // The only span of the primary file that should be listed. The next two runs each fail one
  // condition: the first is active but has another revision, the second is inactive.
  db_.add_span(run_, 0, 10, "current");
  const int64_t old_run =
      db_.add_run(db_.primary_file(media_), "asr/chunk-1", true, /*revision=*/7);
  db_.add_span(old_run, 0, 10, "stale revision");
  const int64_t inactive = db_.add_run(db_.primary_file(media_), "asr/chunk-2", false);
  db_.add_span(inactive, 0, 10, "inactive");
  // A second, non-primary file of the item counts as well.
  const int64_t extra = db_.add_file(media_, db_.default_root(), "extra.srt");
  db_.add_span(db_.add_run(extra, "subtitle"), 50, 60, "other file");

  TranscriptPage p = page(query());
  ASSERT_EQ(p.items.size(), 2u);
  // Both lines come from different files of the item, so the listing is bound to the media and not
  // to its primary file.
  EXPECT_EQ(p.items[0].text, "current");
  EXPECT_EQ(p.items[1].text, "other file");
  // No such item: an empty page.
  TranscriptQuery none = query();
  // An id that was never added is no error, just a page without lines.
  none.media_id = 999;
  EXPECT_TRUE(page(none).items.empty());
}

TEST_F(TranscriptListTest, TranslationsFollowTheSharedRanking) {
  // Each line tests one step of the ranking. The losing texts mostly carry the higher last number,
  // so a choice by newest alone would pick wrongly.
  const int64_t s1 = db_.add_span(run_, 0, 100, "one");
  const int64_t s2 = db_.add_span(run_, 200, 300, "two");
  const int64_t s3 = db_.add_span(run_, 400, 500, "three");
  const int64_t s4 = db_.add_span(run_, 600, 700, "four");
  // s1: own beats sidecar, current machine and newer machine text.
  db_.add_translation(s1, "en", "own", "own one", 1);
  db_.add_translation(s1, "en", "sidecar", "sidecar one", 9);
  // Matches the revision set in query(), which is what makes this the current machine text and
  // "mt-1" an outdated one.
  db_.add_translation(s1, "en", "mt-2+prompt2", "current one", 9);
  db_.add_translation(s1, "en", "mt-1", "older one", 99);
  // s2: a disabled own text hides nothing; the sidecar comes first.
  db_.add_translation(s2, "en", "own-off", "disabled two", 50);
  db_.add_translation(s2, "en", "sidecar", "sidecar two", 1);
  db_.add_translation(s2, "en", "mt-2+prompt2", "current two", 9);
  // s3: the current machine revision beats a newer one of another revision.
  db_.add_translation(s3, "en", "mt-2+prompt2", "current three", 1);
  db_.add_translation(s3, "en", "mt-1", "older three", 99);
  // s4: neither: the newest; only 'own-off' in Korean gives nothing.
  db_.add_translation(s4, "en", "mt-0", "old four", 1);
  db_.add_translation(s4, "en", "mt-1", "new four", 5);
  db_.add_translation(s4, "ko", "own-off", "disabled", 5);
  db_.add_translation(s4, "zh", "mt-1", "zh four", 5);

  // "ja" is dropped when the targets are normalised, and "ko" has only a disabled text, so neither
  // gets an entry. A language without a usable text is absent from the map rather than present
  // with an empty string.
  TranscriptPage p = page(query(64, {"ko", "en", "ja"}));
  ASSERT_EQ(p.items.size(), 4u);
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(p.items[0].translations, (Map{{"en", "own one"}}));
  EXPECT_EQ(p.items[1].translations, (Map{{"en", "sidecar two"}}));
  EXPECT_EQ(p.items[2].translations, (Map{{"en", "current three"}}));
  EXPECT_EQ(p.items[3].translations, (Map{{"en", "new four"}}));  // zh not asked
  // The single cue carries the whole translation.
  ASSERT_EQ(p.items[3].cues.size(), 1u);
  EXPECT_EQ(p.items[3].cues[0].translations, (Map{{"en", "new four"}}));

  // Only unsupported targets: no translation at all.
  TranscriptPage bare = page(query(64, {"ja"}));
  EXPECT_TRUE(bare.items[0].translations.empty());
  EXPECT_TRUE(bare.items[0].cues[0].translations.empty());

  // The single-line statement (the transcript export's) picks the same rows.
  for (const TranscriptLine& line : p.items) {
    sqlite3_stmt* stmt = nullptr;
    // Parameters are the line id, the language and the current revision, in this order; column 0
    // of the first row is the chosen text.
    ASSERT_EQ(sqlite3_prepare_v2(db_.db(), preferred_translation_sql().c_str(), -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(stmt, 1, line.id);
    // SQLITE_STATIC makes SQLite use the text in place without a copy, which holds here because
    // literals outlive the statement.
    sqlite3_bind_text(stmt, 2, "en", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, "mt-2+prompt2", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Must be compared before the statement is finalised, which ends the life of the text pointer.
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
              line.translations.at("en"));
    sqlite3_finalize(stmt);
  }

  // The ranking in memory agrees with the SQL order.
  const std::optional<std::string_view> cur = "mt-2+prompt2";
  // Each pair is a source and its number, and the third argument is the current revision. The
  // first three pairs let the lower number win through its source; in the fourth neither text is
  // current, so 5 beats 1.
  EXPECT_TRUE(translation_preferred({"own", 1}, {"sidecar", 9}, cur));
  EXPECT_TRUE(translation_preferred({"sidecar", 1}, {"mt-2+prompt2", 9}, cur));
  EXPECT_TRUE(translation_preferred({"mt-2+prompt2", 1}, {"mt-1", 99}, cur));
  EXPECT_TRUE(translation_preferred({"mt-1", 5}, {"mt-0", 1}, cur));
  // A disabled text is sorted out before any ranking, which is why it could not hide the sidecar
  // of the second line.
  EXPECT_FALSE(translation_counts("own-off"));
}

TEST_F(TranscriptListTest, SearchOverLinesAndCountedTranslations) {
  const int64_t upper = db_.add_span(run_, 0, 10, "ABC line");
  const int64_t via_en = db_.add_span(run_, 20, 30, "日本語");
  const int64_t via_off = db_.add_span(run_, 40, 50, "other");
  const int64_t wide = db_.add_span(run_, 60, 70, "ÄBC full");
  std::string long_text(4990, 'x');
  // The word starts after 4990 characters, well past the 4096 that a page returns, so only a
  // search in the stored text can find it.
  long_text += "needle";
  const int64_t longest = db_.add_span(run_, 80, 90, long_text);
  db_.add_translation(via_en, "en", "mt-1", "the abc inside");
  db_.add_translation(via_off, "en", "own-off", "hidden abc");

  // The first line matches through its own text whatever the case, the second only through its
  // English translation, although the query asks for no target language. The third has the word
  // only in a disabled translation and is not found.
  EXPECT_EQ(ids(page(query(64, {}, "abc"))), (std::vector<int64_t>{upper, via_en}));
  // lower() folds ASCII only: accented letters match their own case.
  EXPECT_TRUE(page(query(64, {}, "äbc")).items.empty());
  // The non-ASCII letter is matched as it stands, while the ASCII letters around it are still
  // folded.
  EXPECT_EQ(ids(page(query(64, {}, "ÄBC"))), (std::vector<int64_t>{wide}));
  // '%' and '_' are plain characters.
  EXPECT_TRUE(page(query(64, {}, "a_c")).items.empty());
  // The search sees the whole line; the line comes back cut to 4096 characters.
  TranscriptPage p = page(query(64, {}, "needle"));
  ASSERT_EQ(ids(p), (std::vector<int64_t>{longest}));
  EXPECT_EQ(p.items[0].text.size(), 4096u);
  // An empty search text matches every line.
  EXPECT_EQ(page(query(64, {}, "")).items.size(), 5u);
}

TEST_F(TranscriptListTest, CueBuilderShapesTheLine) {
  const int64_t s = db_.add_span(run_, 1000, 4000, "first half second half");
  // Both texts have the form letter, space, letter, so the builder below can cut them at fixed
  // positions: "A B" gives "A" and "B".
  db_.add_translation(s, "en", "own", "A B");
  db_.add_translation(s, "ko", "own", "C D");
  // A builder that splits every line in two and gives the Korean text only
  // to the first cue (an empty piece is left out).
  TranscriptCueBuilder split = [](const CueSource& src) {
    // A builder returns, for each cue, its translations by position, one entry per source language
    // in the order of the source. An entry must therefore be added even where a cue has no text,
    // or later languages would shift.
    std::vector<BuiltCue> out(2);
    out[0] = {src.start_ms, src.start_ms + 1500, "first half", {}};
    out[1] = {src.start_ms + 1500, src.end_ms + 2000, "second half", {}};
    for (const auto& [lang, text] : *src.translations) {
      out[0].translations.emplace_back(lang + ":" + text.substr(0, 1));
      out[1].translations.emplace_back(lang == "ko" ? std::optional<std::string>("")
                                                    : std::optional<std::string>(text.substr(2)));
    }
    return out;
  };
  TranscriptQuery q = query(64, {"en", "ko"});
  auto r = list_transcript_page(db_.db(), q, split);
  ASSERT_TRUE(r.ok());
  const TranscriptLine& line = r->items.at(0);
  ASSERT_EQ(line.cues.size(), 2u);
  EXPECT_EQ(line.display_start_ms, 1000);
  // 4000 + 2000. The builder's last cue decides, not the window computed from the line's own
  // times.
  EXPECT_EQ(line.display_end_ms, 6000);  // the last cue's end, past the window
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(line.cues[0].translations, (Map{{"en", "en:A"}, {"ko", "ko:C"}}));
  // The empty Korean piece is missing altogether, not kept as an empty string.
  EXPECT_EQ(line.cues[1].translations, (Map{{"en", "B"}}));

  // The line keeps its whole translations, "A B" and "C D", beside the pieces in its cues. The
  // second cue has no "ko" member, and the last page writes its cursor as null.
  EXPECT_EQ(write_transcript_page(*r),
            "{\"items\":[{\"id\":" + std::to_string(s) +
                ",\"start_ms\":1000,\"end_ms\":4000,\"display_start_ms\":1000,"
                "\"display_end_ms\":6000,\"text\":\"first half second half\","
                "\"translations\":{\"en\":\"A B\",\"ko\":\"C D\"},\"cues\":["
                "{\"display_start_ms\":1000,\"display_end_ms\":2500,\"text\":\"first half\","
                "\"translations\":{\"en\":\"en:A\",\"ko\":\"ko:C\"}},"
                "{\"display_start_ms\":2500,\"display_end_ms\":6000,\"text\":\"second half\","
                "\"translations\":{\"en\":\"B\"}}]}],\"next_cursor\":null}");
}

}  // namespace
}  // namespace corvale::commands
