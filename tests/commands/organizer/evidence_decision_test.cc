// organize_decide: accepting or rejecting one evidence row, and what the
// catalogue then shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "organizer_test_support.h"

namespace corvale::commands {
namespace {

using testing::exec_write;
using testing::OrganizerFixture;

// Each test, and each pass of its loop, builds a fresh fixture, so no catalogue state carries
// over. The work is asked for with two media items, and the genre check below relies on that
// number.
struct DecisionFixture : OrganizerFixture {
  int64_t w = work_with_media(2);
  std::string decide(int64_t evidence_id, bool accept) {
    return call("organize_decide", "{\"evidenceId\":" + std::to_string(evidence_id) +
                                       ",\"accept\":" + (accept ? "true" : "false") + "}");
  }
  // The columns are joined in SQL, so one NULL column would turn the whole text into NULL; the
  // expected strings therefore need an empty detail to be stored as '' (the trailing "|").
  std::string row(int64_t id) {
    return text("SELECT value||'|'||source||'|'||confidence_bp||'|'||status||'|'||detail FROM "
                "work_evidence WHERE id=" +
                std::to_string(id));
  }
};

// What the work shows of one value, for each field kind.
struct Shown {
  std::string field;
  std::string value;
  std::string key;
  // Reads the effect on the catalogue, not the evidence row; the fixture is passed in because it
  // is built anew for each value.
  std::function<std::string(DecisionFixture&)> shows;  // "" when nothing
};

std::vector<Shown> shown_values() {
  return {
      {"voice_actor", "Alice", "alice", [](DecisionFixture& f) { return f.credits(f.w, "voice_actor"); }},
      {"circle", "Circle X", "circlex",
       [](DecisionFixture& f) {
         const std::string c = f.circle(f.w);
         return c == "<none>" ? std::string() : c;
       }},
      {"genre", "Rain", "rain",
       [](DecisionFixture& f) {
         // Only a count of 2 reads as shown; any other count reads as "".
         return f.tagged(f.w, "genre", "rain") == 2 ? std::string("Rain") : std::string();
       }},
  };
}

TEST(OrganizeDecide, AcceptingASuggestionMakesItAUserRowAndAppliesIt) {
  for (const Shown& s : shown_values()) {
    DecisionFixture f;
    const int64_t e = f.evidence(f.w, s.field, s.value, s.key, "suggested", "ocr", 6500, "seen");
    // A suggested row must have no effect yet, otherwise the check after the accept would prove
    // nothing.
    ASSERT_EQ(s.shows(f), "") << s.field;
    EXPECT_EQ(f.decide(e, true), "ok null") << s.field;
    // Accepting rewrites ocr to user and 6500 to 10000, while the detail "seen" stays.
    EXPECT_EQ(f.row(e), s.value + "|user|10000|accepted|seen") << s.field;
    EXPECT_EQ(s.shows(f), s.value) << s.field;
    // No revision moves.
    EXPECT_EQ(f.revisions(f.w), 2) << s.field;
  }
}

TEST(OrganizeDecide, RejectingAnAcceptedRowKeepsItsSourceAndTakesItsEffectOff) {
  for (const Shown& s : shown_values()) {
    DecisionFixture f;
    // An accepted folder row, applied by accepting another row of the work.
    const int64_t e = f.evidence(f.w, s.field, s.value, s.key, "accepted", "folder", 9000);
    // Inserting a row as accepted does not apply it. Accepting this writer row applies the
    // accepted rows of the work, which brings the folder row into view before it is rejected.
    const int64_t other = f.evidence(f.w, "writer", "Ko", "ko");
    ASSERT_EQ(f.decide(other, true), "ok null");
    ASSERT_EQ(s.shows(f), s.value) << s.field;
    EXPECT_EQ(f.decide(e, false), "ok null") << s.field;
    // Unlike an accept, a reject changes the status alone: folder and 9000 stay.
    EXPECT_EQ(f.row(e), s.value + "|folder|9000|rejected|") << s.field;
    EXPECT_EQ(s.shows(f), "") << s.field;
    EXPECT_EQ(f.credits(f.w, "writer"), "Ko") << s.field;
  }
}

TEST(OrganizeDecide, ASecondCircleStaysBesideTheFirstAndRejectingTheShownOneClearsIt) {
  DecisionFixture f;
  const int64_t first = f.evidence(f.w, "circle", "Circle A", "circlea");
  const int64_t second = f.evidence(f.w, "circle", "Circle B", "circleb");
  ASSERT_EQ(f.decide(first, true), "ok null");
  ASSERT_EQ(f.decide(second, true), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM work_evidence WHERE status='accepted'"), 2);
  // Which of the two accepted circles is shown is left open; the test reads it and works out which
  // row to reject.
  const std::string shown = f.circle(f.w);
  ASSERT_NE(shown, "<none>");
  const int64_t shown_row = shown == "Circle A" ? first : second;
  const int64_t other_row = shown_row == first ? second : first;
  EXPECT_EQ(f.decide(shown_row, false), "ok null");
  // The reject applies nothing: the other accepted circle is not put in.
  EXPECT_EQ(f.circle(f.w), "<none>");
  EXPECT_EQ(f.text("SELECT status FROM work_evidence WHERE id=" + std::to_string(other_row)),
            "accepted");
}

TEST(OrganizeDecide, AMissingRowChangesNothingAndTheSameDecisionTwicePublishesTwice) {
  DecisionFixture f;
  const int64_t e = f.evidence(f.w, "genre", "Rain", "rain");
  // The row is inserted and then deleted, so the id was once real but has no row when it is
  // decided.
  const int64_t gone = f.evidence(f.w, "genre", "Sea", "sea");
  exec_write(f.storage, "DELETE FROM work_evidence WHERE id=" + std::to_string(gone));
  // Read after the setup, so that only what the decision itself publishes is compared.
  uint64_t published = f.published();
  EXPECT_EQ(f.decide(gone, true), "err EVIDENCE_MISSING");
  EXPECT_EQ(f.published(), published);
  EXPECT_EQ(f.row(e), "Rain|ocr|6500|suggested|");

  // The second true and the second false repeat a decision already stored; each must still publish
  // once and stamp updated_ms with the clock's time.
  for (const bool accept : {true, true, false, false}) {
    published = f.published();
    EXPECT_EQ(f.decide(e, accept), "ok null") << accept;
    EXPECT_EQ(f.published(), published + 1) << accept;
    EXPECT_EQ(f.value("SELECT updated_ms FROM work_evidence WHERE id=" + std::to_string(e)),
              f.clock->now_ms());
  }
  // The source stays user and the confidence 10000 from the earlier accepts: a reject does not
  // bring back ocr and 6500.
  EXPECT_EQ(f.row(e), "Rain|user|10000|rejected|");
  EXPECT_EQ(f.tagged(f.w, "genre", "rain"), 0);
  EXPECT_EQ(f.revisions(f.w), 2);
}

}  // namespace
}  // namespace corvale::commands
