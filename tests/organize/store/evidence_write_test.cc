/*
 * Checks how a batch of proposed values is merged into the stored evidence of a work and how the
 * outcome reaches its credits, circle and tags. One write matches candidates to rows by folded
 * key, drops analysis rows that are no longer proposed, takes off what they had put on, applies
 * the accepted rows and records the signature with the time. A failure at any of these steps must
 * undo the whole write. Most tests go through the fixture's write_evidence; the last ones call the
 * code with their own clock or through the storing task, to count clock readings and watch the tag
 * generation.
 */
#include "organize/store/evidence_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_ext/name_lookups.h"
#include "storage/tag_generation.h"
#include "store_fixture.h"
#include "support/await_task.h"

namespace corvale::organize {
namespace {

using testing::candidate;
using testing::StoredRow;
using F = EvidenceField;
using S = EvidenceSource;

constexpr int64_t kStart = 1'700'000'000'000;  // the fixture clock
// Differs both from the fixture's start and from the 1 that rows set up by the helper carry, so a
// stamp with this time shows that the write changed the row.
constexpr int64_t kLater = kStart + 60'000;    // the clock during the write

class EvidenceWrite : public testing::StoreCatalogue {};

// A stored row as the tests set it up and expect it back: its value, source,
// confidence, status and detail, and whether the write stamped it.
struct Row {
  std::string field, value, source;
  int64_t confidence_bp;
  std::string status, detail = "";
  bool stamped = false;  // expected back: updated_ms is the write's time, else 1
};

// A merged row keeps the higher confidence and is accepted from 8000 up, unless an accepted user
// row holds the field. Rejected rows and store rows are left alone. A lower proposal changes a row
// only when it makes it accepted: suggested 8500 proposed at 8200 becomes accepted, still at 8500,
// with the new value, source and detail, while suggested 7000 proposed at 6500 stays as it was. A
// row already accepted is not demoted when its field is held.
TEST_F(EvidenceWrite, MergesCandidatesIntoStoredRowsByTheActionTable) {
  struct Case {
    const char* name;
    std::vector<Row> stored;
    std::vector<std::vector<EvidenceCandidate>> writes;  // in turn; counts are the last one's
    // Counts changes into a status, not the rows left at the end. A key proposed at 7000 and again
    // at 9000 in one write counts once as suggested and once as applied, though a single row
    // remains. Raising a row that keeps its status counts as neither.
    EvidenceWriteCounts counts;
    std::vector<Row> after;  // by id
  } cases[] = {
      {"below the threshold suggested, at it accepted",
       {},
       {{candidate(F::genre, "Low", 7999), candidate(F::genre, "High", 8000)}},
       {1, 1},
       {{"genre", "Low", "folder", 7999, "suggested", "", true},
        {"genre", "High", "folder", 8000, "accepted", "", true}}},
      {"an accepted user circle holds the field",
       {{"circle", "Alpha", "user", 10000, "accepted"}},
       {{candidate(F::circle, "Beta", 9500)}},
       {0, 1},
       {{"circle", "Alpha", "user", 10000, "accepted"},
        {"circle", "Beta", "folder", 9500, "suggested", "", true}}},
      {"a suggested user row does not hold the field",
       {{"circle", "Alpha", "user", 10000, "suggested"}},
       {{candidate(F::circle, "Beta", 9500)}},
       {1, 0},
       {{"circle", "Alpha", "user", 10000, "suggested"},
        {"circle", "Beta", "folder", 9500, "accepted", "", true}}},
      {"a rejected key changes nothing, even at 10000, and survives later writes",
       {{"genre", "ASMR", "folder", 5000, "rejected", "d"}},
       {{candidate(F::genre, "asmr", 10000, S::readme)}, {}},
       {0, 0},
       {{"genre", "ASMR", "folder", 5000, "rejected", "d"}}},
      {"a suggested store row is untouched",
       {{"voice_actor", "Alice", "dlsite", 6000, "suggested", "store"}},
       {{candidate(F::voice_actor, "ALICE", 9000)}},
       {0, 0},
       {{"voice_actor", "Alice", "dlsite", 6000, "suggested", "store"}}},
      {"suggested 8500 proposed at 8200, field no longer held: accepted 8500 with the new value",
       {{"genre", "Genre A", "folder", 8500, "suggested", "old"}},
       {{candidate(F::genre, "genre a", 8200, S::readme, "new")}},
       {1, 0},
       {{"genre", "genre a", "readme", 8500, "accepted", "new", true}}},
      {"accepted 9000 proposed at 9500 for a held field stays accepted at 9500",
       {{"circle", "Gamma", "folder", 9000, "accepted"},
        {"circle", "Delta", "user", 10000, "accepted"}},
       {{candidate(F::circle, "Gamma", 9500, S::file, "f")}},
       {0, 0},
       {{"circle", "Gamma", "file", 9500, "accepted", "f", true},
        {"circle", "Delta", "user", 10000, "accepted"}}},
      {"suggested 7000 proposed at 6500 changes nothing",
       {{"genre", "Calm", "folder", 7000, "suggested", "d"}},
       {{candidate(F::genre, "CALM", 6500, S::ocr, "other")}},
       {0, 0},
       {{"genre", "Calm", "folder", 7000, "suggested", "d"}}},
      {"suggested 7000 proposed at 7500 rises and stays suggested",
       {{"genre", "Calm", "folder", 7000, "suggested", "d"}},
       {{candidate(F::genre, "calm", 7500, S::ocr, "o")}},
       {0, 0},
       {{"genre", "calm", "ocr", 7500, "suggested", "o", true}}},
      {"accepted 9000 proposed at 8100 stays as it is",
       {{"genre", "Calm", "folder", 9000, "accepted", "d"}},
       {{candidate(F::genre, "calm", 8100, S::ocr, "o")}},
       {0, 0},
       {{"genre", "Calm", "folder", 9000, "accepted", "d"}}},
      {"one key 7000 then 9000 in one write: one accepted 9000 row",
       {},
       {{candidate(F::genre, "Twice", 7000, S::readme, "first"),
         candidate(F::genre, "TWICE", 9000, S::file, "second")}},
       {1, 1},
       {{"genre", "TWICE", "file", 9000, "accepted", "second", true}}},
      {"one key 9000 then 7000 in one write: the first stays",
       {},
       {{candidate(F::genre, "Twice", 9000, S::readme, "first"),
         candidate(F::genre, "TWICE", 7000, S::file, "second")}},
       {1, 0},
       {{"genre", "Twice", "readme", 9000, "accepted", "first", true}}},
      {"analysis rows no longer proposed go, user and store rows stay",
       {{"genre", "Gone", "folder", 7000, "suggested"},
        {"genre", "Also gone", "ocr", 9000, "accepted"},
        {"genre", "Mine", "user", 10000, "suggested"},
        {"genre", "Store", "dlsite", 6000, "suggested"}},
       {{}},
       {0, 0},
       {{"genre", "Mine", "user", 10000, "suggested"},
        {"genre", "Store", "dlsite", 6000, "suggested"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the clock at the later time, so it is set back before the next setup.
    clock_->set_ms(kStart);
    const int64_t w = work();
    for (const Row& r : c.stored)
      evidence(w, r.field, r.value, r.source, r.confidence_bp, r.status, r.detail);
    clock_->set_ms(kLater);
    // The result needs some value before the loop, and each write replaces it. After several
    // writes the checks below therefore see the counts of the last one.
    Result<EvidenceWriteCounts, storage::StorageError> counts = EvidenceWriteCounts{};
    // The rejected case has a second, empty write. It shows that a rejected analysis row is not
    // dropped as stale, which would let the next analysis propose the same key again.
    for (const auto& candidates : c.writes) {
      counts = write_evidence(w, candidates);
      ASSERT_TRUE(counts.ok()) << testing::storage_error_text(counts.error());
    }
    EXPECT_EQ(counts->applied, c.counts.applied);
    EXPECT_EQ(counts->suggested, c.counts.suggested);
    std::vector<StoredRow> got = rows(w);
    // Has to stop the test on a mismatch, since the loop below uses the index of one list in the
    // other.
    ASSERT_EQ(got.size(), c.after.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const Row& want = c.after[i];
      EXPECT_EQ(got[i].field, want.field) << i;
      EXPECT_EQ(got[i].value, want.value) << i;
      // The key is checked against the value now in the row, so a write that takes over a new
      // spelling must leave key and value in agreement.
      EXPECT_EQ(got[i].value_key, fold_name_key(want.value)) << i;
      EXPECT_EQ(got[i].source, want.source) << i;
      EXPECT_EQ(got[i].confidence_bp, want.confidence_bp) << i;
      EXPECT_EQ(got[i].status, want.status) << i;
      EXPECT_EQ(got[i].detail, want.detail) << i;
      // Rows the merge did not change must keep their old time, even when a candidate with the
      // same key was proposed.
      EXPECT_EQ(got[i].updated_ms, want.stamped ? kLater : 1) << i;
    }
    // The signature and time are recorded also when no row changed, as in the cases that expect
    // zero counts.
    EXPECT_EQ(organized(w), std::vector<std::string>{"sig|" + std::to_string(kLater)});
  }
}

// The first write accepts one value each for a person, a genre and a circle and puts all three on
// the work. The second proposes nothing, so the three rows are stale and their links have to go in
// the same write that removes them.
TEST_F(EvidenceWrite, AcceptedValuesAreAppliedAndStaleOnesTakenOffAgain) {
  const int64_t w = work();
  const int64_t m = media(w);
  auto first = write_evidence(
      w,
      {candidate(F::voice_actor, "Alice Example", 9000), candidate(F::genre, "Healing", 8500),
       candidate(F::circle, "Circle One", 9000)},
      "first");
  ASSERT_TRUE(first.ok()) << testing::storage_error_text(first.error());
  EXPECT_EQ(first->applied, 3u);
  EXPECT_EQ(credits(w), std::vector<std::string>{"Alice Example|voice_actor"});
  EXPECT_EQ(circle_of(w), "Circle One");
  EXPECT_EQ(media_tags(w), std::vector<std::string>{std::to_string(m) + "|genre|healing|1|" +
                                                    std::to_string(clock_->now_ms())});

  clock_->set_ms(kLater);
  auto second = write_evidence(w, {}, "second");
  ASSERT_TRUE(second.ok()) << testing::storage_error_text(second.error());
  // Removing stale rows is not counted, so both counts are zero although three rows went.
  EXPECT_EQ(*second, EvidenceWriteCounts{});
  EXPECT_TRUE(rows(w).empty());
  EXPECT_TRUE(credits(w).empty());
  EXPECT_EQ(circle_of(w), "NULL");
  EXPECT_TRUE(media_tags(w).empty());
  EXPECT_EQ(organized(w), std::vector<std::string>{"second|" + std::to_string(kLater)});
  // What the apply made stays in the catalogue; only the links went.
  EXPECT_EQ(query_int("SELECT count(*) FROM contributor WHERE name='Alice Example'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM tag WHERE namespace='genre'"), 1);
}

TEST_F(EvidenceWrite, AStaleValueStillSupportedByAnotherAcceptedRowIsAppliedAgain) {
  // The person is credited through two keys (name and alias); dropping one
  // takes the credit off in the un-apply and the apply puts it back.
  const int64_t w = work();
  // The last argument is a JSON array of aliases. It makes "Mio Sato" lead to the same person as
  // "Mio", while the two evidence rows keep different keys.
  contributor("Mio", "person", R"(["Mio Sato"])");
  ASSERT_TRUE(write_evidence(w, {candidate(F::voice_actor, "Mio", 9000),
                                 candidate(F::voice_actor, "Mio Sato", 9000)})
                  .ok());
  // Two accepted rows that lead to one person in one role give a single credit under the person's
  // own name.
  EXPECT_EQ(credits(w), std::vector<std::string>{"Mio|voice_actor"});
  ASSERT_TRUE(write_evidence(w, {candidate(F::voice_actor, "Mio", 9000)}).ok());
  EXPECT_EQ(credits(w), std::vector<std::string>{"Mio|voice_actor"});
}

TEST_F(EvidenceWrite, AFailingWriteLeavesEverythingAsItWas) {
  const int64_t w = work();
  media(w);
  ASSERT_TRUE(write_evidence(w, {candidate(F::voice_actor, "Alice", 9000)}, "before").ok());
  const auto rows_before = rows(w);
  const auto organized_before = organized(w);
  // A later clock makes any new stamp visible when the rows and the organized line are compared
  // with those from before.
  clock_->set_ms(kLater);

  // Each batch begins with a good candidate at 9000 that would be accepted and make a genre tag,
  // and the bad one follows. None of the batches proposes Alice, so going through with one would
  // also drop her. The checks below thus catch a partial write on either side.
  struct Case {
    const char* name;
    std::vector<EvidenceCandidate> candidates;
  } cases[] = {
      {"a 129-character value",
       {candidate(F::genre, "Fine", 9000), candidate(F::genre, std::string(129, 'a'), 9000)}},
      {"a 513-character detail",
       {candidate(F::genre, "Fine", 9000),
        candidate(F::genre, "Long", 5000, S::readme, std::string(513, 'd'))}},
      {"a confidence above 10000",
       {candidate(F::genre, "Fine", 9000), candidate(F::genre, "Over", 10001)}},
      {"an empty key", {candidate(F::genre, "Fine", 9000), candidate(F::genre, "\u30FB", 9000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = write_evidence(w, c.candidates, "after");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(rows(w), rows_before);
    EXPECT_EQ(organized(w), organized_before);
    EXPECT_EQ(credits(w), std::vector<std::string>{"Alice|voice_actor"});
    EXPECT_TRUE(media_tags(w).empty());
    EXPECT_TRUE(tags().empty());
  }
  // 128 characters are within the limits.
  EXPECT_TRUE(write_evidence(w, {candidate(F::genre, std::string(128, 'a'), 9000)}).ok());
}

TEST_F(EvidenceWrite, AnEmptyPersonValueFailsTheWriteWithInvalidPerformer) {
  // A stored user row whose value is blank: its key came from elsewhere, so
  // the table's checks let it in and the apply meets it.
  // The failing write first drops Alice as stale and takes her credit off;
  // the rollback gives it back.
  const int64_t w = work();
  ASSERT_TRUE(write_evidence(w, {candidate(F::voice_actor, "Alice", 9000)}, "before").ok());
  // The source matters: as a user row it is not dropped for lack of a proposal, so it is still
  // there when the apply comes to it. An analysis row would have gone as stale before that.
  exec(
      "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
      "updated_ms) VALUES(" +
      std::to_string(w) + ",'voice_actor','\u3000 ','blank','user',10000,'accepted',1)");
  const auto before = rows(w);
  const auto organized_before = organized(w);
  clock_->set_ms(kLater);
  auto r = write_evidence(w, {candidate(F::genre, "Healing", 9000)}, "after");
  ASSERT_FALSE(r.ok());
  // The proposed genre is fine on its own. The error comes from the stored row, and its text is
  // passed on unchanged to the caller of the write.
  EXPECT_EQ(testing::storage_error_text(r.error()), catalog_ext::kInvalidPerformer);
  EXPECT_EQ(rows(w), before);
  EXPECT_EQ(organized(w), organized_before);
  EXPECT_EQ(credits(w), std::vector<std::string>{"Alice|voice_actor"});
  EXPECT_TRUE(tags().empty());
}

// A person is looked up by name, ignoring ASCII case, and by alias, and the credit then shows the
// stored spelling. A character of the same name does not match, so a new person is made with the
// candidate's spelling "ALICE".
TEST_F(EvidenceWrite, AnAcceptedPersonCreditsTheExistingPersonFoundByNameOrAlias) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> contributors;  // name, kind
    std::vector<std::string> aliases;                               // of the first
    std::string credited;                                           // its name
  } cases[] = {
      {"by name in another ASCII case", {{"alice", "person"}}, {}, "alice"},
      {"by alias", {{"Arisu", "person"}}, {"Alice"}, "Arisu"},
      {"never a character", {{"Alice", "character"}}, {}, "ALICE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Persons from an earlier case would be found again by name, so each case starts with none.
    // Credits go first because they refer to contributors.
    exec("DELETE FROM work_credit; DELETE FROM contributor");
    std::string aliases = "[";
    // Builds a JSON array by hand, with a comma once there is more than the opening bracket: no
    // aliases give [] and one gives ["Alice"]. Nothing is escaped, so an alias in the table must
    // not contain quotes or backslashes.
    for (const auto& a : c.aliases) aliases += (aliases.size() > 1 ? "," : "") + ("\"" + a + "\"");
    aliases += "]";
    for (size_t i = 0; i < c.contributors.size(); ++i)
      contributor(c.contributors[i].first, c.contributors[i].second, i == 0 ? aliases : "[]");
    const int64_t w = work();
    ASSERT_TRUE(write_evidence(w, {candidate(F::voice_actor, "ALICE", 9000)}).ok());
    EXPECT_EQ(credits(w), std::vector<std::string>{c.credited + "|voice_actor"});
    EXPECT_EQ(query_text("SELECT c.kind FROM work_credit wc JOIN contributor c ON "
                         "c.id=wc.contributor_id WHERE wc.work_id=" +
                         std::to_string(w)),
              "person");
  }
}

// Each reading is one second after the last one.
class CountingClock final : public Clock {
 public:
  explicit CountingClock(int64_t first_ms) : first_ms_(first_ms) {}
  // The counter rises after it is used, so the first reading is first_ms_ itself, the second is
  // 1000 later and the third 2000 later. A stamp therefore tells which reading it came from.
  int64_t now_ms() const override { return first_ms_ + 1000 * reads_++; }
  Monotonic monotonic() const override { return {}; }
  int reads() const { return reads_; }

 private:
  int64_t first_ms_;
  // Mutable because now_ms is const in the interface and still has to count.
  mutable int reads_ = 0;
};

// All rows of one write share a single time, which is also the time of the signature. Each tag
// applied then takes a reading of its own.
TEST_F(EvidenceWrite, ReadsTheClockOnceForTheRowsAndTheSignatureAndOncePerTagApplied) {
  const int64_t w = work();
  const int64_t m = media(w);
  evidence(w, "genre", "Stored", "folder", 7000, "suggested");
  CountingClock clock(kStart);
  // Calls the write function directly, because the clock has to be the counting one and not the
  // fixture's.
  auto r = write([&](sqlite3* db) {
    return write_work_evidence(
        db, w,
        {candidate(F::genre, "New", 5000), candidate(F::genre, "Stored", 9000),
         candidate(F::voice_actor, "Alice", 9000), candidate(F::language, "en", 9000)},
        "sig", clock);
  });
  ASSERT_TRUE(r.ok()) << testing::storage_error_text(r.error());
  EXPECT_EQ(clock.reads(), 3);  // the write, then the two tags in the order of application
  // The row that was already stored was raised from 7000 to 9000, so it carries the new time like
  // the inserted ones.
  for (const StoredRow& row : rows(w)) EXPECT_EQ(row.updated_ms, kStart) << row;
  EXPECT_EQ(organized(w), std::vector<std::string>{"sig|" + std::to_string(kStart)});
  const std::string medium = std::to_string(m);
  // The genre tag has the second reading and the language tag the third. The genre "New" at 5000
  // is only suggested and the voice actor becomes a credit, so neither takes a reading.
  EXPECT_EQ(media_tags(w),
            (std::vector<std::string>{medium + "|genre|stored|1|" + std::to_string(kStart + 1000),
                                      medium + "|language|en|1|" + std::to_string(kStart + 2000)}));
}

// A negative time is raised to 0 before it is stored, both in the rows and with the signature.
TEST_F(EvidenceWrite, AClockBefore1970StampsZero) {
  const int64_t w = work();
  clock_->set_ms(-5);
  ASSERT_TRUE(write_evidence(w, {candidate(F::genre, "Old", 9000)}).ok());
  EXPECT_EQ(rows(w).at(0).updated_ms, 0);
  EXPECT_EQ(organized(w), std::vector<std::string>{"sig|0"});
}

TEST_F(EvidenceWrite, StoringRaisesTheTagGenerationOnceWhenTheApplyCreatedATag) {
  const int64_t w = work();
  media(w);
  // Runs the complete storing task, since raising the generation belongs to it and not to the
  // write function the other tests use.
  auto store = [&](std::vector<EvidenceCandidate> candidates) {
    return corvale::testing::await_on_runtime(store_work_evidence(
        storage(), w, std::move(candidates), "sig", clock_, corvale::testing::kFixtureWriteBudget));
  };
  // The generation is compared with its value at this point, so it does not matter how far earlier
  // work in the same process has raised it.
  const uint64_t before = storage::tag_generation();
  auto first = store({candidate(F::genre, "Healing", 9000), candidate(F::language, "ja", 9000)});
  ASSERT_TRUE(first.ok()) << testing::storage_error_text(first.error());
  EXPECT_TRUE(first->tags_created);
  // Two new tags, one genre and one language, raise it by one together, because it goes up per
  // write and not per tag.
  EXPECT_EQ(storage::tag_generation(), before + 1);

  auto again = store({candidate(F::genre, "Healing", 9000), candidate(F::language, "ja", 9000)});
  ASSERT_TRUE(again.ok());
  // Both tags exist by now, so the same candidates are applied without creating any and the
  // generation stays.
  EXPECT_FALSE(again->tags_created);
  EXPECT_EQ(storage::tag_generation(), before + 1);

  // A failed write committed nothing, so it raises nothing.
  auto failed = store({candidate(F::genre, "New", 9000), candidate(F::genre, "", 9000)});
  // The first candidate would have created a tag, but the empty value next to it fails the whole
  // batch.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(storage::tag_generation(), before + 1);
}

}  // namespace
}  // namespace corvale::organize
