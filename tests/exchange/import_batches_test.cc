// Imported people, studios and tags applied to a catalogue built by the
// migration scripts: what rows a batch finds, creates and gains, and what
// it leaves alone.
#include "exchange/import_batches.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/statement.h"
#include "support/script_catalogue.h"
#include "support/sql_literals.h"

namespace corvale::exchange {
namespace {

using corvale::testing::exec_sql;
using corvale::testing::sql_text;

class ImportBatches : public ::testing::Test {
 protected:
  void SetUp() override { db = corvale::testing::open_script_catalogue(); }
  void TearDown() override {
    storage::drop_statement_cache(db);
    sqlite3_close(db);
  }

  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string v = "<none>";
    if (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      v = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
    return v;
  }
  int64_t number(const std::string& sql) { return std::stoll(text(sql)); }
  int64_t insert(const std::string& sql) {
    exec_sql(db, sql);
    return sqlite3_last_insert_rowid(db);
  }
  int64_t person(const std::string& name, const std::string& aliases = "[]") {
    return insert("INSERT INTO contributor(name,kind,aliases_json) VALUES(" + sql_text(name) +
                  ",'person'," + sql_text(aliases) + ")");
  }
  std::string aliases_of(int64_t id) {
    return text("SELECT aliases_json FROM contributor WHERE id=" + std::to_string(id));
  }
  // Counts rows changed by the statements the body ran.
  int64_t changes_during(const std::function<void()>& body) {
    const int64_t before = sqlite3_total_changes64(db);
    body();
    return sqlite3_total_changes64(db) - before;
  }

  sqlite3* db = nullptr;
};

TEST_F(ImportBatches, PerformersGainTheirNewAliasesOnce) {
  const int64_t stored = person("Aoi", "[\"Ao\"]");
  const int64_t object = person("Ren", "{}");
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("alias" + std::to_string(i));
  many.insert(many.begin(), "  ");  // empty after trimming: not among the 256
  std::vector<PerformerJson> batch = {
      {"AOI", {" ao ", "Blue", "BLUE", "aoi", " Sky "}},
      {"Ren", {"Lotus"}},
      {"  ", {"never"}},
      {"Many", many},
  };
  EXPECT_EQ(import_performer_batch(db, batch).value(), 3);
  // The stored alias, the same in other case, and the untrimmed name are not added.
  EXPECT_EQ(aliases_of(stored), "[\"Ao\",\"Blue\",\"Sky\"]");
  EXPECT_EQ(aliases_of(object), "[\"Lotus\"]");
  const int64_t made = number("SELECT id FROM contributor WHERE name='Many'");
  EXPECT_EQ(number("SELECT json_array_length(aliases_json) FROM contributor WHERE id=" +
                   std::to_string(made)),
            256);
  EXPECT_EQ(text("SELECT aliases_json->>'$[255]' FROM contributor WHERE id=" + std::to_string(made)),
            "alias255");
  EXPECT_EQ(number("SELECT count(*) FROM contributor WHERE name='never' OR trim(name)=''"), 0);

  // Nothing new: the row is not written again.
  EXPECT_EQ(changes_during([&] {
              EXPECT_EQ(import_performer_batch(db, {{"Aoi", {"blue", "SKY"}}}).value(), 1);
            }),
            0);
}

TEST_F(ImportBatches, StudiosTakeAParentOnlyWhereTheyHaveNone) {
  const int64_t circle = insert("INSERT INTO organization(name,kind) VALUES('Night Owl','circle')");
  const int64_t old_parent = insert("INSERT INTO organization(name,kind) VALUES('Old','studio')");
  const int64_t kept = insert("INSERT INTO organization(name,kind,parent_id) VALUES('Kept','studio'," +
                              std::to_string(old_parent) + ")");
  std::vector<StudioJson> batch = {
      {"night owl", "Parent House"},  // an existing circle gains a new studio as parent
      {"Self", "SELF"},               // its own name in other case: no parent
      {"Kept", "Other"},              // already has one: kept
      {" ", "Ghost"},                 // skipped, its parent never made
      {"Lone", std::nullopt},
      {"Blank", "  "},
  };
  EXPECT_EQ(import_studio_batch(db, batch).value().applied, 5);
  const int64_t parent = number("SELECT id FROM organization WHERE name='Parent House'");
  EXPECT_EQ(text("SELECT kind FROM organization WHERE id=" + std::to_string(parent)), "studio");
  EXPECT_EQ(number("SELECT parent_id FROM organization WHERE id=" + std::to_string(circle)), parent);
  EXPECT_EQ(text("SELECT kind FROM organization WHERE id=" + std::to_string(circle)), "circle");
  EXPECT_EQ(text("SELECT parent_id FROM organization WHERE name='Self'"), "NULL");
  EXPECT_EQ(number("SELECT parent_id FROM organization WHERE id=" + std::to_string(kept)),
            old_parent);
  EXPECT_EQ(text("SELECT parent_id FROM organization WHERE name='Lone'"), "NULL");
  EXPECT_EQ(text("SELECT parent_id FROM organization WHERE name='Blank'"), "NULL");
  // A studio that keeps its parent still has the named one ensured; a skipped
  // record makes nothing.
  EXPECT_EQ(number("SELECT count(*) FROM organization WHERE name='Other'"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM organization WHERE name='Ghost'"), 0);
}

TEST_F(ImportBatches, AStudioParentThatWouldMakeACycleIsLeftOutAndListed) {
  std::vector<StudioJson> batch = {
      {"A", "B"},  // B above A
      {"B", "C"},  // C above B
      {"C", "A"},  // A is below C: left out
      {"B", "A"},  // B already has a parent: nothing to refuse
      {"D", "E"},
  };
  const StudioBatchOutcome outcome = import_studio_batch(db, batch).value();
  EXPECT_EQ(outcome.applied, 5);
  EXPECT_EQ(outcome.cyclic_parents, (std::vector<size_t>{2}));
  EXPECT_TRUE(outcome.own_parents.empty());
  // A parent of the studio's own name, in any ASCII case, is its own.
  const StudioBatchOutcome own = import_studio_batch(db, {{"Solo", "SOLO"}, {"Duo", " Duo "}}).value();
  EXPECT_EQ(own.own_parents, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(text("SELECT parent_id FROM organization WHERE name='C'"), "NULL");
  EXPECT_EQ(number("SELECT count(*) FROM organization WHERE parent_id IS NOT NULL"), 3);
}

TEST_F(ImportBatches, TagsGainAliasesAndParentsAndACycleIsLeftOut) {
  std::vector<TagJson> batch = {
      {"Rock", {"FooBar", " \xC3\x84pfel ", "  "}, {"Music"}},
      {"Music", {}, {"Rock", "music", "Art"}},  // Rock would close a cycle; itself: skipped
      {"", {"lost"}, {"lost parent"}},
  };
  const auto outcome = import_tag_batch(db, batch).value();
  EXPECT_EQ(outcome, (TagBatchOutcome{2,
                                      true,
                                      {{1, "the parent tag \"Rock\" would make a cycle, left out"},
                                       {1, "the tag is its own parent, left out"}}}));
  const int64_t rock = number("SELECT id FROM tag WHERE canonical_key='rock'");
  const int64_t music = number("SELECT id FROM tag WHERE canonical_key='music'");
  const int64_t art = number("SELECT id FROM tag WHERE canonical_key='art'");
  EXPECT_EQ(text("SELECT group_concat(normalized_alias,'|') FROM (SELECT normalized_alias FROM "
                 "tag_alias WHERE tag_id=" + std::to_string(rock) + " ORDER BY 1)"),
            "foobar|\xC3\x84pfel");
  EXPECT_EQ(text("SELECT group_concat(parent_id||'>'||child_id,' ') FROM (SELECT * FROM tag_edge "
                 "ORDER BY parent_id,child_id)"),
            std::to_string(music) + ">" + std::to_string(rock) + " " + std::to_string(art) + ">" +
                std::to_string(music));
  EXPECT_EQ(number("SELECT count(*) FROM tag WHERE canonical_key IN ('lost','lost parent')"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM tag_alias WHERE normalized_alias='lost'"), 0);

  // Again: nothing new, no tag created; an alias taken by another tag stays its own.
  const int64_t other = insert(
      "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('user','jazz','Jazz')");
  exec_sql(db, "INSERT INTO tag_alias VALUES('user','swing'," + std::to_string(other) + ")");
  const auto again = import_tag_batch(db, {{"ROCK", {"Swing", "fooBAR"}, {"MUSIC"}}}).value();
  EXPECT_EQ(again, (TagBatchOutcome{1, false, {}}));
  EXPECT_EQ(number("SELECT tag_id FROM tag_alias WHERE normalized_alias='swing'"), other);
  // The alias with the non-ASCII capital now finds its tag by its spelling.
  EXPECT_EQ(import_tag_batch(db, {{"\xC3\x84pfel", {}, {}}}).value(), (TagBatchOutcome{1, false, {}}));
}

TEST_F(ImportBatches, AFailureEndsTheBatchWithItsError) {
  // The person's row vanishes under the alias read: a trigger removes it as
  // soon as it is made.
  exec_sql(db,
           "CREATE TEMP TRIGGER gone AFTER INSERT ON contributor BEGIN "
           "DELETE FROM contributor WHERE id=NEW.id; END");
  auto failed = import_performer_batch(db, {{"Ghost", {"g"}}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(storage::is_no_row(failed.error())) << storage::to_string(failed.error());
}

}  // namespace
}  // namespace corvale::exchange
