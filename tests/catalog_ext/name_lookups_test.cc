// The name lookups on a catalogue built by the migration scripts: which row
// a name finds, what an ensure creates, and where case folds.
#include "catalog_ext/name_lookups.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/statement.h"
#include "support/script_catalogue.h"
#include "support/sql_literals.h"

namespace corvale::catalog_ext {
namespace {

using corvale::testing::exec_sql;
using corvale::testing::sql_text;

class NameLookups : public ::testing::Test {
 protected:
  void SetUp() override { db = corvale::testing::open_script_catalogue(); }
  void TearDown() override {
    storage::drop_statement_cache(db);
    sqlite3_close(db);
  }

  int64_t value(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    int64_t v = -1;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }
  int64_t insert(const std::string& sql) {
    exec_sql(db, sql);
    return sqlite3_last_insert_rowid(db);
  }
  int64_t tag(const std::string& ns, const std::string& key) {
    return insert("INSERT INTO tag(namespace,canonical_key,display_name) VALUES(" + sql_text(ns) +
                  "," + sql_text(key) + "," + sql_text(key) + ")");
  }
  int64_t contributor(const std::string& name, const std::string& kind,
                      const std::string& aliases = "[]") {
    return insert("INSERT INTO contributor(name,kind,aliases_json) VALUES(" + sql_text(name) + "," +
                  sql_text(kind) + "," + sql_text(aliases) + ")");
  }
  int64_t organization(const std::string& name, const std::string& kind) {
    return insert("INSERT INTO organization(name,kind) VALUES(" + sql_text(name) + "," +
                  sql_text(kind) + ")");
  }
  std::string code_of(const storage::StorageError& e) {
    const auto* refusal = e.get_if<storage::Refusal>();
    return refusal ? std::string(refusal->code) : storage::to_string(e);
  }

  sqlite3* db = nullptr;
};

TEST_F(NameLookups, EnsureUserTagCreatesOnceByTheFullLowerCaseKey) {
  const UserTag rock = ensure_user_tag(db, " Rock\xE3\x80\x80").value();
  EXPECT_TRUE(rock.created);
  EXPECT_EQ(value("SELECT count(*) FROM tag WHERE namespace='user' AND canonical_key='rock' AND "
                  "display_name='Rock' AND id=" +
                  std::to_string(rock.id)),
            1);
  const UserTag again = ensure_user_tag(db, "ROCK").value();
  EXPECT_EQ(again.id, rock.id);
  EXPECT_FALSE(again.created);

  // Non-ASCII capitals fold in the key: both forms give one tag.
  const UserTag upper = ensure_user_tag(db, "\xC3\x84rger").value();  // Ärger
  EXPECT_EQ(ensure_user_tag(db, "\xC3\xA4rger").value().id, upper.id);
  // Final sigma in context: ΟΔΟΣ keys as οδος.
  const UserTag road = ensure_user_tag(db, " \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 ").value();
  EXPECT_EQ(ensure_user_tag(db, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82").value().id, road.id);
  EXPECT_EQ(value("SELECT count(*) FROM tag"), 3);
}

TEST_F(NameLookups, EnsureUserTagPrefersUserThenLowestIdAndSkipsMachineTags) {
  const int64_t wd14 = tag("wd14", "rain");
  const int64_t rain = ensure_user_tag(db, "Rain").value().id;
  EXPECT_NE(rain, wd14);

  // A siglip alias is not looked at either.
  const int64_t machine = tag("siglip", "machine");
  exec_sql(db, "INSERT INTO tag_alias VALUES('siglip','storm'," + std::to_string(machine) + ")");
  const UserTag storm = ensure_user_tag(db, "storm").value();
  EXPECT_TRUE(storm.created);
  EXPECT_NE(storm.id, machine);

  // user beats genre; among others, the lower id.
  const int64_t genre = tag("genre", "night");
  const int64_t user = tag("user", "night");
  EXPECT_EQ(ensure_user_tag(db, "night").value().id, user);
  EXPECT_NE(genre, user);
  const int64_t low = tag("genre", "calm");
  tag("mood", "calm");
  EXPECT_EQ(ensure_user_tag(db, "Calm").value().id, low);
}

TEST_F(NameLookups, EnsureUserTagFollowsAnAliasWhateverTheTagsNamespace) {
  const int64_t genre = tag("genre", "binaural");
  exec_sql(db, "INSERT INTO tag_alias VALUES('genre','3d audio'," + std::to_string(genre) + ")");
  const UserTag found = ensure_user_tag(db, "3D Audio").value();
  EXPECT_EQ(found.id, genre);
  EXPECT_FALSE(found.created);
  EXPECT_EQ(value("SELECT count(*) FROM tag"), 1);
}

// Aliases are stored folded by SQLite's lower(), which leaves non-ASCII
// capitals as they are; the alias step looks the name up in that form too.
TEST_F(NameLookups, AnAliasStoredWithANonAsciiCapitalIsFoundByItsSpelling) {
  const int64_t fruit = tag("user", "obst");
  exec_sql(db, "INSERT INTO tag_alias VALUES('user',lower('\u00c4pfel')," + std::to_string(fruit) +
                   ")");
  exec_sql(db, "INSERT INTO tag_alias VALUES('user',lower('FooBar')," + std::to_string(fruit) + ")");
  for (const char* name : {"\u00c4pfel", " \u00c4PFEL ", "FOOBAR", "foobar"}) {
    const UserTag found = ensure_user_tag(db, name).value();
    EXPECT_EQ(found.id, fruit) << name;
    EXPECT_FALSE(found.created) << name;
  }
  // The small umlaut is another spelling to SQLite's lower(): a tag of its own.
  EXPECT_TRUE(ensure_user_tag(db, "\u00e4pfel").value().created);
}

TEST_F(NameLookups, PersonsFoldOnlyAsciiAndNeverFindCharacters) {
  const int64_t alice = contributor("alice", "person");
  const int64_t aliased = contributor("Someone", "person", "[\"Bob\",\"Alicia\"]");
  contributor("Carol", "character");
  contributor("Dave", "group");
  EXPECT_EQ(find_person(db, " ALICE ").value(), alice);
  EXPECT_EQ(ensure_person(db, "alicia").value(), aliased);
  EXPECT_EQ(find_person(db, "carol").value(), std::nullopt);
  EXPECT_EQ(find_person(db, "Dave").value(), std::nullopt);

  // A character named Carol does not stop a new person.
  const int64_t carol = ensure_person(db,
                                      "\xC2\xA0"
                                      "Carol")
                            .value();
  EXPECT_EQ(value("SELECT count(*) FROM contributor WHERE kind='person' AND name='Carol' AND "
                  "aliases_json='[]' AND id=" +
                  std::to_string(carol)),
            1);

  // Ä (upper) is not found by ä (lower): SQLite lower() folds ASCII only.
  const int64_t upper = contributor("\xC3\x84mi", "person");
  EXPECT_EQ(find_person(db, "\xC3\xA4mi").value(), std::nullopt);
  EXPECT_EQ(find_person(db, "\xC3\x84MI").value(), upper);
}

// The lookup reads the catalogue's person name keys, which its triggers keep
// as rows change: each step below changes a contributor by plain SQL, as
// any writer may, and the table says who is found by which name after it.
TEST_F(NameLookups, PersonKeysFollowEveryChangeOfTheContributors) {
  const int64_t first = contributor("Mio", "person", "[\"Mi-chan\",5,null]");
  const int64_t second = contributor("MIO", "person");
  const std::string id1 = std::to_string(first);
  struct Step {
    const char* sql;  // run before the lookups ("" for none)
    std::vector<std::pair<const char*, std::optional<int64_t>>> finds;
  };
  const std::vector<Step> steps = {
      // Two persons share a key: the lower id is found.
      {"", {{"mio", first}, {"mi-chan", first}, {"5", first}, {"null", std::nullopt}}},
      {"UPDATE contributor SET name='Rin' WHERE id=@1",
       {{"mio", second}, {"rin", first}, {"MI-CHAN", first}}},
      {"UPDATE contributor SET aliases_json='[\"Rinrin\"]' WHERE id=@1",
       {{"mi-chan", std::nullopt}, {"5", std::nullopt}, {"rinrin", first}, {"rin", first}}},
      // A person made a character is no longer found; made a person again, it is.
      {"UPDATE contributor SET kind='character' WHERE id=@1",
       {{"rin", std::nullopt}, {"rinrin", std::nullopt}}},
      {"UPDATE contributor SET kind='person' WHERE id=@1", {{"rinrin", first}}},
      // A name that equals one of the row's own aliases keeps one key.
      {"UPDATE contributor SET name='Rinrin' WHERE id=@1", {{"rinrin", first}, {"rin", std::nullopt}}},
      {"DELETE FROM contributor WHERE id=@1", {{"rinrin", std::nullopt}, {"mio", second}}},
  };
  for (const Step& step : steps) {
    std::string sql = step.sql;
    if (const size_t at = sql.find("@1"); at != std::string::npos) sql.replace(at, 2, id1);
    SCOPED_TRACE(sql);
    if (!sql.empty()) exec_sql(db, sql);
    for (const auto& [name, want] : step.finds) EXPECT_EQ(find_person(db, name).value(), want) << name;
  }
  // No key is left behind by the changes: exactly the live persons' keys.
  EXPECT_EQ(value("SELECT count(*) FROM person_name_key"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM person_name_key WHERE contributor_id=" +
                  std::to_string(second) + " AND name_key='mio'"),
            1);
}

TEST_F(NameLookups, StudiosOfAnyKindAreFoundAndLeftAsTheyAre) {
  const int64_t circle = organization("Night Owl", "circle");
  EXPECT_EQ(ensure_studio(db, " night owl ").value(), circle);
  EXPECT_EQ(value("SELECT count(*) FROM organization WHERE kind='circle' AND name='Night Owl'"), 1);
  EXPECT_EQ(find_studio(db, "Day Owl").value(), std::nullopt);
  const int64_t made = ensure_studio(db, "Day Owl").value();
  EXPECT_EQ(value("SELECT count(*) FROM organization WHERE kind='studio' AND name='Day Owl' AND "
                  "id=" +
                  std::to_string(made)),
            1);
  EXPECT_EQ(find_studio(db, "DAY OWL").value(), made);
}

TEST_F(NameLookups, BlankNamesGiveTheirCodesAndWriteNothing) {
  for (const char* blank : {"", "   ", "\xE3\x80\x80\t\n"}) {
    EXPECT_EQ(code_of(ensure_user_tag(db, blank).error()), "INVALID_TAG");
    EXPECT_EQ(code_of(ensure_studio(db, blank).error()), "INVALID_STUDIO");
    EXPECT_EQ(code_of(ensure_person(db, blank).error()), "INVALID_PERFORMER");
    // The finds look the empty name up and find nothing here.
    EXPECT_EQ(find_studio(db, blank).value(), std::nullopt);
    EXPECT_EQ(find_person(db, blank).value(), std::nullopt);
  }
  EXPECT_EQ(value("SELECT (SELECT count(*) FROM tag)+(SELECT count(*) FROM organization)+"
                  "(SELECT count(*) FROM contributor)"),
            0);
}

}  // namespace
}  // namespace corvale::catalog_ext
