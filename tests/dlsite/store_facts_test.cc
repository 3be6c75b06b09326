/*
 * Checks how a store product record is merged into a work: which evidence rows it writes, demotes,
 * deletes or leaves alone, and what follows for credits, circle, tags, contributor ids and media
 * revisions. A test seeds rows through the fixture, builds a record with product(), and runs
 * apply_store_facts inside the fixture's write() with the fixture's clock. The outcome is then
 * read back from the database as text lines with fields joined by "|". Two table tests call
 * resolve_store_circle and upsert_store_evidence directly, so each of their rules can be seen
 * apart from the full apply.
 */
#include "dlsite/store_facts.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "facts_fixture.h"
#include "support/storage_errors.h"

namespace corvale::dlsite {
namespace {

using records::Creator;
using testing::creator;
using testing::FactsCatalogue;
using testing::voice;
using Lines = std::vector<std::string>;

constexpr char kCode[] = "RJ01000001";
// The detail text expected on rows the store apply wrote. Seeded rows read back with an empty
// detail, so this text tells a rewritten row from an untouched one even when field, value, source
// and status agree.
constexpr char kDetail[] = "DLsite RJ01000001";

// Called without arguments it yields a record with no creators, circle or genres. The circle id is
// not a parameter: a test that needs one sets it on the returned record before applying it.
DlsiteProduct product(std::vector<Creator> creators = {},
                      std::optional<std::string> circle = std::nullopt,
                      std::vector<std::string> genres = {}) {
  DlsiteProduct p;
  p.code = kCode;
  p.title = "t";
  p.creators = std::move(creators);
  p.circle_name = std::move(circle);
  p.genres = std::move(genres);
  return p;
}

// Adds the store apply and the expected-row format to the catalogue fixture, which supplies the
// database, the clock and the seeding and reading helpers.
class StoreFacts : public FactsCatalogue {
 protected:
  // Genres default to off, so genres in the record have no effect unless the caller passes true.
  // The clock is handed over at call time, so a set_ms() made before this call decides the time
  // the apply sees.
  Result<StoreApply, storage::StorageError> apply_facts(int64_t work_id, const DlsiteProduct& p,
                                                        bool genres = false) {
    return write([&](sqlite3* db) { return apply_store_facts(db, work_id, p, genres, *clock_); });
  }
  // A failed apply also returns false, but it records a test failure first, so an expected false
  // cannot hide an error. The message after << is evaluated just when the check fails, which is
  // why r.error() may stand there.
  bool changed(int64_t work_id, const DlsiteProduct& p, bool genres = false) {
    auto r = apply_facts(work_id, p, genres);
    EXPECT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    return r.ok() && r->changed;
  }
  // The defaults describe a row the store has just written: row("writer", "Abe") gives
  // "writer|Abe|dlsite|accepted|DLsite RJ01000001". For a seeded row that should be untouched or
  // merely demoted, pass its source, its status and an empty detail.
  static std::string row(const std::string& field, const std::string& value,
                         const std::string& source = "dlsite",
                         const std::string& status = "accepted",
                         const std::string& detail = kDetail) {
    return field + "|" + value + "|" + source + "|" + status + "|" + detail;
  }
};

// What one apply makes of a work's evidence, its credits and its circle.
TEST_F(StoreFacts, EvidenceAndCatalogue) {
  struct Case {
    // Names the case in failure output and is also passed to work().
    std::string label;
    // Evidence rows set up before: field, value, source, status.
    std::vector<std::array<std::string, 4>> before;
    DlsiteProduct product;
    bool genres = false;
    // Order matters in the comparison: fields are alphabetical, and rows of one field stand in the
    // order they were added, so a seeded row precedes a new store row.
    Lines evidence;
    // Each line is "name|role", sorted by name.
    Lines credits;
    // The text "NULL" stands for a work without a circle.
    std::string circle;
  };
  // Values are compared by folded key, not by spelling: "Sato Yuki" and "sato  yuki" are one
  // creator, and the first spelling is kept. Demotion needs an accepted store row in the same
  // field. With "Sato Yuki" rejected, the store has none, so "Folder Va" stays accepted; once
  // "Sato Yuki" is written, "Tanaka" drops to suggested and loses its credit. In the last case
  // "Romance" meets the folder row "romance" and leaves it suggested, "Healing" and "HEALING" give
  // one row, and "Old Genre" goes because the record no longer lists it.
  const std::vector<Case> cases = {
      {"creators become accepted store rows and credits in field order",
       {},
       product({creator("composer", "Kato"), voice("Sato Yuki"), creator("illustrator", "Ito"),
                creator("writer", "Abe")},
               "Circle A"),
       false,
       {row("circle", "Circle A"), row("composer", "Kato"), row("illustrator", "Ito"),
        row("voice_actor", "Sato Yuki"), row("writer", "Abe")},
       {"Abe|writer", "Ito|illustrator", "Kato|composer", "Sato Yuki|voice_actor"},
       "Circle A"},
      {"two creators of one key give one row; role other gives none",
       {},
       product({voice("Sato Yuki"), voice("sato  yuki"), creator("other", "Someone")}),
       false,
       {row("voice_actor", "Sato Yuki")},
       {"Sato Yuki|voice_actor"},
       "NULL"},
      {"a field with a user row is left whole",
       {{"voice_actor", "Mine", "user", "accepted"},
        {"voice_actor", "Folder Va", "folder", "accepted"},
        {"voice_actor", "Old Store", "dlsite", "accepted"}},
       product({voice("Sato Yuki")}),
       false,
       {row("voice_actor", "Mine", "user", "accepted", ""),
        row("voice_actor", "Folder Va", "folder", "accepted", ""),
        row("voice_actor", "Old Store", "dlsite", "accepted", "")},
       {"Folder Va|voice_actor", "Mine|voice_actor", "Old Store|voice_actor"},
       "NULL"},
      {"a rejected store row stays rejected and alone demotes nothing",
       {{"voice_actor", "Sato Yuki", "dlsite", "rejected"},
        {"voice_actor", "Folder Va", "folder", "accepted"}},
       product({voice("Sato Yuki")}),
       false,
       {row("voice_actor", "Sato Yuki", "dlsite", "rejected", ""),
        row("voice_actor", "Folder Va", "folder", "accepted", "")},
       {"Folder Va|voice_actor"},
       "NULL"},
      {"a stale store row is deleted and un-applied",
       {{"voice_actor", "Old Store", "dlsite", "accepted"}},
       product({voice("Sato Yuki")}),
       false,
       {row("voice_actor", "Sato Yuki")},
       {"Sato Yuki|voice_actor"},
       "NULL"},
      {"a store value takes over the analysis row of its key",
       {{"voice_actor", "sato yuki", "folder", "suggested"}},
       product({voice("Sato Yuki")}),
       false,
       {row("voice_actor", "Sato Yuki")},
       {"Sato Yuki|voice_actor"},
       "NULL"},
      {"an analysis voice actor the store does not credit is demoted",
       {{"voice_actor", "Tanaka", "folder", "accepted"}},
       product({voice("Sato Yuki")}),
       false,
       {row("voice_actor", "Tanaka", "folder", "suggested", ""), row("voice_actor", "Sato Yuki")},
       {"Sato Yuki|voice_actor"},
       "NULL"},
      {"a record without circle deletes store circle rows and demotes no other",
       {{"circle", "Old Circle", "dlsite", "accepted"},
        {"circle", "Folder Circle", "folder", "accepted"}},
       product({voice("Sato Yuki")}),
       false,
       {row("circle", "Folder Circle", "folder", "accepted", ""), row("voice_actor", "Sato Yuki")},
       {"Sato Yuki|voice_actor"},
       "Folder Circle"},
      {"the store's circle demotes the analysis circle and replaces the organization",
       {{"circle", "Folder Circle", "folder", "accepted"}},
       product({}, "Store Circle"),
       false,
       {row("circle", "Folder Circle", "folder", "suggested", ""), row("circle", "Store Circle")},
       {},
       "Store Circle"},
      {"a circle with a user row is left whole",
       {{"circle", "My Circle", "user", "accepted"}},
       product({}, "Store Circle"),
       false,
       {row("circle", "My Circle", "user", "accepted", "")},
       {},
       "My Circle"},
      {"genres off leave store genre rows and write none",
       {{"genre", "Old Genre", "dlsite", "accepted"}},
       product({}, std::nullopt, {"Romance"}),
       false,
       {row("genre", "Old Genre", "dlsite", "accepted", "")},
       {},
       "NULL"},
      {"genres on keep an analysis genre of the same key and add new ones",
       {{"genre", "romance", "folder", "suggested"}, {"genre", "Old Genre", "dlsite", "accepted"}},
       product({}, std::nullopt, {"Romance", "Healing", "HEALING"}),
       true,
       {row("genre", "romance", "folder", "suggested", ""), row("genre", "Healing")},
       {},
       "NULL"},
  };
  // The loop clears nothing between cases. Each case has its own work, but contributors and
  // organizations left by earlier cases can be matched by later ones, so names reused across cases
  // need consistent spelling. A failing ASSERT ends the whole test, not just the current case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t w = work(c.label);
    // User rows are seeded with confidence 10000, rows of other sources with 9000.
    for (const auto& [field, value, source, status] : c.before)
      evidence(w, field, value, source, source == "user" ? 10000 : 9000, status);
    // Turns the seeded rows into credits and a circle before the store record arrives. Without
    // this step the "Old Store" credit would not exist yet, and its absence at the end would not
    // show that the store apply removed it.
    ASSERT_TRUE(apply(w).ok());
    auto r = apply_facts(w, c.product, c.genres);
    ASSERT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    EXPECT_EQ(evidence_of(w), c.evidence);
    EXPECT_EQ(credits(w), c.credits);
    EXPECT_EQ(circle_of(w), c.circle);
  }
}

// Every row the store writes carries the apply's time; demoted rows too.
TEST_F(StoreFacts, RowsCarryTheApplyTime) {
  const int64_t w = work();
  const int64_t folder = evidence(w, "voice_actor", "Tanaka", "folder", 9000, "accepted");
  ASSERT_TRUE(apply(w).ok());
  // Moved after seeding and the first apply, so a row showing this time must have been touched by
  // the store apply.
  clock_->set_ms(1'800'000'000'000);
  ASSERT_TRUE(changed(w, product({voice("Sato Yuki")})));
  // Demotion changes the status and the time but keeps the confidence at 9000; the store's own row
  // gets 10000. The expected id folder + 1 relies on no other evidence row being inserted in
  // between.
  EXPECT_EQ(lines("SELECT id,confidence_bp,updated_ms FROM work_evidence ORDER BY id"),
            (Lines{std::to_string(folder) + "|9000|1800000000000",
                   std::to_string(folder + 1) + "|10000|1800000000000"}));
}

// A person named by the store by another spelling: the evidence carries the
// person's own name, so the existing contributor is credited.
TEST_F(StoreFacts, AMatchedPersonIsCreditedUnderItsOwnName) {
  // Differs from the store's "Sato Yuki" in its missing space as well as in case, yet it is still
  // matched.
  const int64_t p = person("satoyuki");
  const int64_t w = work();
  ASSERT_TRUE(changed(w, product({voice("Sato Yuki", "M1")})));
  EXPECT_EQ(evidence_of(w), (Lines{row("voice_actor", "satoyuki")}));
  EXPECT_EQ(credits(w), (Lines{"satoyuki|voice_actor"}));
  // The matched person keeps its name, gains the store's spelling as an alias and takes the store
  // id M1.
  EXPECT_EQ(persons(), (Lines{std::to_string(p) + "|satoyuki|[\"Sato Yuki\"]|M1"}));
}

// An analysis row naming one of the store's persons, by name or by alias,
// stays accepted; one naming nobody the store credits is demoted.
TEST_F(StoreFacts, PersonPrecedenceKeepsRowsNamingTheStoresPersons) {
  person("Sato Yuki", "[\"佐藤ゆき\"]");
  const int64_t w = work();
  evidence(w, "voice_actor", "佐藤ゆき", "folder", 9000, "accepted");
  evidence(w, "voice_actor", "Tanaka", "readme", 9000, "accepted");
  // Precedence works per field. The store names no illustrator, so this row stays accepted while
  // the voice actor row of the same name is demoted.
  evidence(w, "illustrator", "Tanaka", "readme", 9000, "accepted");
  ASSERT_TRUE(apply(w).ok());
  ASSERT_TRUE(changed(w, product({voice("Sato Yuki")})));
  EXPECT_EQ(evidence_of(w), (Lines{row("illustrator", "Tanaka", "readme", "accepted", ""),
                                   row("voice_actor", "佐藤ゆき", "folder", "accepted", ""),
                                   row("voice_actor", "Tanaka", "readme", "suggested", ""),
                                   row("voice_actor", "Sato Yuki")}));
  // Two accepted voice actor rows, the alias and the store's spelling, lead to the same person and
  // give one credit.
  EXPECT_EQ(credits(w), (Lines{"Sato Yuki|voice_actor", "Tanaka|illustrator"}));
}

// A creator that matched nobody is created by the organizer's apply and
// then gets its store id; an id another contributor holds is not given
// twice, and an id already held is kept.
TEST_F(StoreFacts, StoreIdsGoToTheCreditedPersons) {
  const int64_t holder = person("Holder", "[]", "M2");
  const int64_t keeps = person("Keeps", "[]", "M7");
  // A group, not a person, holds M5. It still blocks the id for others, and persons() does not
  // list it.
  const int64_t band =
      insert("INSERT INTO contributor(name,kind,dlsite_id) VALUES('Band','group','M5')");
  const int64_t w = work();
  // Four outcomes in one record: "New Person" is created and gets M1; "Other Name" reaches Holder
  // through M2 and becomes its alias; "Fresh" is created without an id because Band holds M5;
  // Keeps is found by name and retains M7 although the record says M8.
  ASSERT_TRUE(changed(w, product({voice("New Person", "M1"), voice("Other Name", "M2"),
                                  voice("Fresh", "M5"), creator("writer", "Keeps", "M8")})));
  // The new persons are expected at band + 1 and band + 2, in record order, so no contributor may
  // be inserted between Band and the apply.
  EXPECT_EQ(persons(), (Lines{std::to_string(holder) + "|Holder|[\"Other Name\"]|M2",
                              std::to_string(keeps) + "|Keeps|[]|M7",
                              std::to_string(band + 1) + "|New Person|[]|M1",
                              std::to_string(band + 2) + "|Fresh|[]|NULL"}));
  EXPECT_EQ(credits(w), (Lines{"Fresh|voice_actor", "Holder|voice_actor", "Keeps|writer",
                               "New Person|voice_actor"}));
}

// The same record applied twice still rewrites its rows: both applies
// report a change and bump the media revisions.
TEST_F(StoreFacts, ApplyingTwiceBumpsTheRevisionsAgain) {
  const int64_t w = work();
  const int64_t m = media(w);
  const DlsiteProduct p = product({voice("Sato Yuki")}, "Circle A");
  // A different time before each apply shows that the second one stamped the media again. The
  // revision starts at 1, so the two applies take it to 2 and then 3.
  clock_->set_ms(1'700'000'000'100);
  EXPECT_TRUE(changed(w, p));
  EXPECT_EQ(revisions(w), (Lines{std::to_string(m) + "|2|1700000000100"}));
  clock_->set_ms(1'700'000'000'200);
  EXPECT_TRUE(changed(w, p));
  EXPECT_EQ(revisions(w), (Lines{std::to_string(m) + "|3|1700000000200"}));
}

// Nothing to write: no change and no revision.
TEST_F(StoreFacts, AnEmptyRecordChangesNothing) {
  const int64_t w = work();
  const int64_t m = media(w);
  EXPECT_FALSE(changed(w, product()));
  // Revision 1 and time 1 are the values the media row was seeded with.
  EXPECT_EQ(revisions(w), (Lines{std::to_string(m) + "|1|1"}));
}

// Genres on: a genre becomes a store row and an accepted tag of the media,
// and the created tag is reported.
TEST_F(StoreFacts, ANewGenreTagIsReported) {
  const int64_t w = work();
  // The media has to exist before the apply, since the tag is read back from it.
  const int64_t m = media(w);
  auto r = apply_facts(w, product({}, std::nullopt, {"Healing"}), true);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->tags_created);
  EXPECT_EQ(media_tags(w), (Lines{std::to_string(m) + "|genre|healing|1|1700000000000"}));
  // The tag exists by now, so the same record must not report a created tag again.
  auto again = apply_facts(w, product({}, std::nullopt, {"Healing"}), true);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->tags_created);
}

// A circle id that another 'ok' product already shows under an
// organization, through accepted store circle evidence, uses that name.
TEST_F(StoreFacts, AKnownStoreCircleKeepsItsOrganization) {
  const int64_t org_id = org("Circle Ltd");
  const int64_t other = coded_work("RJ01000002", org_id);
  stored("RJ01000002", "ok", other, "RG100");
  // Spelled in lower case on purpose: the expected "Circle Ltd" then has to come from the
  // organization's name and not from this row's value.
  evidence(other, "circle", "circle ltd", "dlsite", 10000, "accepted");
  const int64_t w = work();
  // Shares no spelling with "Circle Ltd", so the circle id is what can lead to the organization.
  DlsiteProduct p = product({}, "サークル・リミテッド");
  p.circle_id = "RG100";
  ASSERT_TRUE(changed(w, p));
  EXPECT_EQ(evidence_of(w), (Lines{row("circle", "Circle Ltd")}));
  // The work points at the existing organization, not at a second one made from the store's name.
  EXPECT_EQ(query_int("SELECT organization_id FROM work WHERE id=" + std::to_string(w)), org_id);
}

// The name is chosen in steps: an organization mapped through the circle id, then one whose name
// has the same key, with kind "circle" ahead of others, and last the store's own name. An
// organization found is returned in its own spelling, so "Circle A" can resolve to "circle  a"
// with two spaces.
TEST_F(StoreFacts, ResolveStoreCircle) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> orgs;  // name, kind, by id
    // A stored product of the circle id: its state and whether its work's
    // circle row is accepted store evidence.
    std::optional<std::pair<std::string, bool>> mapped;
    std::optional<std::string> circle_id;
    std::string circle_name;
    std::string expected;
  };
  // In the case with two kinds the studio is inserted first, so the lower id does not decide. In
  // the mapped case "Circle A" fits the key exactly, yet "Mapped Name" wins through RG1.
  const std::vector<Case> cases = {
      {"no organization: the store's name", {}, std::nullopt, std::nullopt, "Circle A", "Circle A"},
      {"an organization of the same key",
       {{"circle  a", "studio"}},
       std::nullopt,
       std::nullopt,
       "Circle A",
       "circle  a"},
      {"circles come before other kinds",
       {{"CIRCLE A", "studio"}, {"circle a", "circle"}},
       std::nullopt,
       std::nullopt,
       "Circle A",
       "circle a"},
      {"a mapped circle id wins over the key",
       {{"Circle A", "circle"}, {"Mapped Name", "circle"}},
       std::pair<std::string, bool>{"ok", true},
       "RG1",
       "Circle A",
       "Mapped Name"},
      {"a mapping through a product not 'ok' does not count",
       {{"Mapped Name", "circle"}},
       std::pair<std::string, bool>{"not_found", true},
       "RG1",
       "Circle A",
       "Circle A"},
      {"a mapping without accepted store circle evidence does not count",
       {{"Mapped Name", "circle"}},
       std::pair<std::string, bool>{"ok", false},
       "RG1",
       "Circle A",
       "Circle A"},
      {"without a circle id no mapping is looked at",
       {{"Mapped Name", "circle"}},
       std::pair<std::string, bool>{"ok", true},
       std::nullopt,
       "Circle A",
       "Circle A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Organizations are looked up across the whole table, so a "circle  a" left from one case
    // would answer for the next. Referring rows go before the organizations they point to.
    exec("DELETE FROM dlsite_work; DELETE FROM work; DELETE FROM organization");
    int64_t last_org = 0;
    // The last organization listed is the one the mapped product belongs to, so a mapped case must
    // put its target at the end.
    for (const auto& [name, kind] : c.orgs) last_org = org(name, kind);
    if (c.mapped) {
      const int64_t other = coded_work("RJ01000009", last_org);
      stored("RJ01000009", c.mapped->first, other, "RG1");
      // The row names the organization by key, in lower case. Its status is what differs between a
      // mapping that counts and one that does not.
      evidence(other, "circle", "mapped name", "dlsite", 10000,
               c.mapped->second ? "accepted" : "suggested");
    }
    DlsiteProduct p = product({}, c.circle_name);
    p.circle_id = c.circle_id;
    auto r = write([&](sqlite3* db) { return resolve_store_circle(db, p, c.circle_name); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
  }
}

// The result tells whether a row was written, and the evidence is compared as well, so a refusal
// must also leave the existing row as it was.
TEST_F(StoreFacts, UpsertStoreEvidence) {
  struct Case {
    std::string label;
    std::string field;
    // The row of the value's key before: source and status, none when absent.
    std::optional<std::pair<std::string, std::string>> before;
    std::string value;
    bool written;
    Lines after;  // field|value|source|status|detail
  };
  // One character past the limit of 128.
  const std::string long_value(129, 'a');
  // The seeded row is spelled "sato" and the incoming value "Sato", two spellings of one key. The
  // spelling read back shows whether the row was taken over; a takeover also sets source, status
  // and detail and leaves one row, not two.
  const std::vector<Case> cases = {
      {"no row: inserted", "voice_actor", std::nullopt, "Sato", true, {row("voice_actor", "Sato")}},
      {"a folder row is taken over",
       "voice_actor",
       std::pair<std::string, std::string>{"folder", "suggested"},
       "Sato",
       true,
       {row("voice_actor", "Sato")}},
      {"an earlier store row is rewritten",
       "circle",
       std::pair<std::string, std::string>{"dlsite", "suggested"},
       "Sato",
       true,
       {row("circle", "Sato")}},
      {"a rejected row is untouched",
       "voice_actor",
       std::pair<std::string, std::string>{"folder", "rejected"},
       "Sato",
       false,
       {row("voice_actor", "sato", "folder", "rejected", "")}},
      {"a user row is untouched",
       "voice_actor",
       std::pair<std::string, std::string>{"user", "accepted"},
       "Sato",
       false,
       {row("voice_actor", "sato", "user", "accepted", "")}},
      {"a genre row of any source is untouched",
       "genre",
       std::pair<std::string, std::string>{"dlsite", "suggested"},
       "Sato",
       false,
       {row("genre", "sato", "dlsite", "suggested", "")}},
      {"a value over 128 characters is skipped",
       "voice_actor",
       std::nullopt,
       long_value,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t w = work(c.label);
    if (c.before) evidence(w, c.field, "sato", c.before->first, 9000, c.before->second);
    // The caller supplies the folded key along with the value, and the existing row is found by
    // that key.
    const std::string key = organize::fold_name_key(c.value);
    auto r = write([&](sqlite3* db) {
      return upsert_store_evidence(db, w, c.field, c.value, key, kDetail, 1'700'000'000'000);
    });
    ASSERT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    EXPECT_EQ(*r, c.written);
    EXPECT_EQ(evidence_of(w), c.after);
  }
}

// A failing statement inside the apply fails the whole transaction: nothing
// of the merge or the evidence stays.
TEST_F(StoreFacts, AFailingApplyLeavesNothing) {
  // Both names match the store's "Sato Yuki", so the apply has two contributors to merge.
  person("Sato Yuki");
  person("satoyuki");
  const int64_t w = work();
  // Makes each later insert into work_evidence fail, so a test that seeds evidence would have to
  // do it before this point.
  exec(
      "CREATE TRIGGER refuse_evidence BEFORE INSERT ON work_evidence BEGIN SELECT "
      "RAISE(ABORT,'refused'); END");
  auto r = apply_facts(w, product({voice("Sato Yuki", "M1")}));
  ASSERT_FALSE(r.ok());
  // Still two persons, and below no store id on any contributor: the merge and the assignment of
  // M1 were rolled back together with the refused evidence row.
  EXPECT_EQ(persons().size(), 2u);
  EXPECT_EQ(query_int("SELECT count(*) FROM contributor WHERE dlsite_id IS NOT NULL"), 0);
  EXPECT_TRUE(evidence_of(w).empty());
}

}  // namespace
}  // namespace corvale::dlsite
