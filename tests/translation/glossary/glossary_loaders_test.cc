/*
 * Runs the glossary loaders against a real SQLite catalogue that each test fills through small row
 * writers. The fixture gives work 1 a circle and leaves work 2 without one, so scope rules can be
 * compared between the two. The loaders return a result that holds either rows or a storage error,
 * and the tests separate absent tables, which yield empty lists, from broken queries, which yield
 * errors. Row order is part of what is checked, because the expected lists are compared element by
 * element.
 */
#include "translation/glossary/glossary_loaders.h"

#include <gtest/gtest.h>

#include "scan/path_blob.h"
#include "support/script_catalogue.h"
#include "support/sql_literals.h"

namespace corvale::translation {
namespace {

using corvale::testing::exec_sql;
using corvale::testing::sql_text;
using Strings = std::vector<std::string>;

class GlossaryLoaders : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = corvale::testing::open_script_catalogue();
    // Work 1 belongs to organization 5, the scope_id that circle terms use below. The library root
    // is there for the file_entry rows, which are written with root_id 1.
    exec_sql(db_,
             "INSERT INTO organization(id,name,kind) VALUES(5,'サークル甲','circle');"
             "INSERT INTO work(id,title,organization_id) VALUES(1,'メイドさんの耳かき',5);"
             "INSERT INTO work(id,title) VALUES(2,'circle-less');"
             "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',"
             "X'2F00','lib')");
  }
  void TearDown() override { sqlite3_close(db_); }

  void term(int id, const std::string& scope, int64_t scope_id, const std::string& source,
            const std::string& target, const std::string& lang = "ko",
            const std::string& note = "") {
    exec_sql(db_,
             "INSERT INTO glossary_term(id,scope,scope_id,target_lang,source,target,note) "
             "VALUES(" +
                 std::to_string(id) + "," + sql_text(scope) + "," + std::to_string(scope_id) + "," +
                 sql_text(lang) + "," + sql_text(source) + "," + sql_text(target) + "," +
                 sql_text(note) + ")");
  }
  // OR IGNORE lets one contributor receive several credits: a repeated id keeps its first name and
  // only the credit row is new.
  void credit(int contributor, const std::string& name, const std::string& role, int work = 1) {
    exec_sql(db_, "INSERT OR IGNORE INTO contributor(id,name,kind) VALUES(" +
                      std::to_string(contributor) + "," + sql_text(name) +
                      ",'person');"
                      "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" +
                      std::to_string(work) + "," + std::to_string(contributor) + "," +
                      sql_text(role) + ")");
  }
  // The row id is appended to value_key, so equal values in two rows still get different keys;
  // value "x" with id 1 is keyed "x1".
  void evidence(int id, const std::string& field, const std::string& value,
                const std::string& status, int confidence = 5000, const std::string& detail = "") {
    exec_sql(db_,
             "INSERT INTO work_evidence(id,work_id,field,value,value_key,source,"
             "confidence_bp,status,detail,updated_ms) VALUES(" +
                 std::to_string(id) + ",1," + sql_text(field) + "," + sql_text(value) + "," +
                 sql_text(value + std::to_string(id)) + ",'user'," + std::to_string(confidence) +
                 "," + sql_text(status) + "," + sql_text(detail) + ",0)");
  }
  // The code is derived from `fetched`: 1 gives RJ0100001. Store rows meant to have different
  // codes need different `fetched` values.
  void store_row(const std::string& creators, const std::string& circle, int64_t fetched = 1) {
    exec_sql(db_,
             "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,circle_name,"
             "creators_json) VALUES('RJ0" +
                 std::to_string(100000 + fetched) + "',1,'ok'," + std::to_string(fetched) +
                 ",'ストアの題'," + sql_text(circle) + "," + sql_text(creators) + ")");
  }

  sqlite3* db_ = nullptr;
};

// Source A has a Korean term in each scope and the work's 甲 wins. B falls out for its blank
// target, C for belonging to circle 9, and the English row for its language.
TEST_F(GlossaryLoaders, PairsPreferTheWorkThenTheCircleThenGlobal) {
  term(1, "global", 0, "A", "丙");
  term(2, "circle", 5, "A", "乙");
  term(3, "work", 1, "A", "甲");
  term(4, "work", 1, " 田中 ", "田中");  // equal after trimming
  term(5, "work", 1, "B", " ");
  term(6, "circle", 9, "C", "other circle");
  term(7, "global", 0, "D", "丁");
  term(8, "work", 1, "A", "en-only", "en");
  auto pairs = load_glossary_pairs(db_, 1, "ko");
  ASSERT_TRUE(pairs.ok()) << storage::to_string(pairs.error());
  EXPECT_EQ(*pairs, (std::vector<GlossaryPair>{{"A", "甲"}, {"D", "丁"}}));

  // A work without a circle takes no term of circle 5: its circle placeholder
  // is bound as -1, which no organization id takes.
  term(9, "circle", -1, "E", "placeholder");
  // With circle 5 out of reach, A falls back to the global 丙. Circle terms still come before
  // global ones, hence E first.
  auto circle_less = load_glossary_pairs(db_, 2, "ko");
  ASSERT_TRUE(circle_less.ok());
  EXPECT_EQ(*circle_less,
            (std::vector<GlossaryPair>{{"E", "placeholder"}, {"A", "丙"}, {"D", "丁"}}));

  // A catalogue without the table is not an error: both loaders succeed with an empty list.
  exec_sql(db_, "DROP TABLE glossary_term");
  auto none = load_glossary_pairs(db_, 1, "ko");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto names = load_hint_glossary_names(db_, 1);
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

// Names reach the lists from several tables but appear once: 田中 花子 is both credited and in the
// store list, and サークル甲 is both the work's organization and the store's circle.
TEST_F(GlossaryLoaders, CreditNamesComeFromCreditsEvidenceAndTheStore) {
  credit(1, "アリス", "character");
  credit(2, "ボイス", "character");
  credit(3, "鈴木 一郎", "voice_actor");
  credit(4, "田中 花子", "performer");
  credit(5, "山田", "illustrator");
  // The detail text is searched for role markers, so メイド becomes a character. お相手 is refused as a
  // name, and 鈴木 after the colon is not a character.
  evidence(1, "illustrator", "x", "accepted", 5000, "メイド役：鈴木、お相手役：田中");
  evidence(2, "voice_actor", "佐藤", "accepted", 9000);
  // Confidence equals that of 佐藤 above; only the status differs, and a suggested value is not
  // taken.
  evidence(3, "voice_actor", "高橋", "suggested", 9000);
  evidence(4, "circle", "サークル乙", "accepted");
  // The numeric name and the bare string "x" are malformed entries: they add no name and do not
  // fail the load.
  store_row(R"([{"role":"voice_actor","name":"田中 花子"},{"role":"illustrator","name":"山田"},)"
            R"({"role":"voice_actor","name":7},"x"])",
            "サークル甲");
  auto names = load_credit_names(db_, 1);
  ASSERT_TRUE(names.ok()) << storage::to_string(names.error());
  EXPECT_EQ(names->characters, (Strings{"アリス", "メイド"}));
  EXPECT_EQ(names->voices, (Strings{"田中 花子", "鈴木 一郎", "佐藤"}));
  EXPECT_EQ(names->circles, (Strings{"サークル甲", "サークル乙"}));
}

TEST_F(GlossaryLoaders, AStoreListOfAnotherShapeContributesNothing) {
  credit(3, "鈴木 一郎", "voice_actor");
  // An object where an array is expected: it is valid JSON, yet its 田中 must not reach the voices.
  store_row(R"({"role":"voice_actor","name":"田中"})", "");
  auto names = load_credit_names(db_, 1);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->voices, Strings{"鈴木 一郎"});
  EXPECT_EQ(names->circles, Strings{"サークル甲"});

  // The store table is optional too; the names from credits survive without it.
  exec_sql(db_, "DROP TABLE dlsite_work");
  auto without = load_credit_names(db_, 1);
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->voices, Strings{"鈴木 一郎"});
}

// ボブ is left out because its note is "credit", and キャロル because it belongs to work 2. The loader
// is given no target language, and アリスさん adds no second entry beside アリス.
TEST_F(GlossaryLoaders, HintGlossaryNamesSkipCreditSeeds) {
  term(1, "work", 1, "アリス", "앨리스");
  term(2, "work", 1, "ボブ", "보브", "ko", "credit");
  term(3, "work", 2, "キャロル", "캐롤");
  term(4, "work", 1, "アリスさん", "앨리스", "en");
  auto names = load_hint_glossary_names(db_, 1);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, Strings{"アリス"});
}

// Expected order is the work title, the store title, media titles by track number (一曲目 is track 1
// although its item has the higher id), then file names.
TEST_F(GlossaryLoaders, WorkTextsAreTitlesThenFileNames) {
  exec_sql(db_,
           "INSERT INTO media_item(id,work_id,kind,title,normalized_title,track_number,"
           "created_ms,updated_ms) VALUES(10,1,'audio','二曲目','t',2,0,0),"
           "(11,1,'audio','一曲目','t',1,0,0)");
  store_row("[]", "サークル甲");
  auto add_file = [&](int id, int media, const std::string& blob, const std::string& state) {
    exec_sql(db_,
             "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,"
             "display_name,byte_size,mtime_ns,state,is_primary) VALUES(" +
                 std::to_string(id) + "," + std::to_string(media) + ",1," +
                 corvale::testing::sql_blob(blob) + "," +
                 corvale::testing::sql_blob("k" + std::to_string(id)) + ",'d',1,1," +
                 sql_text(state) + ",0)");
  };
  add_file(1, 10, scan::encode_path_blob("disc1/01 はじめに.mp3"), "present");
  // The explicit length keeps the embedded zero byte, at which a plain literal would end.
  add_file(2, 10, std::string("\x61\x00\x62", 3), "present");  // odd length: skipped
  add_file(3, 11, scan::encode_path_blob("02.flac"), "missing");
  // The invalid byte 0xFF does not lose the name; it comes back as U+FFFD, the bytes EF BF BD in
  // the expected text.
  add_file(4, 11, scan::encode_path_blob("bad\xff.wav"), "present");
  // Only the last path component is kept, here c.opus.
  add_file(5, 11, scan::encode_path_blob("a/b/c.opus"), "present");
  // Present and decodable, yet absent from the expected list: the loader limits how many file
  // names it takes.
  add_file(6, 11, scan::encode_path_blob("late.ogg"), "present");
  auto texts = load_work_texts(db_, 1);
  ASSERT_TRUE(texts.ok()) << storage::to_string(texts.error());
  EXPECT_EQ(*texts, (Strings{"メイドさんの耳かき", "ストアの題", "一曲目", "二曲目",
                             "01 はじめに.mp3", "bad\xEF\xBF\xBD.wav", "c.opus"}));
}

TEST_F(GlossaryLoaders, QueryTextsNeedsExactlyOneParameter) {
  EXPECT_TRUE(table_exists(db_, "work"));
  EXPECT_FALSE(table_exists(db_, "nothing_here"));
  // The helper has one value to bind, so a statement with a second parameter is an error instead
  // of running with it unbound.
  auto two = query_texts(db_, "SELECT title FROM work WHERE id=?1 OR id=?2", 1);
  EXPECT_FALSE(two.ok());
  auto one = query_texts(db_, "SELECT title FROM work WHERE id>=?1 ORDER BY id", 1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (Strings{"メイドさんの耳かき", "circle-less"}));
  // An unknown column is reported as an error, unlike the dropped tables above, which the loaders
  // read as empty.
  auto broken = query_texts(db_, "SELECT nope FROM work WHERE id=?1", 1);
  EXPECT_FALSE(broken.ok());
}

}  // namespace
}  // namespace corvale::translation
