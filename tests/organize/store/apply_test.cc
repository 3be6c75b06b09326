/*
 * Checks how the accepted evidence rows of a work become its circle, credits and media tags, and
 * how one value is taken off again. The catalogue tests put rows in through the fixture's helpers,
 * run apply or unapply, and then read the tables back as text lines with the columns joined by
 * '|'. Evidence has to be stored before the apply, since the apply is given nothing but the work.
 * Two table tests at the top cover the plain lookups for field texts and language names and need
 * no catalogue.
 */
#include "organize/store/apply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "organize/evidence/names.h"
#include "store_fixture.h"

namespace corvale::organize {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;  // the fixture clock

// The whole text is compared, length included, so another case, a space at either end or a
// trailing NUL makes it no field. The NUL case passes the length 6 explicitly, because a string
// built from the bare literal would end at the NUL and match as genre.
TEST(ParseEvidenceField, MatchesTheSevenFieldTextsExactly) {
  struct Case {
    std::string text;
    std::optional<EvidenceField> field;
  } cases[] = {
      {"voice_actor", EvidenceField::voice_actor},
      {"circle", EvidenceField::circle},
      {"illustrator", EvidenceField::illustrator},
      {"writer", EvidenceField::writer},
      {"composer", EvidenceField::composer},
      {"genre", EvidenceField::genre},
      {"language", EvidenceField::language},
      {"Genre", std::nullopt},
      {" circle", std::nullopt},
      {"circle ", std::nullopt},
      {"", std::nullopt},
      {"performer", std::nullopt},
      {std::string("genre\0", 6), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_evidence_field(c.text), c.field) << c.text;
}

// Keys are compared without folding or trimming, so "JA" and "ja " come back as they went in
// rather than as the Japanese name. An empty key gives an empty name.
TEST(LanguageDisplayName, NamesFourLanguagesAndReturnsOtherKeysUnchanged) {
  struct Case {
    std::string key, name;
  } cases[] = {
      {"ja", "日本語"}, {"ko", "한국어"}, {"en", "English"}, {"zh", "中文"}, {"fr", "fr"},
      {"JA", "JA"},     {"jp", "jp"},     {"ja ", "ja "},    {"", ""},       {"zh-tw", "zh-tw"},
  };
  for (const Case& c : cases) EXPECT_EQ(language_display_name(c.key), c.name) << c.key;
}

class ApplyEvidence : public testing::StoreCatalogue {};

// One row is chosen and then weighed against the current name. A user row goes first, even against
// a store row of equal confidence and lower id; after that the higher confidence wins, then the
// lower id. A chosen user row replaces whatever is there, while a row from another source gives
// way to a current name that clean_candidate_name accepts.
TEST_F(ApplyEvidence, TheFirstAcceptedCircleRowDecidesTheWorksCircle) {
  // The table rests on these two facts: its "proper" current name must pass the name check and its
  // "rejected" one must fail it. If the check changes, the test stops here instead of failing in
  // cases that no longer mean what they say.
  ASSERT_TRUE(clean_candidate_name("Good Circle").has_value());
  ASSERT_FALSE(clean_candidate_name("RJ01234567").has_value());
  struct Stored {
    std::string value, source;
    int64_t confidence_bp;
    // Rows are accepted unless a case says otherwise, which the last case does to show that other
    // statuses leave the circle unset.
    std::string status = "accepted";
  };
  struct Case {
    const char* name;
    std::optional<std::string> current;  // the work's circle before
    std::vector<Stored> rows;            // in id order
    std::string circle;                  // after
  } cases[] = {
      {"the user's row before a stronger-placed folder row",
       std::nullopt,
       {{"Folder Circle", "folder", 9500}, {"User Circle", "user", 10000}},
       "User Circle"},
      {"a user row before a store row of the same confidence and a lower id",
       std::nullopt,
       {{"Store Circle", "dlsite", 10000}, {"User Circle", "user", 10000}},
       "User Circle"},
      {"a proper current name stays against a folder row",
       "Good Circle",
       {{"Other Circle", "folder", 9500}},
       "Good Circle"},
      {"a proper current name stays against a store row",
       "Good Circle",
       {{"Other Circle", "dlsite", 10000}},
       "Good Circle"},
      {"a rejected current name is replaced from a folder row",
       "RJ01234567",
       {{"Other Circle", "folder", 9500}},
       "Other Circle"},
      {"a user row replaces a proper name, found ignoring ASCII case",
       "Good Circle",
       {{"known circle", "user", 10000}},
       "KNOWN CIRCLE"},
      {"a user row creates an unknown circle",
       "Good Circle",
       {{"Brand New", "user", 10000}},
       "Brand New"},
      {"two analysis circles: the higher confidence",
       std::nullopt,
       {{"Lower", "folder", 9000}, {"Higher", "readme", 9500}},
       "Higher"},
      {"two analysis circles at one confidence: the lower id",
       std::nullopt,
       {{"First", "ocr", 9000}, {"Second", "folder", 9000}},
       "First"},
      {"only the first row counts, also among the user's rows",
       std::nullopt,
       {{"User One", "user", 10000}, {"User Two", "user", 10000}},
       "User One"},
      {"only accepted rows count",
       std::nullopt,
       {{"Suggested", "user", 10000, "suggested"}, {"Rejected", "user", 10000, "rejected"}},
       "NULL"},
  };
  // Made before the loop, with a spelling and a kind the apply would not produce from the row
  // "known circle". The checks after the loop use both to tell a reused organization from a new
  // one.
  const int64_t known = org("KNOWN CIRCLE", "studio");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a work of its own, which keeps its evidence apart, but organizations from
    // earlier cases stay in the catalogue. Without a current name the work starts with no circle.
    const int64_t w = work("w", c.current ? std::optional<int64_t>(org(*c.current)) : std::nullopt);
    // Rows are inserted in the listed order, so their ids rise. The tie between "First" and
    // "Second", both at 9000, depends on that.
    for (const Stored& r : c.rows)
      evidence(w, "circle", r.value, r.source, r.confidence_bp, r.status);
    auto applied = apply(w);
    ASSERT_TRUE(applied.ok()) << testing::storage_error_text(applied.error());
    // circle_of gives the text "NULL" for a work without a circle, so the last case compares like
    // the others.
    EXPECT_EQ(circle_of(w), c.circle);
  }
  // Still one organization under this name when case is ignored: the user's "known circle" was
  // linked to the existing row. The next check shows that the link did not change its kind to
  // circle.
  EXPECT_EQ(query_int("SELECT count(*) FROM organization WHERE lower(name)='known circle'"), 1);
  EXPECT_EQ(query_text("SELECT kind FROM organization WHERE id=" + std::to_string(known)),
            "studio");
  // An organization the apply has to create gets the kind circle.
  EXPECT_EQ(query_text("SELECT kind FROM organization WHERE name='Brand New'"), "circle");
}

TEST_F(ApplyEvidence, GenreAndLanguageRowsTagEveryMediumOfTheWork) {
  const int64_t w = work();
  const int64_t m1 = media(w);
  const int64_t m2 = media(w);
  const int64_t other = media(work());
  // The key matches the folded form of the evidence value "Healing" but the name differs, so the
  // test can tell whether the apply reuses the tag as it is or renames it.
  const int64_t old = tag("genre", "healing", "Old Name");
  // State 0 at time 7 must come through unchanged. The odd time would give away an apply that
  // rewrote the row with the same state and a new stamp.
  manual_tag(m2, old, 0, 7);  // the user took it off this medium by hand
  evidence(w, "language", "ja", "folder", 9000, "accepted");
  evidence(w, "language", "fr", "readme", 8500, "accepted");
  evidence(w, "genre", "Healing", "folder", 8000, "accepted");
  evidence(w, "genre", "Suggested", "folder", 7000, "suggested");

  auto applied = apply(w);
  ASSERT_TRUE(applied.ok()) << testing::storage_error_text(applied.error());
  // True because of the two language tags, although the genre tag was already there.
  EXPECT_TRUE(applied->tags_created);
  // The existing tag keeps "Old Name", the language tags take their names from the display lookup,
  // where "fr" has no entry and stays "fr", and the suggested genre makes no tag.
  EXPECT_EQ(tags(), (std::vector<std::string>{"genre|healing|Old Name", "language|ja|日本語",
                                              "language|fr|fr"}));
  const std::string now = std::to_string(kStart);
  // Each line is medium, namespace, key, state and time. Both media get the three accepted tags
  // with state 1 and the clock's time, except where the second medium already had its own row for
  // healing.
  EXPECT_EQ(media_tags(w), (std::vector<std::string>{
                               std::to_string(m1) + "|genre|healing|1|" + now,
                               std::to_string(m1) + "|language|ja|1|" + now,
                               std::to_string(m1) + "|language|fr|1|" + now,
                               std::to_string(m2) + "|genre|healing|0|7",
                               std::to_string(m2) + "|language|ja|1|" + now,
                               std::to_string(m2) + "|language|fr|1|" + now,
                           }));
  EXPECT_TRUE(media_tags(work()).empty());
  // The medium belongs to another work in the same catalogue, so a tag here would mean the apply
  // reached past its own work.
  EXPECT_EQ(query_int("SELECT count(*) FROM manual_tag WHERE media_id=" + std::to_string(other)),
            0);
}

// Creating the tag does not depend on there being a medium to put it on, and tags_created reports
// it all the same. The tag's key is folded and its name keeps the spelling of the evidence value.
TEST_F(ApplyEvidence, AWorkWithoutMediaGetsTheTagAndNoTagRows) {
  const int64_t w = work();
  evidence(w, "genre", "Healing", "folder", 9000, "accepted");
  auto applied = apply(w);
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(applied->tags_created);
  EXPECT_EQ(tags(), std::vector<std::string>{"genre|healing|Healing"});
  EXPECT_EQ(query_int("SELECT count(*) FROM manual_tag"), 0);
}

TEST_F(ApplyEvidence, ApplyingTwiceChangesNothingTheSecondTime) {
  const int64_t w = work();
  media(w);
  media(w);
  evidence(w, "voice_actor", "Alice", "folder", 9000, "accepted");
  // The same name in a second role adds a second credit but no second person.
  evidence(w, "writer", "Alice", "readme", 9000, "accepted");
  evidence(w, "circle", "Circle One", "folder", 9000, "accepted");
  // The user's row decides the circle, so "Circle One" is never turned into an organization. That
  // is why the count below has one circle and not two.
  evidence(w, "circle", "Circle Two", "user", 10000, "accepted");
  evidence(w, "genre", "Healing", "folder", 9000, "accepted");
  evidence(w, "language", "ko", "file", 9000, "accepted");
  auto first = apply(w);
  ASSERT_TRUE(first.ok()) << testing::storage_error_text(first.error());
  EXPECT_TRUE(first->tags_created);
  // Gathers everything an apply can write into one list. The ids of organizations and persons are
  // included, so a row deleted and made again under a new id would show, and the media tag lines
  // carry their times.
  const auto snapshot = [&] {
    std::vector<std::string> all = credits(w);
    all.push_back(circle_of(w));
    for (auto& t : media_tags(w)) all.push_back(t);
    for (auto& t : tags()) all.push_back(t);
    for (auto& t : lines("SELECT id,name,kind FROM organization ORDER BY id")) all.push_back(t);
    for (auto& t : lines("SELECT id,name,kind FROM contributor ORDER BY id")) all.push_back(t);
    return all;
  };
  const auto before = snapshot();
  // Two credits, the circle, two tags on two media, two tags, one circle, one person.
  EXPECT_EQ(before.size(), 2u + 1 + 4 + 2 + 1 + 1);
  // With the clock moved on, a second apply that merely stamped the tags again would no longer
  // match the first snapshot.
  clock_->set_ms(kStart + 1000);
  auto second = apply(w);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->tags_created);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ApplyEvidence, RowsWhoseFieldIsNoFieldAreSkipped) {
  // The table's check keeps such rows out today; a row read with another
  // field text (an older or newer catalogue) must not stop the apply.
  const int64_t w = work();
  evidence(w, "voice_actor", "Alice", "folder", 9000, "accepted");
  auto r = write([&](sqlite3* db) -> Result<bool, storage::StorageError> {
    TRY(storage::exec_batch(db,
                            "PRAGMA ignore_check_constraints=ON;"
                            "INSERT INTO work_evidence(work_id,field,value,value_key,source,"
                            "confidence_bp,status,updated_ms) VALUES(" +
                                std::to_string(w) +
                                ",'performer','Bob','bob','folder',9000,'accepted',1);"
                                "PRAGMA ignore_check_constraints=OFF;"));
    return true;
  });
  ASSERT_TRUE(r.ok()) << testing::storage_error_text(r.error());
  auto applied = apply(w);
  ASSERT_TRUE(applied.ok()) << testing::storage_error_text(applied.error());
  EXPECT_EQ(credits(w), std::vector<std::string>{"Alice|voice_actor"});
}

// The links are written straight into the tables, with no apply, so the single evidence row stored
// before the loop is all that supports any of them. Unapply has to look for such support under the
// same field and the folded key before it removes a link.
TEST_F(ApplyEvidence, UnapplyTakesOffOnlyWhatNoAcceptedRowStillSupports) {
  const int64_t circle = org("Circle One");
  const int64_t w = work("w", circle);
  const int64_t m1 = media(w);
  const int64_t m2 = media(w);
  const int64_t alice = contributor("Alice");
  exec("INSERT INTO work_credit VALUES(" + std::to_string(w) + "," + std::to_string(alice) +
       ",'voice_actor'),(" + std::to_string(w) + "," + std::to_string(alice) + ",'writer')");
  const int64_t healing = tag("genre", "healing", "Healing");
  // One medium has the tag set and the other has it taken off by hand. Unapply removes the first
  // row and must keep the second, which is the user's own decision.
  manual_tag(m1, healing, 1);
  manual_tag(m2, healing, 0);

  // The cases run in order on one work, so each states what is left after all the earlier ones.
  // The writer credit, for example, goes in the fifth case and is missing from there on.
  struct Case {
    const char* name;
    std::string field, value;
    std::vector<std::string> credits;
    std::string circle;
    size_t media_tags;
  } cases[] = {
      {"a field in another case",
       "Genre",
       "Healing",
       {"Alice|voice_actor", "Alice|writer"},
       "Circle One",
       2},
      {"no field at all",
       "performer",
       "Alice",
       {"Alice|voice_actor", "Alice|writer"},
       "Circle One",
       2},
      {"a key still accepted",
       "voice_actor",
       "ALICE",
       {"Alice|voice_actor", "Alice|writer"},
       "Circle One",
       2},
      {"an unknown person",
       "writer",
       "Nobody",
       {"Alice|voice_actor", "Alice|writer"},
       "Circle One",
       2},
      {"a person in one role", "writer", "alice", {"Alice|voice_actor"}, "Circle One", 2},
      {"a circle of another name", "circle", "Circle Two", {"Alice|voice_actor"}, "Circle One", 2},
      {"the circle in another ASCII case",
       "circle",
       "CIRCLE ONE",
       {"Alice|voice_actor"},
       "NULL",
       2},
      {"an unknown tag", "genre", "Calm", {"Alice|voice_actor"}, "NULL", 2},
      {"a tag: accepted rows only", "genre", "HEALING", {"Alice|voice_actor"}, "NULL", 1},
  };
  // This row protects the voice_actor credit: "ALICE" folds to the same key and is still accepted.
  // It does not protect the writer credit of the same person, because support counts per field.
  evidence(w, "voice_actor", "Alice", "folder", 9000, "accepted");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = unapply(w, c.field, c.value);
    ASSERT_TRUE(r.ok()) << testing::storage_error_text(r.error());
    EXPECT_EQ(credits(w), c.credits);
    EXPECT_EQ(circle_of(w), c.circle);
    EXPECT_EQ(media_tags(w).size(), c.media_tags);
  }
  EXPECT_EQ(media_tags(w), std::vector<std::string>{std::to_string(m2) + "|genre|healing|0|1"});
  // Only the link to the medium went; the tag itself stays in the catalogue.
  EXPECT_EQ(tags(), std::vector<std::string>{"genre|healing|Healing"});
}

}  // namespace
}  // namespace corvale::organize
