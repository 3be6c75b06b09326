// set_work_field: the write step that makes the typed names the field's
// accepted values and undoes the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organizer_test_support.h"

namespace corvale::commands {
namespace {

using testing::exec_write;
using testing::OrganizerFixture;
using testing::repeat;

struct FieldFixture : OrganizerFixture {
  // Tests lean on the two media items: one successful write moves the figure from revisions() by
  // 2, and a genre that is set shows up as a tagged count of 2.
  int64_t w = work_with_media(2);
  // The names go into the request unescaped, so a caller passes a complete JSON array as text. A
  // work of 0 means the fixture's own work, which is why the missing-work cases use 999.
  std::string set(const std::string& field, const std::string& names_json, int64_t work = 0) {
    return call("set_work_field", "{\"workId\":" + std::to_string(work ? work : w) +
                                      ",\"field\":\"" + field + "\",\"names\":" + names_json + "}");
  }
};

TEST(SetWorkField, TheGivenValuesReplaceTheFieldsAcceptedValues) {
  FieldFixture f;
  ASSERT_EQ(f.set("voice_actor", "[\"Alice\",\"Bob\"]"), "ok null");
  EXPECT_EQ(f.credits(f.w, "voice_actor"), "Alice,Bob");
  // One write adds 2, so the figure is 4 here and 6 after the second write. A write that touched
  // only one media item would give 3.
  EXPECT_EQ(f.revisions(f.w), 4);
  ASSERT_EQ(f.set("voice_actor", "[\"Bob\",\"Carol\"]"), "ok null");
  EXPECT_EQ(f.credits(f.w, "voice_actor"), "Bob,Carol");
  // The columns are value, key, source, confidence, status and evidence text. Alice is left out of
  // the second call, yet her row stays as rejected instead of being deleted; only her credit goes.
  EXPECT_EQ(f.rows(f.w, "voice_actor"),
            (std::vector<std::string>{"Alice|alice|user|10000|rejected|",
                                      "Bob|bob|user|10000|accepted|",
                                      "Carol|carol|user|10000|accepted|"}));
  EXPECT_EQ(f.revisions(f.w), 6);
  // Other fields are left as they are.
  ASSERT_EQ(f.set("writer", "[\"Dan\"]"), "ok null");
  EXPECT_EQ(f.credits(f.w, "voice_actor"), "Bob,Carol");
  EXPECT_EQ(f.credits(f.w, "writer"), "Dan");
}

TEST(SetWorkField, EmptyOrBlankNamesRejectAndUndoEveryAcceptedValue) {
  for (const std::string names : {"[]", "[\"  \",\"\",\"\\u3000\"]"}) {
    FieldFixture f;
    ASSERT_EQ(f.set("voice_actor", "[\"Alice\"]"), "ok null");
    ASSERT_EQ(f.set("genre", "[\"Rain\"]"), "ok null");
    ASSERT_EQ(f.set("circle", "[\"Circle X\"]"), "ok null");
    EXPECT_EQ(f.tagged(f.w, "genre", "rain"), 2);
    EXPECT_EQ(f.circle(f.w), "Circle X");
    const int64_t revisions = f.revisions(f.w);
    for (const std::string field : {"voice_actor", "genre", "circle"})
      EXPECT_EQ(f.set(field, names), "ok null") << field << names;
    EXPECT_EQ(f.credits(f.w, "voice_actor"), "") << names;
    EXPECT_EQ(f.tagged(f.w, "genre", "rain"), 0) << names;
    EXPECT_EQ(f.circle(f.w), "<none>") << names;
    EXPECT_EQ(f.value("SELECT count(*) FROM work_evidence WHERE status<>'rejected'"), 0);
    // Three fields are emptied at 2 per write, which makes 6.
    EXPECT_EQ(f.revisions(f.w), revisions + 6) << names;
  }
}

TEST(SetWorkField, AnEmptiedCircleClearsACircleThatNoEvidenceGave) {
  FieldFixture f;
  // The circle is written straight into the work row, with no evidence row behind it. Emptying the
  // field must therefore clear the column itself; undoing accepted evidence rows would find
  // nothing to undo here.
  exec_write(f.storage, "INSERT INTO organization(name,kind) VALUES('Studio Z','studio');"
                        "UPDATE work SET organization_id=(SELECT max(id) FROM organization)");
  ASSERT_EQ(f.circle(f.w), "Studio Z");
  EXPECT_EQ(f.set("circle", "[]"), "ok null");
  EXPECT_EQ(f.circle(f.w), "<none>");
}

TEST(SetWorkField, ExistingRowsOfTheGivenKeysBecomeAcceptedUserRows) {
  FieldFixture f;
  // Moving the clock away from the seeded rows' time of 1 lets the later queries tell rows the
  // command wrote from rows it left alone.
  f.clock->set_ms(5000);
  f.evidence(f.w, "voice_actor", "Alice", "alice", "suggested", "readme", 7000, "CV: Alice");
  f.evidence(f.w, "voice_actor", "Bob", "bob", "rejected", "folder", 9000, "folder name");
  f.evidence(f.w, "voice_actor", "Eve", "eve", "suggested", "ocr", 6500);
  // An accepted analysis value that the user leaves out, with its credit.
  f.evidence(f.w, "voice_actor", "Dan", "dan", "accepted", "folder", 9000);
  // The evidence row for Dan is paired with a credit inserted by hand, so that rejecting him has
  // something to remove. The max(id) subquery picks the contributor added just before.
  exec_write(f.storage, "INSERT INTO contributor(name,kind) VALUES('Dan','person');"
                        "INSERT INTO work_credit VALUES(" + std::to_string(f.w) +
                            ",(SELECT max(id) FROM contributor),'voice_actor')");
  // The names differ from the stored ones only in case, so they match the existing rows by key,
  // alice and bob, and no second row appears for either.
  ASSERT_EQ(f.set("voice_actor", "[\"alice\",\"BOB\"]"), "ok null");
  // A matched row takes the typed spelling, the user source and confidence 10000, but keeps its
  // evidence text. Eve was only suggested, so leaving her out changes nothing. Dan was accepted,
  // so he turns rejected while keeping his own source and confidence.
  EXPECT_EQ(f.rows(f.w, "voice_actor"),
            (std::vector<std::string>{"alice|alice|user|10000|accepted|CV: Alice",
                                      "BOB|bob|user|10000|accepted|folder name",
                                      "Eve|eve|ocr|6500|suggested|",
                                      "Dan|dan|folder|9000|rejected|"}));
  EXPECT_EQ(f.credits(f.w, "voice_actor"), "BOB,alice");
  // Eve's untouched row must still carry 1, and the rows that changed must carry the current time;
  // any third value would be counted here.
  EXPECT_EQ(f.value("SELECT count(*) FROM work_evidence WHERE updated_ms<>1 AND updated_ms<>" +
                    std::to_string(f.clock->now_ms())),
            0);
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE updated_ms=" +
                    std::to_string(f.clock->now_ms())),
            2);
}

TEST(SetWorkField, TheSameValuesAgainStayAcceptedAndMoveTheRevisionsAgain) {
  FieldFixture f;
  ASSERT_EQ(f.set("genre", "[\"Rain\"]"), "ok null");
  const int64_t revisions = f.revisions(f.w);
  // The key rain is the same for both spellings, so the single row is updated to the new text. The
  // tags stay at 2 instead of doubling, and the revisions still move by 2 although the accepted
  // key did not change.
  ASSERT_EQ(f.set("genre", "[\"rain\"]"), "ok null");
  EXPECT_EQ(f.rows(f.w, "genre"), std::vector<std::string>{"rain|rain|user|10000|accepted|"});
  EXPECT_EQ(f.tagged(f.w, "genre", "rain"), 2);
  EXPECT_EQ(f.revisions(f.w), revisions + 2);
  EXPECT_EQ(f.value("SELECT updated_ms FROM work_evidence"), f.clock->now_ms());
}

TEST(SetWorkField, AUserCircleTakesThePlaceOfTheCircleShown) {
  FieldFixture f;
  ASSERT_EQ(f.set("circle", "[\"Circle X\"]"), "ok null");
  ASSERT_EQ(f.set("circle", "[\"Circle Y\"]"), "ok null");
  EXPECT_EQ(f.circle(f.w), "Circle Y");
  // A work shows one circle, so accepting Circle Y has to reject Circle X, whose row remains. The
  // keys are lower case with the space dropped: Circle X becomes circlex.
  EXPECT_EQ(f.rows(f.w, "circle"),
            (std::vector<std::string>{"Circle X|circlex|user|10000|rejected|",
                                      "Circle Y|circley|user|10000|accepted|"}));
}

TEST(SetWorkField, FailuresChangeNothingAndPublishNothing) {
  FieldFixture f;
  ASSERT_EQ(f.set("voice_actor", "[\"Alice\"]"), "ok null");
  // Both figures are taken after the successful write, so any later difference comes from a
  // failing call.
  const int64_t revisions = f.revisions(f.w);
  const uint64_t published = f.published();
  struct Case {
    std::string field;
    std::string names;
    int64_t work;
    std::string want_prefix;
  };
  // In the last two cases the valid name Bob comes before the refused one, so a write that was not
  // undone as a whole would leave Bob behind. The final name has 64 signs, below the limit as
  // typed, but 64 times 4 gives a key of 256 characters.
  const std::vector<Case> cases = {
      {"Voice_actor", "[\"Bob\"]", 0, "err INVALID_FIELD"},
      {"voice-actor", "[\"Bob\"]", 0, "err INVALID_FIELD"},
      {" voice_actor", "[\"Bob\"]", 0, "err INVALID_FIELD"},
      {"voice_actor", "[\"Bob\"]", 999, "err WORK_MISSING"},
      {"voice_actor", "[]", 999, "err WORK_MISSING"},
      // A key the table refuses: empty (only middle dots), or over 128
      // characters once NFKC has spread each square sign over four.
      {"voice_actor", "[\"Bob\",\"・・\"]", 0, "err STORAGE_ERROR: SQLite: "},
      {"voice_actor", "[\"Bob\",\"" + repeat("㍿", 64) + "\"]", 0, "err STORAGE_ERROR: SQLite: "},
  };
  for (const Case& c : cases) {
    const std::string got = f.set(c.field, c.names, c.work);
    // Only the start is compared, because the storage errors go on with SQLite's own message.
    EXPECT_EQ(got.rfind(c.want_prefix, 0), 0u) << c.field << c.names << " -> " << got;
  }
  EXPECT_EQ(f.rows(f.w, "voice_actor"), std::vector<std::string>{"Alice|alice|user|10000|accepted|"});
  EXPECT_EQ(f.credits(f.w, "voice_actor"), "Alice");
  EXPECT_EQ(f.revisions(f.w), revisions);
  EXPECT_EQ(f.published(), published);
}

}  // namespace
}  // namespace corvale::commands
