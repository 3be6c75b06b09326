/*
 * Checks what build_media_filter_sql makes of a MediaFilter: condition text, numbered parameters
 * and digest. The first tests compare these as plain values; the fixture-based ones at the end run
 * them in SQLite, because a string comparison can't show that the SQL compiles or that the
 * full-text phrase finds the right rows. Parameters are positional, so a condition's text and the
 * place of its value in params must change together. The digest covers the filter as written, even
 * where two filters yield the same SQL.
 */
#include "catalog/media_filter_sql.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/tag_visibility_sql.h"
#include "catalog/text_fold.h"
#include "media_browse_fixture.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::catalog {
namespace {

using storage::Statement;

using records::MediaFilter;

// Tests r.ok() first, so error() is read only on a failed result. The code is searched for inside
// the error's text, so other wording around it doesn't matter.
bool is_invalid_filter(const Result<FilterSql, storage::StorageError>& r) {
  return !r.ok() && storage::to_string(r.error()).find("INVALID_FILTER") != std::string::npos;
}

// The empty filter binds nothing. Besides the primary-present condition it
// keeps the age condition that follows the library.all_ages_only setting
// (all_ages_only absent); with all_ages_only false that one goes too.
TEST(MediaFilterSql, EmptyFilterBindsNothingAndHasTheDefaultDigest) {
  // Spelled out in full so that a change to the condition that every list carries shows up here.
  const std::string primary =
      "EXISTS(SELECT 1 FROM file_entry pf WHERE pf.media_id=m.id AND pf.is_primary=1 AND "
      "pf.state='present')";
  auto r = build_media_filter_sql(MediaFilter{}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->where_sql, primary + " AND " + *all_ages_clause("m.work_id", 2));
  EXPECT_TRUE(r->params.empty());
  MediaFilter no_age;
  no_age.all_ages_only = false;
  auto plain = build_media_filter_sql(no_age, {});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->where_sql, primary);
  EXPECT_TRUE(plain->params.empty());
  // The digest below belongs to exactly these bytes. Adding, moving or renaming a key, or writing
  // an unset field differently, changes both literals, and cursors that carry the old digest stop
  // matching their filter.
  EXPECT_EQ(
      records::write_media_filter(MediaFilter{}),
      "{\"semantic_ids\":null,\"query\":\"\",\"root_id\":null,\"kind\":null,\"tag_id\":null,"
      "\"favorite\":false,\"needs_review\":false,\"subtitle_ready\":false,\"duplicates\":false,"
      "\"person_id\":null,\"circle_id\":null,\"shelf_id\":null,\"missing\":null,"
      "\"person_role\":null,\"work_type\":null,\"all_ages_only\":null,\"sort\":null}");
  // b3sum of the bytes above.
  EXPECT_EQ(r->filter_digest, "f2e1925700c1318d4c4cf339f6edf7fcbc5f4beae6a2b64dd850506d7045a32a");
}

TEST(MediaFilterSql, OutOfRangeValuesAreInvalidFilter) {
  // One change to an otherwise default filter, so a failing case points at a single field; name is
  // printed with the failure.
  struct Case {
    const char* name;
    std::function<void(MediaFilter&)> set;
    bool valid;
  };
  const std::string q256(256, 'a');
  // The query limit applies to the raw text: 257 blanks are refused although a blank query adds no
  // condition. Shelf ids may be 0, while root, tag, person and circle ids may not. Names such as
  // kind and role are matched with their case, and a role without a person is accepted.
  const std::vector<Case> cases = {
      {"query 256 chars", [&](MediaFilter& f) { f.query = q256; }, true},
      {"query 257 chars of blanks", [&](MediaFilter& f) { f.query = std::string(257, ' '); },
       false},
      {"query 256 multibyte chars",
       [&](MediaFilter& f) {
         f.query.clear();
         // Each of these characters takes three bytes in UTF-8, so the query is 768 bytes long and
         // still valid: the limit of 256 counts characters, not bytes.
         for (int i = 0; i < 256; ++i) f.query += "あ";
       },
       true},
      {"kind image", [](MediaFilter& f) { f.kind = "image"; }, true},
      {"kind Image", [](MediaFilter& f) { f.kind = "Image"; }, false},
      {"root 0", [](MediaFilter& f) { f.root_id = 0; }, false},
      {"tag 0", [](MediaFilter& f) { f.tag_id = 0; }, false},
      {"person 0", [](MediaFilter& f) { f.person_id = 0; }, false},
      {"circle 0", [](MediaFilter& f) { f.circle_id = 0; }, false},
      {"shelf -1", [](MediaFilter& f) { f.shelf_id = -1; }, false},
      {"shelf 0", [](MediaFilter& f) { f.shelf_id = 0; }, true},
      {"role case", [](MediaFilter& f) { f.person_role = "Voice_actor"; }, false},
      {"role without person", [](MediaFilter& f) { f.person_role = "writer"; }, true},
      {"work type hyphen", [](MediaFilter& f) { f.work_type = "SOU-X"; }, false},
      {"work type 16", [](MediaFilter& f) { f.work_type = std::string(16, 'A'); }, true},
      {"work type 17", [](MediaFilter& f) { f.work_type = std::string(17, 'A'); }, false},
      {"work type empty", [](MediaFilter& f) { f.work_type = ""; }, false},
      {"sort", [](MediaFilter& f) { f.sort = "newest"; }, false},
      {"missing", [](MediaFilter& f) { f.missing = "cover"; }, false},
      {"semantic 128", [](MediaFilter& f) { f.semantic_ids = std::vector<int64_t>(128, 1); }, true},
      {"semantic 129", [](MediaFilter& f) { f.semantic_ids = std::vector<int64_t>(129, 1); },
       false},
      {"semantic id 0",
       [](MediaFilter& f) {
         // One bad id refuses the whole list; it isn't dropped to leave 3 alone.
         f.semantic_ids = std::vector<int64_t>{3, 0};
       },
       false},
  };
  for (const auto& c : cases) {
    MediaFilter f;
    c.set(f);
    auto r = build_media_filter_sql(f, {});
    // A refusal must carry INVALID_FILTER; failing for another reason doesn't pass.
    if (c.valid)
      EXPECT_TRUE(r.ok()) << c.name;
    else
      EXPECT_TRUE(is_invalid_filter(r)) << c.name;
  }
}

// The fields are set here in a different order from the one they are bound in, to show that
// numbering follows the builder: semantic ids ?1, root ?2, a blob ?3, kind ?4, person ?5, role ?6.
TEST(MediaFilterSql, ParametersAreNumberedInFieldOrder) {
  MediaFilter f;
  f.kind = "video";
  f.semantic_ids = std::vector<int64_t>{5, 9, 3};
  f.root_id = 4;
  f.person_id = 2;
  f.person_role = "voice_actor";
  auto r = build_media_filter_sql(f, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->params.size(), 6u);
  // The whole id list is one JSON text expanded by json_each, so its length doesn't shift later
  // parameter numbers, and the given order 5, 9, 3 is kept.
  EXPECT_EQ(std::get<std::string>(r->params[0]), "[5,9,3]");
  EXPECT_EQ(std::get<int64_t>(r->params[1]), 4);
  // This extra value sits between the root id and the kind, which is why kind is ?4 and not ?3.
  EXPECT_EQ(std::get<storage::Blob>(r->params[2]), (storage::Blob{0x2F, 0x00}));
  EXPECT_EQ(std::get<std::string>(r->params[3]), "video");
  EXPECT_EQ(std::get<int64_t>(r->params[4]), 2);
  EXPECT_EQ(std::get<std::string>(r->params[5]), "voice_actor");
  EXPECT_NE(r->where_sql.find("json_each(?1)"), std::string::npos);
  EXPECT_NE(r->where_sql.find("m.kind=?4"), std::string::npos);
}

TEST(MediaFilterSql, QueryLengthChoosesSubstringOrFullTextPath) {
  MediaFilter two;
  // The length that chooses the path is taken after trimming: " Ab " has four characters but
  // counts as two. The trigram index has no token shorter than three characters, so such a query
  // can't use MATCH.
  two.query = " Ab ";
  auto r2 = build_media_filter_sql(two, {});
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2->where_sql.find("MATCH"), std::string::npos);
  ASSERT_EQ(r2->params.size(), 3u);  // q, katakana, hiragana
  EXPECT_EQ(std::get<std::string>(r2->params[0]), "ab");

  MediaFilter three;
  three.query = "a\"B";
  auto r3 = build_media_filter_sql(three, {});
  ASSERT_TRUE(r3.ok());
  // A page tests each document against the index's kept matches; a count
  // lists the index's matches.
  EXPECT_NE(r3->where_sql.find("corvale_document_matches(?2,sd.id)"), std::string::npos);
  EXPECT_NE(r3->rest_sql.find("search_fts MATCH ?2"), std::string::npos);
  // The full-text path puts its phrase in second place, which moves the katakana and hiragana
  // forms from places 2 and 3 to 3 and 4.
  ASSERT_EQ(r3->params.size(), 4u);
  EXPECT_EQ(std::get<std::string>(r3->params[0]), "a\"b");
  // The phrase keeps the query's case and doubles the inner quote, as FTS5 string syntax requires;
  // the first parameter is lower-cased and has its quote as typed.
  EXPECT_EQ(std::get<std::string>(r3->params[1]), "\"a\"\"B\"");

  MediaFilter kana;
  kana.query = "ぼいすボイス";
  auto rk = build_media_filter_sql(kana, {});
  ASSERT_TRUE(rk.ok());
  // Both kana forms are bound whatever script was typed, so a mixed query becomes uniform in each:
  // all katakana here, all hiragana below.
  EXPECT_EQ(std::get<std::string>(rk->params[2]), "ボイスボイス");
  EXPECT_EQ(std::get<std::string>(rk->params[3]), "ぼいすぼいす");
}

TEST(MediaFilterSql, BlankQueryAddsNothingButChangesTheDigest) {
  MediaFilter blank;
  blank.query = "   ";
  auto a = build_media_filter_sql(blank, {});
  auto b = build_media_filter_sql(MediaFilter{}, {});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->where_sql, b->where_sql);
  EXPECT_TRUE(a->params.empty());
  // Equal SQL doesn't mean an equal digest: the blanks are trimmed for the conditions but still
  // count in the written filter.
  EXPECT_NE(a->filter_digest, b->filter_digest);
}

TEST(MediaFilterSql, DuplicatesPushTheNearIdsOnlyWhenThereAreAny) {
  MediaFilter f;
  f.duplicates = true;
  auto none = build_media_filter_sql(f, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->params.empty());
  // The near ids travel as one JSON text, like the semantic ids. With an empty list no parameter
  // is added, so the numbers of later conditions depend on whether there are any.
  auto some = build_media_filter_sql(f, {3, 8});
  ASSERT_TRUE(some.ok());
  ASSERT_EQ(some->params.size(), 1u);
  EXPECT_EQ(std::get<std::string>(some->params[0]), "[3,8]");
}

TEST(MediaFilterSql, FoldKanaShiftsOnlyKana) {
  // ゖ and ヶ are the last pair with a fixed offset between the two scripts. ヷ comes right after ヶ
  // and has no hiragana partner, so it must stay as it is below; a range one too long would turn
  // it into another character.
  EXPECT_EQ(fold_kana("あゖア x", KanaDirection::ToKatakana), "アヶア x");
  EXPECT_EQ(fold_kana("アヶヷ漢", KanaDirection::ToHiragana), "あゖヷ漢");
}

TEST(MediaFilterSql, TagPredicatesHideRatingAndMetaTags) {
  // The argument is the table alias put before each column. The namespace test keeps a tag with
  // the key 'general' from any other namespace visible.
  EXPECT_EQ(wd14_rating_filter_sql("t"),
            "NOT (t.namespace='wd14' AND t.canonical_key IN "
            "('general','sensitive','questionable','explicit'))");
}

// Every condition of a filter with all fields set prepares and runs on the
// real schema, including the text search.
class MediaFilterSqlOnCatalogue : public commands::testing::MediaBrowseFixture {};

TEST_F(MediaFilterSqlOnCatalogue, EveryConditionPreparesAndRuns) {
  MediaFilter f;
  f.semantic_ids = std::vector<int64_t>{1, 2};
  f.query = "voice \"x\"";
  f.root_id = 1;
  f.kind = "audio";
  f.tag_id = 1;
  f.favorite = f.needs_review = f.subtitle_ready = f.duplicates = true;
  f.person_id = 1;
  f.person_role = "voice_actor";
  f.circle_id = 1;
  f.shelf_id = 1;
  f.missing = "genre";
  f.work_type = "SOU";
  // Twelve filters run in all: two age settings, three missing kinds and two queries. An
  // all_ages_only of false is left out because it adds no condition. "ab" takes the substring path
  // and the longer query the full-text path.
  for (std::optional<bool> ages : {std::optional<bool>{}, std::optional<bool>{true}}) {
    for (const char* missing : {"genre", "circle", "voice_actor"}) {
      f.all_ages_only = ages;
      f.missing = missing;
      for (const std::string& query : {std::string("ab"), std::string("voice \"x\"")}) {
        f.query = query;
        auto r = build_media_filter_sql(f, {1, 2});
        ASSERT_TRUE(r.ok());
        // Declared before stmt, so it is destroyed after it: the statement is gone before the
        // connection's lease ends, on each pass.
        auto lease = storage::lease_read_connection(store().read_pool(), "tests::filter");
        ASSERT_TRUE(lease.ok());
        // SQLite looks up function names while it prepares a statement, and functions belong to
        // one connection, so this must come before prepare_bound.
        ASSERT_TRUE(register_text_fold(lease->connection()).ok());
        auto stmt = Statement::prepare_bound(
            lease->connection(), "SELECT count(*) FROM media_item m WHERE " + r->where_sql,
            r->params);
        ASSERT_TRUE(stmt.ok()) << storage::to_string(stmt.error()) << "\n" << r->where_sql;
        // Preparing doesn't evaluate the conditions; the step does. count(*) gives one row even
        // when nothing matches, so no media need to be added first.
        auto row = stmt->step();
        ASSERT_TRUE(row.ok()) << storage::to_string(row.error());
      }
    }
  }
}

// The text search's full-text phrase matches the same documents as the
// phrase-prefix form of the same query: every token of the trigram index is
// three characters long.
TEST_F(MediaFilterSqlOnCatalogue, TheTrigramPhraseMatchesWhatItsPrefixFormMatches) {
  // The position matters: the last check expects the first and sixth texts by row id. The set
  // mixes full-width letters, kana, quotes, repeated words and a double space.
  const char* texts[] = {"Whispering rain at night",
                         "ｒｅｌａｘ ASMR",
                         "癒しのボイス、ささやき",
                         "a \"quoted\" word",
                         "ear to ear",
                         "rain rain rain",
                         "Ocean  cafe"};
  for (const char* text : texts) {
    const int64_t media = add_media(text, 1);
    exec("INSERT INTO search_document(media_id,source_key,text) VALUES(" + std::to_string(media) +
         ",'t'," + commands::testing::q(text) + ")");
  }
  auto lease = storage::lease_read_connection(store().read_pool(), "tests::filter");
  ASSERT_TRUE(lease.ok());
  // Returns the matching row ids as one comma-separated text; the inner ORDER BY makes two results
  // comparable. group_concat over no rows gives NULL, which becomes an empty text.
  const auto rows = [&](const std::string& match) {
    auto stmt = Statement::prepare_bound(
        lease->connection(),
        "SELECT group_concat(rowid) FROM (SELECT rowid FROM search_fts WHERE search_fts MATCH ?1 "
        "ORDER BY rowid)",
        {match});
    // ASSERT_TRUE would not compile here, since it returns without a value and this lambda returns
    // a string.
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->step().ok());
    return stmt->column_is_null(0) ? std::string() : std::string(stmt->column_text(0));
  };
  // Each query has at least three characters; with a shorter one, params[1] would hold a kana form
  // instead of the phrase.
  for (const char* query : {"whisp", "WHISPERING", "ain", "ｒｅｌ", "ａｘ Ａ", "ボイス", "しのボ",
                            "\"quoted\"", "d\" w", "ear", "r to e", "rain r", "n  c", "zzz"}) {
    MediaFilter f;
    f.query = query;
    auto r = build_media_filter_sql(f, {});
    ASSERT_TRUE(r.ok());
    const std::string phrase = std::get<std::string>(r->params[1]);
    // The star applies to the last token only. "whisp" becomes whi, his, isp, and isp can't be
    // extended within a three-character token, so both forms find the same rows.
    EXPECT_EQ(rows(phrase), rows(phrase + "*")) << query;
  }
  // The comparison above would also hold if nothing ever matched; this pins a real result.
  EXPECT_EQ(rows("\"rain\""), "1,6");
}

}  // namespace
}  // namespace corvale::catalog
