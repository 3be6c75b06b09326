/*
 * Checks the two reads of evidence rows: all rows of one work in display order, and the strongest
 * open suggestions across works. Rows are written through the fixture, the reads run as tasks on
 * the runtime, and whole rows are compared, so a wrong column fails as surely as a wrong order.
 * The last test reads the pool's log instead, to see under which names the reads took their
 * leases.
 */
#include "organize/store/evidence_lists.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "support/await_task.h"

namespace corvale::organize::analyze {
namespace {

using corvale::testing::await_on_runtime;

class EvidenceLists : public organize::testing::StoreCatalogue {
 protected:
  std::vector<EvidenceRow> list(int64_t work_id) {
    auto r = await_on_runtime(list_evidence(storage(), work_id));
    EXPECT_TRUE(r.ok()) << organize::testing::storage_error_text(r.error());
    // EXPECT_TRUE records the failure but does not leave the function, so a failed result must not
    // be dereferenced here. The empty list then lets the test go on.
    return r.ok() ? *r : std::vector<EvidenceRow>{};
  }
  std::vector<SuggestionRow> suggest(int64_t limit) {
    auto r = await_on_runtime(suggestions(storage(), limit));
    EXPECT_TRUE(r.ok()) << organize::testing::storage_error_text(r.error());
    return r.ok() ? *r : std::vector<SuggestionRow>{};
  }
  // A row with a detail naming it.
  EvidenceRow row(int64_t work_id, const std::string& field, const std::string& value,
                  const std::string& source, int64_t confidence_bp, const std::string& status) {
    // The id is known only after the insert. Putting it in the returned row lets the tests compare
    // complete rows with what the reads give back.
    const int64_t id =
        evidence(work_id, field, value, source, confidence_bp, status, "at " + value);
    return EvidenceRow{id, field, value, source, confidence_bp, status, "at " + value};
  }
  std::vector<std::string> lease_labels() const {
    std::vector<std::string> labels;
    std::ifstream log(storage().read_pool()->reads_log_path());
    std::string line;
    while (std::getline(log, line)) labels.push_back(line.substr(line.rfind(' ') + 1));
    return labels;
  }
};

// The group comes before the status: the rejected voice actor is listed ahead of the accepted
// language. Within the circles the accepted row precedes the suggested one. The rows go in mixed
// up, so insertion order cannot pass by chance.
TEST_F(EvidenceLists, AWorksRowsListCirclesThenVoiceActorsThenTheRestByStatusAndConfidence) {
  const int64_t w = work();
  const EvidenceRow genre = row(w, "genre", "Healing", "folder", 7500, "suggested");
  const EvidenceRow circle = row(w, "circle", "One", "readme", 8500, "accepted");
  const EvidenceRow actor = row(w, "voice_actor", "Alice", "file", 6500, "rejected");
  const EvidenceRow language = row(w, "language", "ja", "user", 9000, "accepted");
  const EvidenceRow circle2 = row(w, "circle", "Two", "ocr", 6500, "suggested");
  // A circle of another work would sort near the top if the read did not keep to the given work.
  row(work(), "circle", "Elsewhere", "folder", 9000, "accepted");
  EXPECT_EQ(list(w), (std::vector<EvidenceRow>{circle, circle2, actor, language, genre}));
}

// None of these fields is circle or voice_actor, so all four rows share the last group. Status is
// compared before confidence there: the rejected row at 100 stands before the suggested one at
// 9900, and only the two accepted rows are ordered by 6000 over 5000.
TEST_F(EvidenceLists, InsideAGroupAcceptedComesBeforeRejectedBeforeSuggestedThenConfidence) {
  const int64_t w = work();
  const EvidenceRow s = row(w, "writer", "S", "folder", 9900, "suggested");
  const EvidenceRow r = row(w, "composer", "R", "folder", 100, "rejected");
  const EvidenceRow a1 = row(w, "illustrator", "A1", "folder", 5000, "accepted");
  const EvidenceRow a2 = row(w, "genre", "A2", "folder", 6000, "accepted");
  EXPECT_EQ(list(w), (std::vector<EvidenceRow>{a2, a1, r, s}));
}

TEST_F(EvidenceLists, EqualConfidencesFollowTheIdInBothReads) {
  const int64_t w = work("Title");
  // Ids in the opposite order of the values, and written out of order.
  exec(
      "INSERT INTO work_evidence(id,work_id,field,value,value_key,source,confidence_bp,status,"
      "updated_ms) VALUES(20," +
      std::to_string(w) + ",'genre','Alpha','alpha','folder',7000,'suggested',1),(10," +
      std::to_string(w) + ",'genre','Zeta','zeta','folder',7000,'suggested',1)");
  // Both rows have confidence 7000. Id 10 was written second and has the later value "Zeta", so
  // neither insertion order nor the alphabet would put it first.
  const auto listed = list(w);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, 10);
  EXPECT_EQ(listed[1].id, 20);
  const auto suggested = suggest(10);
  ASSERT_EQ(suggested.size(), 2u);
  EXPECT_EQ(suggested[0].evidence.id, 10);
  EXPECT_EQ(suggested[1].evidence.id, 20);
}

TEST_F(EvidenceLists, SuggestionsAreTheStrongestOpenOnesOfAllWorksUpToTheLimit) {
  const int64_t a = work("Work A");
  const int64_t b = work("Work B");
  const int64_t gone = work("Gone");
  const EvidenceRow weak = row(a, "genre", "Weak", "folder", 3000, "suggested");
  // This row and the rejected one below have the highest confidence of all at 9900, so they would
  // lead the list if the status were not filtered.
  row(a, "genre", "Accepted", "folder", 9900, "accepted");
  row(b, "genre", "Rejected", "folder", 9900, "rejected");
  const EvidenceRow strong = row(b, "circle", "Strong", "dlsite", 7900, "suggested");
  const EvidenceRow middle = row(a, "voice_actor", "Middle", "user", 6000, "suggested");
  row(gone, "genre", "Strongest", "folder", 7999, "suggested");
  // At 7999 the suggestion of this work would come first. Once the work is deleted it must not
  // appear, nor use up a place under the limit.
  exec("DELETE FROM work WHERE id=" + std::to_string(gone));

  // The order is 7900, 6000, 3000 whatever the work or source, and the limit cuts from the weak
  // end. A limit above the number of rows simply gives them all.
  EXPECT_EQ(suggest(1), (std::vector<SuggestionRow>{{strong, b, "Work B"}}));
  EXPECT_EQ(suggest(2), (std::vector<SuggestionRow>{{strong, b, "Work B"}, {middle, a, "Work A"}}));
  EXPECT_EQ(suggest(1000), (std::vector<SuggestionRow>{
                               {strong, b, "Work B"}, {middle, a, "Work A"}, {weak, a, "Work A"}}));
}

TEST_F(EvidenceLists, AWorkWithoutRowsOrNoWorkAtAllGivesAnEmptyList) {
  const int64_t w = work();
  row(work(), "genre", "Other", "folder", 5000, "suggested");
  EXPECT_TRUE(list(w).empty());
  // An id that no work has is not an error: the helper also expects the read to succeed.
  EXPECT_TRUE(list(w + 100).empty());
}

TEST_F(EvidenceLists, EachReadTakesOneLeaseUnderItsQualifiedName) {
  const int64_t w = work();
  (void)list(w);
  (void)suggest(5);
  // Exactly two entries in call order, so each read takes a single lease and the writes that set
  // up the work leave nothing in this log.
  EXPECT_EQ(lease_labels(), (std::vector<std::string>{"corvale::organize::analyze::list_evidence",
                                                      "corvale::organize::analyze::suggestions"}));
}

}  // namespace
}  // namespace corvale::organize::analyze
