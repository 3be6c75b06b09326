/*
 * Checks how creators named by the store are matched to the persons of the contributor table. A
 * PersonSnapshot is loaded once, then match_store_creator runs for each creator in order against
 * the same database and snapshot, so a later match sees what an earlier one changed. The person
 * holding the creator's store id wins over one that shares only a name key. A match may write the
 * id, add an alias or merge one person into another, so the tests seed rows, match inside one
 * write and compare the rows left behind.
 */
#include "dlsite/creator_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "facts_fixture.h"
#include "organize/evidence/evidence.h"
#include "support/storage_errors.h"

namespace corvale::dlsite {
namespace {

using records::Creator;
using testing::FactsCatalogue;
using testing::voice;

// Seeds are inserted in order into an emptied table, so the first gets id 1 and the second id 2;
// the expected rows rely on this.
struct SeedPerson {
  std::string name;
  std::string aliases_json = "[]";
  std::optional<std::string> dlsite_id = std::nullopt;
  std::string kind = "person";
};

// Gives a0 to a63 without spaces between the elements, because the stored aliases are compared as
// text and not as parsed JSON.
std::string sixty_four_aliases() {
  std::string out = "[";
  for (int i = 0; i < 64; ++i) out += (i ? ",\"a" : "\"a") + std::to_string(i) + "\"";
  return out + "]";
}

struct MatchCase {
  std::string label;
  std::vector<SeedPerson> seed;
  // Matched in order against one snapshot.
  std::vector<Creator> creators;
  std::vector<std::string> names;  // evidence names, one a creator
  std::vector<std::string> after;  // persons(): "id|name|aliases_json|dlsite_id"
};

class CreatorMatch : public FactsCatalogue {
 protected:
  // All matches share one write() and one snapshot. TRY leaves at the first error, so the names
  // found before it are not returned and the error is what the caller gets.
  Result<std::vector<std::string>, storage::StorageError> match_all(
      const std::vector<Creator>& creators) {
    return write([&](sqlite3* db) -> Result<std::vector<std::string>, storage::StorageError> {
      PersonSnapshot snapshot = TRY(PersonSnapshot::load(db));
      std::vector<std::string> names;
      for (const Creator& c : creators) names.push_back(TRY(match_store_creator(db, snapshot, c)));
      return names;
    });
  }
};

TEST_F(CreatorMatch, Cases) {
  // Worked example, the two id-less persons: Sato Yuki (id 1) and SATOYUKI (id 2) share the key
  // satoyuki, so row 2 is merged into row 1. SATOYUKI becomes an alias, since the missing space
  // sets it apart from the kept name; Yuki S comes along; sato yuki is dropped, being equal to the
  // kept name but for case. In the case with 64 aliases the merge still removes row 2, but neither
  // its name nor the creator's spelling is added.
  const std::vector<MatchCase> cases = {
      {"a store id matches a person whose name differs in spacing and case",
       {{"satoyuki"}},
       {voice("Sato Yuki", "M1")},
       {"satoyuki"},
       {"1|satoyuki|[\"Sato Yuki\"]|M1"}},
      {"a creator without id never matches a person holding one by name",
       {{"Sato Yuki", "[]", "M1"}},
       {voice("sato yuki")},
       {"sato yuki"},
       {"1|Sato Yuki|[]|M1"}},
      {"two id-less persons of the key: the lower id stays, the other's names become aliases",
       {{"Sato Yuki"}, {"SATOYUKI", "[\"Yuki S\",\"sato yuki\"]"}},
       {voice("Sato Yuki")},
       {"Sato Yuki"},
       {"1|Sato Yuki|[\"SATOYUKI\",\"Yuki S\"]|NULL"}},
      {"a name equal ignoring case to the kept name adds no alias",
       {{"Sato Yuki"}, {"SATO YUKI"}},
       {voice("sato yuki")},
       {"Sato Yuki"},
       {"1|Sato Yuki|[]|NULL"}},
      {"a person holding a store id is never merged away",
       {{"Sato Yuki"}, {"sato yuki", "[]", "M9"}},
       {voice("Sato Yuki", "M2")},
       {"Sato Yuki"},
       {"1|Sato Yuki|[]|M2", "2|sato yuki|[]|M9"}},
      {"an id-less person is merged into the person holding the creator's id",
       {{"Sato Yuki"}, {"Yuki", "[]", "M9"}},
       {voice("Sato Yuki", "M9")},
       {"Yuki"},
       {"2|Yuki|[\"Sato Yuki\"]|M9"}},
      {"the person holding the creator's id is matched whatever the spelling",
       {{"Sato Yuki", "[]", "M3"}},
       {voice("SatoYuki", "M3")},
       {"Sato Yuki"},
       {"1|Sato Yuki|[\"SatoYuki\"]|M3"}},
      {"a person with 64 aliases gets no more, and merging still happens",
       {{"satoyuki", sixty_four_aliases()}, {"Sato  Yuki"}},
       {voice("Sato Yuki", "M1")},
       {"satoyuki"},
       {"1|satoyuki|" + sixty_four_aliases() + "|M1"}},
      {"one id under two names resolves to one person and keeps the second name",
       {{"Sato Yuki"}},
       {voice("Sato Yuki", "M1"), voice("Yuki Sato", "M1")},
       {"Sato Yuki", "Sato Yuki"},
       {"1|Sato Yuki|[\"Yuki Sato\"]|M1"}},
      {"an alias taken from a merged person is a key for later creators",
       {{"Sato Yuki"}, {"SatoYuki", "[\"Yuki Sato\"]"}},
       {voice("Sato Yuki"), voice("YUKI SATO")},
       {"Sato Yuki", "Sato Yuki"},
       {"1|Sato Yuki|[\"SatoYuki\",\"Yuki Sato\"]|NULL"}},
      {"a person that took a store id is no longer matched by name alone",
       {{"Sato Yuki"}},
       {voice("Sato Yuki", "M1"), voice("sato yuki")},
       {"Sato Yuki", "sato yuki"},
       {"1|Sato Yuki|[]|M1"}},
      {"an empty key matches only by store id",
       {{"・"}, {"Someone", "[]", "M1"}},
       {voice("・"), voice("・", "M1")},
       {"・", "Someone"},
       {"1|・|[]|NULL", "2|Someone|[\"・\"]|M1"}},
      {"an id nobody holds and no key match: nothing written",
       {{"Other"}},
       {voice("Sato Yuki", "M1")},
       {"Sato Yuki"},
       {"1|Other|[]|NULL"}},
      {"characters and groups never take part",
       {{"Sato Yuki", "[]", std::nullopt, "group"}},
       {voice("Sato Yuki")},
       {"Sato Yuki"},
       {}},
      {"aliases that do not read as strings give no keys",
       {{"Someone", "{\"a\":\"Sato Yuki\"}"}},
       {voice("Sato Yuki")},
       {"Sato Yuki"},
       {"1|Someone|{\"a\":\"Sato Yuki\"}|NULL"}},
      {"an alias key matches",
       {{"佐藤ゆき", "[\"Sato Yuki\"]"}},
       {voice("SATOYUKI", "M5")},
       {"佐藤ゆき"},
       {"1|佐藤ゆき|[\"Sato Yuki\",\"SATOYUKI\"]|M5"}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Ids restart at 1 in an emptied table.
    exec("DELETE FROM contributor");
    for (const SeedPerson& p : c.seed)
      insert("INSERT INTO contributor(name,kind,aliases_json,dlsite_id) VALUES(" +
             testing::sql_text(p.name) + "," + testing::sql_text(p.kind) + "," +
             testing::sql_text(p.aliases_json) + "," + testing::sql_opt(p.dlsite_id) + ")");
    auto names = match_all(c.creators);
    // ASSERT rather than EXPECT because the next line reads the value, which is not there on
    // failure; it also ends the whole test, so later cases do not run.
    ASSERT_TRUE(names.ok()) << corvale::testing::storage_error_text(names.error());
    EXPECT_EQ(*names, c.names);
    EXPECT_EQ(persons(), c.after);
  }
}

// The shortcut for ASCII text gives the shared key byte for byte: every
// ASCII character alone and inside a name, and texts beyond ASCII.
TEST(StoreNameKey, EqualsTheEvidenceKey) {
  std::vector<std::string> texts = {
      "",        "Sato Yuki",  "  SATO\tyuki\r\n", "a\x1c\x1f b", "ＳＡＴＯ Yuki",
      "Σίσυφος", "佐藤・ゆき", "İstanbul"};
  // Zero is included: the constructor taking a count and a character keeps the zero byte, so the
  // key functions get a text of length 1, and one of length 5 with Ab and Cd around it.
  for (int c = 0; c < 128; ++c) {
    texts.push_back(std::string(1, static_cast<char>(c)));
    texts.push_back("Ab" + std::string(1, static_cast<char>(c)) + "Cd");
  }
  for (const std::string& text : texts)
    EXPECT_EQ(store_name_key(text), organize::fold_name_key(text))
        << "text of " << text.size() << " bytes";
}

// A merged person's work and media credits move to the kept person; a
// credit both held stays one row.
TEST_F(CreatorMatch, MergeMovesCredits) {
  const int64_t kept = person("Sato Yuki");
  const int64_t gone = person("satoyuki");
  const int64_t w1 = work("one");
  const int64_t w2 = work("two");
  const int64_t m = media(w2);
  // Both persons are voice_actor on w1, the collision case: moving the row of gone as it is would
  // repeat a credit that kept already has. The writer and performer credits have no counterpart
  // and just change owner.
  credit(w1, kept, "voice_actor");
  credit(w1, gone, "voice_actor");
  credit(w2, gone, "writer");
  media_credit(m, gone, "performer");
  auto names = match_all({voice("Sato Yuki")});
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(credits(w1), (std::vector<std::string>{"Sato Yuki|voice_actor"}));
  EXPECT_EQ(credits(w2), (std::vector<std::string>{"Sato Yuki|writer"}));
  EXPECT_EQ(lines("SELECT contributor_id,role FROM media_credit"),
            (std::vector<std::string>{std::to_string(kept) + "|performer"}));
  EXPECT_EQ(query_int("SELECT count(*) FROM contributor WHERE id=" + std::to_string(gone)), 0);
}

// The snapshot: persons only, by id, keys of the name and of the aliases.
TEST_F(CreatorMatch, SnapshotReadsPersonsWithTheirKeys) {
  // The first alias has a full-width space and gives ゆきb, the dot gives an empty key that is left
  // out, and the last alias gives yukib a second time. That repeat stays, so keys can hold
  // duplicates.
  person("Yuki B", "[\"ゆき　b\",\"・\",\"Yuki  B\"]", "M1");
  contributor("Group", "group");
  // The alias list holds numbers, so it is read as no aliases at all and the key of the name is
  // the only one.
  person("A", "[1,2]");
  auto snapshot = write([](sqlite3* db) -> Result<std::vector<StorePerson>, storage::StorageError> {
    return TRY(PersonSnapshot::load(db)).persons();
  });
  ASSERT_TRUE(snapshot.ok());
  ASSERT_EQ(snapshot->size(), 2u);
  EXPECT_EQ((*snapshot)[0].name, "Yuki B");
  EXPECT_EQ((*snapshot)[0].keys, (std::vector<std::string>{"yukib", "ゆきb", "yukib"}));
  EXPECT_EQ((*snapshot)[0].dlsite_id, std::optional<std::string>("M1"));
  EXPECT_EQ((*snapshot)[1].name, "A");
  EXPECT_TRUE((*snapshot)[1].aliases.empty());
  EXPECT_EQ((*snapshot)[1].keys, (std::vector<std::string>{"a"}));
}

// A failing statement ends the match with its error and the caller's
// transaction leaves nothing half merged.
TEST_F(CreatorMatch, AFailingDeleteRollsTheMergeBack) {
  person("Sato Yuki");
  person("satoyuki");
  const int64_t w = work();
  credit(w, 2, "voice_actor");
  exec(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON contributor BEGIN SELECT "
      "RAISE(ABORT,'refused'); END");
  // With the delete refused, neither the id M1, nor an alias, nor the moved credit may remain, so
  // both persons and the credit must read as they were seeded.
  auto names = match_all({voice("Sato Yuki", "M1")});
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(persons(), (std::vector<std::string>{"1|Sato Yuki|[]|NULL", "2|satoyuki|[]|NULL"}));
  EXPECT_EQ(credits(w), (std::vector<std::string>{"satoyuki|voice_actor"}));
}

}  // namespace
}  // namespace corvale::dlsite
