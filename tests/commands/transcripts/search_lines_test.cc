// search_lines through the dispatcher: the search text's trimming, length
// bound and literal LIKE escapes, the row limit, which lines count and
// which translation each hit shows.
#include <gtest/gtest.h>

#include "jobs/analysis/spoken_line_search.h"
#include "transcripts_test_support.h"

namespace corvale::commands {
using jobs::line_search_limit;
using jobs::line_search_pattern;
using jobs::prepare_line_search;
using jobs::SpokenLineHit;

namespace {

using testing::TranscriptsFixture;

// The limit is raw JSON text, and an empty string leaves the field out, so an absent limit and an
// explicit "null" can be tested separately.
std::string search(TranscriptsFixture& f, const std::string& query, const std::string& limit = "") {
  std::string args = "{\"query\":" + json::to_json(query);
  if (!limit.empty()) args += ",\"limit\":" + limit;
  return f.call("search_lines", args + "}");
}

// The texts of the hits, in order.
std::vector<std::string> found_texts(TranscriptsFixture& f, const std::string& query,
                                     const std::string& limit = "") {
  // The answer starts with "ok " on success; those three characters are cut off before the JSON is
  // decoded.
  const std::string answer = search(f, query, limit);
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  auto hits = json::from_json<std::vector<SpokenLineHit>>(answer.substr(3));
  EXPECT_TRUE(hits.ok()) << answer;
  std::vector<std::string> texts;
  for (const SpokenLineHit& h : *hits) texts.push_back(h.text);
  return texts;
}

TEST(LinePattern, EscapesBackslashFirstThenPercentAndUnderscore) {
  // Without the C++ escapes, a\%_b becomes %a\\\%\_b%. If the percent sign were escaped before the
  // backslash, the backslash just added would be doubled and the percent sign would act as a
  // wildcard again.
  EXPECT_EQ(line_search_pattern("a\\%_b"), "%a\\\\\\%\\_b%");
  // No limit means 100, while given values are clamped to 1 through 300.
  EXPECT_EQ(line_search_limit(std::nullopt), 100u);
  EXPECT_EQ(line_search_limit(0), 1u);
  EXPECT_EQ(line_search_limit(300), 300u);
  EXPECT_EQ(line_search_limit(301), 300u);
  // Ideographic spaces and other White_Space go; inner spaces stay.
  EXPECT_EQ(prepare_line_search("\u3000 a b\t\u3000", std::nullopt)->pattern, "%a b%");
}

TEST(SearchLines, SearchTextsAreTrimmedBoundedAndTakenLiterally) {
  TranscriptsFixture f;
  const int64_t r = f.run(f.media(std::nullopt));
  std::string a128;
  // Each of these letters takes three bytes in UTF-8, so the 384-byte text is accepted only if the
  // bound of 128 counts characters, not bytes.
  for (int i = 0; i < 128; ++i) a128 += "あ";
  // The special texts have a near twin that a wrong escape would also find: as wildcards, "100%"
  // would match "1000" and "a_b" would match "axb".
  for (const char* text : {"100%", "1000", "a_b", "axb", "c:\\dir", "c:dir", "ＡＢＣ abc"})
    f.span(r, 0, text);
  f.span(r, 0, a128);

  struct Case {
    std::string query;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"100%", {"100%"}},           {"a_b", {"a_b"}},        {"\\", {"c:\\dir"}},
      {":\\d", {"c:\\dir"}},        {"ABC", {"ＡＢＣ abc"}},  // ASCII letters only fold
      {"\u3000 100% \t", {"100%"}}, {a128, {a128}},
  };
  for (const Case& c : cases) EXPECT_EQ(found_texts(f, c.query), c.found) << c.query;

  // Nothing to search: no lease is taken.
  const size_t leases = f.lease_labels().size();
  // Blank text and text of 129 characters get the same empty answer, given before the catalogue is
  // opened.
  EXPECT_EQ(search(f, "   "), "ok []");
  EXPECT_EQ(search(f, "\u3000"), "ok []");
  EXPECT_EQ(search(f, a128 + "あ"), "ok []");
  EXPECT_EQ(f.lease_labels().size(), leases);

  // A usable text without hits also answers an empty list, but it does take a lease, which
  // separates it from the cases above.
  EXPECT_EQ(search(f, "nothing like it"), "ok []");
  ASSERT_EQ(f.lease_labels().size(), leases + 1);
  EXPECT_EQ(f.lease_labels().back(), "corvale::commands::analysis::search_lines");

  // Quotes and SQL in the query remain plain search text. The count that follows would fail if the
  // table had been dropped; it is 0 because this test adds no work.
  EXPECT_EQ(search(f, "');DROP TABLE work;--"), "ok []");
  EXPECT_EQ(testing::query_int(f.storage, "SELECT count(*) FROM work"), 0);
  // A negative limit is refused while the arguments are decoded, not raised to 1 as zero is.
  EXPECT_EQ(search(f, "x", "-1").rfind("err invalid args `limit`", 0), 0u);
}

TEST(SearchLines, TheLimitIsClampedAndDefaultsToOneHundred) {
  TranscriptsFixture f;
  const int64_t r = f.run(f.media(std::nullopt));
  // One recursive statement adds 310 matching lines, more than the maximum of 300, so the upper
  // clamp shows in the row count.
  testing::exec_write(f.storage,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<310) "
                      "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) "
                      "SELECT " +
                          std::to_string(r) + ",i,'speech',i,i+1,'line' FROM n");
  const std::pair<std::string, size_t> cases[] = {{"", 100}, {"null", 100}, {"0", 1},
                                                  {"7", 7},  {"300", 300},  {"1000", 300}};
  for (const auto& [limit, rows] : cases)
    EXPECT_EQ(found_texts(f, "line", limit).size(), rows) << limit;
}

TEST(SearchLines, HitsNameTheirItemWorkCoverAndShownTranslation) {
  TranscriptsFixture f;
  const int64_t w = f.work("Work");
  // The "cover" role makes this item the work's cover, which the hits of the track then name.
  const int64_t cover = f.media(w, "cover.jpg", "present", "cover");
  const int64_t item = f.media(w, "Track 1");
  const int64_t loose = f.media(std::nullopt, "Loose");
  // The spans of this run are stored from the latest start to the earliest, so the ascending order
  // expected below can't come from insertion order.
  const int64_t r = f.run(item);
  const int64_t own = f.span(r, 3000, "こんにちは");
  // The line itself has no "hello"; it is found through this translation, which is also the one
  // shown.
  f.translation(own, "en", "own", "hello there");
  f.translation(own, "ko", "m1", "annyeong");
  const int64_t two = f.span(r, 2000, "hello again");
  // Korean is stored first, yet the hit shows the English text, so insertion order doesn't choose
  // the translation.
  f.translation(two, "ko", "m1", "ko text");
  f.translation(two, "en", "m1", "en text");
  const int64_t off = f.span(r, 1000, "hello off");
  // The line matches by its own text, and because its translation is switched off the hit shows
  // null.
  f.translation(off, "en", "own-off", "disabled");
  const int64_t machine = f.span(r, 0, "なし");
  f.translation(machine, "en", "m1", "say hello");
  f.span(f.run(loose), 9000, "hello from nowhere");

  // The item's part of each hit of `item`.
  const std::string of_item = "{\"media_id\":" + std::to_string(item) +
                              ",\"work_id\":" + std::to_string(w) +
                              ",\"work_title\":\"Work\",\"cover_id\":" + std::to_string(cover) +
                              ",\"media_title\":\"Track 1\",";
  // The item without a work comes first, although it was added last and its line starts at 9000.
  // The hits of the other item follow by start time.
  const std::string expected =
      "ok [{\"media_id\":" + std::to_string(loose) +
      ",\"work_id\":null,\"work_title\":null,\"cover_id\":null,\"media_title\":\"Loose\","
      "\"start_ms\":9000,\"text\":\"hello from nowhere\",\"translation\":null}," +
      of_item + "\"start_ms\":0,\"text\":\"なし\",\"translation\":\"say hello\"}," + of_item +
      "\"start_ms\":1000,\"text\":\"hello off\",\"translation\":null}," + of_item +
      "\"start_ms\":2000,\"text\":\"hello again\",\"translation\":\"en text\"}," + of_item +
      "\"start_ms\":3000,\"text\":\"こんにちは\",\"translation\":\"hello there\"}]";
  // The capitals find lower-case text, both in the lines and in their translations.
  EXPECT_EQ(search(f, "HELLO"), expected);
  // A disabled own translation is never searched.
  EXPECT_EQ(search(f, "disabled"), "ok []");
}

TEST(SearchLines, OnlyCurrentActiveRunsOfPresentFilesCount) {
  TranscriptsFixture f;
  f.span(f.run(f.media(std::nullopt), "asr/chunk-0", false), 0, "needle inactive");
  f.span(f.run(f.media(std::nullopt, "t", "missing")), 0, "needle missing");
  f.span(f.run(f.media(std::nullopt), "asr/chunk-0", true, 7), 0, "needle old revision");
  // One run holds both kinds of span: the "ocr" one is left out and the speech one counts,
  // although the stage is not a transcription chunk.
  const int64_t current = f.run(f.media(std::nullopt), "ocr/cover");
  f.span(current, 0, "needle ocr", "ocr");
  f.span(current, 5, "needle any stage");
  // Any present file of the item counts, not only its primary one.
  const int64_t item = f.media(std::nullopt);
  const int64_t extra = testing::insert_file(f.storage, f.root, item, "extra", "present", false);
  f.span(f.run(item, "asr/chunk-0", true, std::nullopt, extra), 0, "needle second file");
  // The first hit starts at 5 and the second at 0, so hits of different items are not merged by
  // start time.
  EXPECT_EQ(found_texts(f, "needle"),
            (std::vector<std::string>{"needle any stage", "needle second file"}));
}

TEST(SearchLines, ACatalogueFailureIsTheStorageErrorsOwnText) {
  TranscriptsFixture f;
  f.span(f.run(f.media(std::nullopt)), 0, "x");
  // The search reads this table for translations, so dropping it makes the query fail. The search
  // text must not be blank here, since a blank one is answered before the catalogue is read.
  testing::exec_write(f.storage, "DROP TABLE transcript_translation");
  EXPECT_EQ(search(f, "x"), "err STORAGE_ERROR: SQLite: no such table: transcript_translation");
}

}  // namespace
}  // namespace corvale::commands
